#include "tray/menureader.h"

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <system_error>
#include <thread>

#include "core/catalogue.h"
#include "platform/clients/httpclient.h"
#include "platform/text/utf8.h"
#include "protocol/textform.h"

namespace lexaro::tray {

namespace {

std::string languageName(std::string_view code) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (LanguageCodes[static_cast<std::size_t>(i)] == code)
            return std::string(EnglishLanguageNames[static_cast<std::size_t>(i)]);
    return std::string(code);
}

}  // namespace

std::string ShownText(std::string_view text, std::size_t maxChars) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (chars == maxChars) {
            out += "\u2026";
            break;
        }
        const Utf8Char c = ReadUtf8(text, i);
        i += c.length;
        ++chars;
        const char32_t cp = c.valid ? c.cp : U'\uFFFD';
        // Line breaks and controls would let a text pose as several lines.
        if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0) || cp == 0x2028 || cp == 0x2029)
            out += ' ';
        else
            AppendUtf8(out, cp);
    }
    return out;
}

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
        origin = protocol::AddressOrigin(serviceUrl);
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
    std::vector<std::size_t> slot(texts.size());
    std::vector<const std::string*> distinct;
    {
        std::map<std::string_view, std::size_t> seen;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto [at, added] = seen.emplace(texts[i], distinct.size());
            if (added)
                distinct.push_back(&texts[i]);
            slot[i] = at->second;
        }
    }
    // One text a request (joined lines would be translated in each other's
    // context), a few at once: the service translates several in parallel,
    // and each request's round trip hides behind the others'. Texts are
    // taken in order, so when one fails every text before it was taken too
    // and the outcome is the one a sequential run gives: the texts before
    // the first failure translated, the rest kept.
    struct Result {
        std::string text;
        std::string error;
        bool done = false;
    };
    std::vector<Result> results(distinct.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (;;) {
            if (failed.load())
                return;
            const std::size_t k = next.fetch_add(1);
            if (k >= distinct.size())
                return;
            try {
                const HttpResponse r = HttpGet(
                    protocol::TextFormAddress(origin, *distinct[k], source, target), options);
                results[k].text = protocol::TextFormResult(r.body);
                results[k].done = true;
            } catch (const std::exception& e) {
                results[k].error = e.what();
                failed = true;
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        const std::size_t extra = std::min(kTranslationsInFlight, distinct.size()) - 1;
        try {
            for (std::size_t h = 0; h < extra; ++h) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to be had: fewer at once, the same outcome.
        }
        work();
    }
    std::size_t firstFailure = distinct.size();
    for (std::size_t k = 0; k < distinct.size(); ++k)
        if (!results[k].done) {
            firstFailure = k;
            break;
        }
    // As a sequential run: from the failing text's place on, every text
    // (a repeat of one translated before included) keeps its original.
    for (std::size_t i = 0; i < texts.size() && slot[i] < firstFailure; ++i)
        out.translations[i] = results[slot[i]].text;
    if (firstFailure < distinct.size()) {
        // A text not taken at all has no error: a failure before it stopped
        // the run, and that failure comes first.
        out.problem = "Not translated (" + pairName + "): " + results[firstFailure].error;
    }
    return out;
}

}  // namespace lexaro::tray
