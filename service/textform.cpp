#include "service/textform.h"

#include <cstdio>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "service/charset.h"

namespace lexaro::service {

namespace {

ServiceResponse jsonError(int status, std::string_view message, std::string_view explanation) {
    ServiceResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = "{\"status\": \"error\", \"code\": " + std::to_string(status) +
             ", \"message\": " + JsonString(message) +
             ", \"explanation\": " + JsonString(explanation) + "}";
    return r;
}

ServiceResponse jsonOk(const std::string& data) {
    ServiceResponse r;
    r.contentType = "application/json; charset=utf-8";
    r.body = "{\"responseData\": " + data + ", \"responseDetails\": null, \"responseStatus\": 200}";
    return r;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && ascii::HexValue(s[i + 1]) >= 0 &&
                   ascii::HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(ascii::HexValue(s[i + 1]) * 16 + ascii::HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> FormField(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        const std::size_t eq = field.find('=');
        if (percentDecoded(field.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string()
                                                : percentDecoded(field.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const Utf8Char ch = ReadUtf8(text, i);
        const std::size_t n = ch.valid ? ch.length : 0;
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
        i += n;
    }
    out += '"';
    return out;
}

ServiceResponse HandleTextTranslate(std::string_view query, const TranslationEngine& engine) {
    const auto q = FormField(query, "q");
    const auto langpair = FormField(query, "langpair");
    if (!q)
        return jsonError(400, "Bad Request", "Missing argument q");
    if (!langpair)
        return jsonError(400, "Bad Request", "Missing argument langpair");
    if (q->size() > kMaxTextBytes)
        return jsonError(413, "Payload Too Large",
                         "The text has " + std::to_string(q->size()) +
                             " bytes; this service translates up to " +
                             std::to_string(kMaxTextBytes) + ".");
    const std::size_t bar = langpair->find('|');
    const std::string from = TwoLetterCode(std::string_view(*langpair).substr(0, bar));
    const std::string to =
        bar == std::string::npos ? std::string() : TwoLetterCode(langpair->substr(bar + 1));
    const std::string pair = from + "_" + to;
    try {
        if (from.empty() || to.empty())
            return jsonError(400, "Bad Request", "That pair is not installed");
        try {
            engine.requirePair(pair);
        } catch (const EngineError& e) {
            if (e.status() == 501)
                return jsonError(400, "Bad Request", "That pair is not installed");
            throw;
        }
        // Read as browsers read it: Apertium's analyser stops at the first
        // ill-formed byte.
        return jsonOk(
            "{\"translatedText\": " + JsonString(engine.translateText(RepairUtf8(*q), pair)) + "}");
    } catch (const EngineError& e) {
        return jsonError(e.status(), e.title(), e.what());
    }
}

ServiceResponse HandleListPairs(const TranslationEngine& engine) {
    std::string data = "[";
    for (const std::string& pair : engine.pairs()) {
        if (data.size() > 1)
            data += ", ";
        data += "{\"sourceLanguage\": " + JsonString(pair.substr(0, 2)) +
                ", \"targetLanguage\": " + JsonString(pair.substr(3)) + "}";
    }
    return jsonOk(data + "]");
}

}  // namespace lexaro::service
