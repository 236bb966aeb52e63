#include "tray/menureader.h"

#include <QCoreApplication>
#include <map>

#include "core/catalogue.h"
#include "core/commandjobs.h"
#include "platform/httpclient.h"

namespace lexaro::tray {

namespace {

std::string languageName(std::string_view code) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (LanguageCodes[static_cast<std::size_t>(i)] == code)
            return std::string(EnglishLanguageNames[static_cast<std::size_t>(i)]);
    return std::string(code);
}

}  // namespace

QString MenuReaderProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pellisk-menus");
}

QStringList MenuReaderArguments(const MenuReadOptions& options) {
    return {QStringLiteral("--skip-pid"),
            QString::number(options.ownPid),
            QStringLiteral("--call-timeout"),
            QString::number(static_cast<qint64>(options.callTimeout.count())),
            QStringLiteral("--budget"),
            QString::number(static_cast<qint64>(options.limits.budget.count()))};
}

std::chrono::milliseconds MenuReaderDeadline(const MenuReadOptions& options) {
    return options.limits.budget + options.callTimeout + std::chrono::milliseconds(1000);
}

TextTranslation TranslateTexts(const std::string& serviceUrl, const std::vector<std::string>& texts,
                               std::string_view source, std::string_view target,
                               const std::atomic<bool>* cancel) {
    TextTranslation out;
    out.translations = texts;
    if (texts.empty())
        return out;
    const std::string pairName = languageName(source) + " to " + languageName(target);
    if (!IsPairSupported(PairCode(source, target))) {
        out.problem = "The service does not translate " + pairName + "; the originals are shown.";
        return out;
    }
    std::string origin;
    try {
        origin = AddressOrigin(serviceUrl);
    } catch (const std::exception& e) {
        out.problem = e.what();
        return out;
    }
    HttpGetOptions options;
    options.anyStatus = true;
    options.accept = "application/json";
    options.connectTimeout = std::chrono::milliseconds(3000);
    options.timeout = std::chrono::milliseconds(10000);
    options.cancel = cancel;
    // Menus repeat texts ("Close", "Options..."): each is asked for once.
    std::map<std::string, std::string> done;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto known = done.find(texts[i]);
        if (known != done.end()) {
            out.translations[i] = known->second;
            continue;
        }
        try {
            const HttpResponse r =
                HttpGet(TextFormAddress(origin, texts[i], source, target), options);
            out.translations[i] = TextFormResult(r.body);
            done.emplace(texts[i], out.translations[i]);
        } catch (const std::exception& e) {
            // The rest would fail the same way: keep their originals.
            for (std::size_t k = i; k < texts.size(); ++k) out.translations[k] = texts[k];
            out.problem = "Not translated (" + pairName + "): " + e.what();
            return out;
        }
    }
    return out;
}

}  // namespace lexaro::tray
