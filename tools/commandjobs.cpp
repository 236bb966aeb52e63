#include "tools/commandjobs.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdint>

#include "core/catalogue.h"
#include "currency/currency.h"
#include "platform/text/ascii.h"
#include "platform/text/html.h"
#include "platform/text/utf8.h"

namespace lexaro {

namespace {

bool IsLanguageCode(std::string_view code) {
    return std::find(LanguageCodes.begin(), LanguageCodes.end(), code) != LanguageCodes.end();
}

bool IsBlockTag(std::string_view tag) {
    static constexpr std::string_view kBlocks[] = {
        "p",      "div", "br",    "li", "ul",         "ol",   "tr", "table",   "h1",      "h2",
        "h3",     "h4",  "h5",    "h6", "blockquote", "pre",  "hr", "section", "article", "header",
        "footer", "nav", "title", "dd", "dt",         "form", "td", "th",      "body"};
    return std::find(kBlocks, std::end(kBlocks), tag) != std::end(kBlocks);
}

std::string JsonText(const QJsonValue& v) {
    if (v.isString())
        return v.toString().toStdString();
    if (v.isDouble())
        return std::to_string(v.toInt());
    return {};
}

}  // namespace

std::pair<std::string, std::string> CheckedPair(std::string_view pair) {
    const std::size_t cut = pair.find('_');
    if (cut != std::string_view::npos) {
        const std::string_view source = pair.substr(0, cut);
        const std::string_view target = pair.substr(cut + 1);
        if (IsLanguageCode(source) && IsLanguageCode(target) && IsPairSupported(pair))
            return {std::string(source), std::string(target)};
    }
    throw UsageError("unsupported language pair '" + std::string(pair) + "' (see 'lexaro pairs')");
}

std::string AddressOrigin(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        const std::string s = ascii::ToLowerCopy(url.substr(0, scheme));
        const std::size_t end = url.find_first_of("/?#", scheme + 3);
        const std::string_view origin = url.substr(0, end);
        if ((s == "http" || s == "https") && origin.size() > scheme + 3)
            return std::string(origin);
    }
    throw UsageError("not an http or https address: '" + std::string(url) + "'");
}

std::string TextFormAddress(std::string_view origin, std::string_view text, std::string_view source,
                            std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(origin);
    out += "/translate?q=";
    for (unsigned char c : text) {
        if (ascii::IsAlpha(static_cast<char>(c)) || ascii::IsDigit(static_cast<char>(c)) ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out.append("&langpair=").append(source).append("%7C").append(target);
    return out;
}

std::string TextFormResult(std::string_view json, long httpStatus) {
    const bool failed = httpStatus < 200 || httpStatus > 299;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // The HTTP layer's own refusals (a request too long, a busy server)
        // come as pages.
        if (failed)
            throw ServiceError(ErrorPageMessage(httpStatus, json));
        throw ServiceError("the translation service's answer is not a JSON document");
    }
    const QJsonObject o = doc.object();
    if (o.contains(QStringLiteral("responseStatus"))) {
        int status = o.value(QStringLiteral("responseStatus")).toInt();
        if (status == 200 && failed)
            status = static_cast<int>(httpStatus);
        const QJsonValue text = o.value(QStringLiteral("responseData"))
                                    .toObject()
                                    .value(QStringLiteral("translatedText"));
        if (status == 200 && text.isString())
            return text.toString().toStdString();
        std::string details = JsonText(o.value(QStringLiteral("responseDetails")));
        throw ServiceError("the translation service refused the text (status " +
                           std::to_string(status) + (details.empty() ? "" : ": " + details) + ")");
    }
    if (o.value(QStringLiteral("status")).toString() == QStringLiteral("error")) {
        std::string why = JsonText(o.value(QStringLiteral("explanation")));
        if (why.empty())
            why = JsonText(o.value(QStringLiteral("message")));
        throw ServiceError("the translation service refused the text (status " +
                           JsonText(o.value(QStringLiteral("code"))) +
                           (why.empty() ? "" : ": " + why) + ")");
    }
    if (failed)
        throw ServiceError(ErrorPageMessage(httpStatus, {}));
    throw ServiceError("the translation service's answer holds no translated text");
}

std::string ForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = ReadUtf8(text, i);
        const bool control = c.cp < 0x20 ? c.cp != '\n' && c.cp != '\t'
                                         : c.cp == 0x7f || (c.cp >= 0x80 && c.cp < 0xa0);
        if (!c.valid || control)
            AppendUtf8(out, U'\uFFFD');
        else
            out.append(text.substr(i, c.length));
        i += c.length;
    }
    return out;
}

std::string ErrorPageMessage(long httpStatus, std::string_view page) {
    std::string why;
    for (char c : PageText(page)) {
        if (c != '\n')
            why += c;
        else if (!why.empty() && why.back() != ' ')
            why += ' ';
    }
    while (!why.empty() && why.back() == ' ') why.pop_back();
    // It goes to a terminal, most likely.
    return "translation service answered " + std::to_string(httpStatus) +
           (why.empty() ? "" : ": " + ForTerminal(why));
}

std::string PageText(std::string_view page) {
    std::string out;
    bool pendingSpace = false;
    int pendingBreaks = 0;
    auto breakLine = [&](int n) {
        if (!out.empty())
            pendingBreaks = std::max(pendingBreaks, n);
        pendingSpace = false;
    };
    auto putText = [&](std::string_view piece) {
        if (pendingBreaks > 0) {
            out.append(static_cast<std::size_t>(pendingBreaks), '\n');
            pendingBreaks = 0;
        } else if (pendingSpace && !out.empty()) {
            out += ' ';
        }
        pendingSpace = false;
        out += piece;
    };

    // Blanks, no-break spaces among them, fold; the rest is text.
    auto putRun = [&](std::string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            if (ascii::IsSpace(text[i]) || text.substr(i, 2) == "\xC2\xA0") {
                pendingSpace = true;
                i += ascii::IsSpace(text[i]) ? 1 : 2;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && !ascii::IsSpace(text[end]) &&
                   text.substr(end, 2) != "\xC2\xA0")
                ++end;
            putText(text.substr(i, end - i));
            i = end;
        }
    };

    // The head is never text; its end tag ends the skipping.
    bool inHead = false;
    html::Tokenizer tokens(page);
    while (auto t = tokens.next()) {
        const bool tag = t->kind == html::TokenKind::StartTag || t->kind == html::TokenKind::EndTag;
        const std::string name = tag ? ascii::ToLowerCopy(t->name) : std::string();
        if (inHead) {
            inHead = !(t->kind == html::TokenKind::EndTag && name == "head");
            continue;
        }
        if (t->kind == html::TokenKind::StartTag && name == "head") {
            inHead = true;
        } else if (tag) {
            if (IsBlockTag(name))
                breakLine(name == "p" || (name.size() == 2 && name[0] == 'h') ? 2 : 1);
        } else if (t->kind == html::TokenKind::Text) {
            putRun(html::DecodeReferences(t->source));
        } else if (t->kind == html::TokenKind::RawText &&
                   (t->name == "xmp" || t->name == "plaintext")) {
            putRun(t->source);  // shown as written; scripts, styles and fallbacks are not
        }
        // Comments, doctypes and a tag cut off by the end are not text.
    }
    if (!out.empty())
        out += '\n';
    return out;
}

int CurrencyIndex(std::string_view code) {
    for (int i = 0; i < kCurrencyCount; ++i) {
        if (ascii::EqualNoCase(CurrencyCode(i), code))
            return i;
    }
    throw UsageError("unknown currency '" + std::string(code) + "'");
}

std::string ConvertAmount(std::string_view amount, std::string_view from, std::string_view to,
                          const RateTable& rates, const QLocale& locale) {
    const int fromIndex = CurrencyIndex(from);
    const int toIndex = CurrencyIndex(to);
    if (toIndex >= 1 && rates[static_cast<std::size_t>(toIndex - 1)] == 0)
        throw std::runtime_error("There is no rate for " + std::string(CurrencyListTexts[toIndex]) +
                                 " yet. Please update currency rates.");
    try {
        return ConvertCurrencies(amount, fromIndex, rates,
                                 locale)[static_cast<std::size_t>(toIndex)];
    } catch (const ConversionError& e) {
        throw UsageError(e.what());
    }
}

}  // namespace lexaro
