/*
 * Writes and reads the text form: the client's request address, the service's field lookup, its
 * JSON answers, and the client's reading of those answers. The writers assemble JSON as text, with
 * JsonString quoting the variable strings, while the readers parse with nlohmann::json. Both
 * readers first get an object from answerObject, then test for an error shape and the statuses,
 * and only then take the data. A refused or unusable answer ends in a ServiceError whose text
 * carries the service's explanation when one was found.
 */
#include "protocol/textform.h"

#include <climits>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace lexaro::protocol {

namespace {

using Json = nlohmann::json;

// `data` is inserted as it stands, so callers must pass finished JSON, with strings already quoted
// by JsonString.
std::string answer(std::string_view data) {
    std::string out = "{\"responseData\": ";
    out.append(data).append(", \"responseDetails\": null, \"responseStatus\": 200}");
    return out;
}

// Decodes in one pass. A '%' without two hex digits after it is copied unchanged, so "100%" stays
// "100%" and does not fail.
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

// A member of an object, or null when absent or not an object.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A whole number that fits an int; anything else reads as 0, as the
// servers' numbers always were read.
int wholeNumber(const Json* v) {
    if (!v || !v->is_number())
        return 0;
    if (v->is_number_integer()) {
        const auto n = v->get<std::int64_t>();
        return n >= INT_MIN && n <= INT_MAX ? static_cast<int>(n) : 0;
    }
    if (v->is_number_unsigned()) {
        const auto n = v->get<std::uint64_t>();
        return n <= INT_MAX ? static_cast<int>(n) : 0;
    }
    const double d = v->get<double>();
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined. The comparison then drops fractions: 200.0 reads as 200, 200.5 as 0.
    return d >= INT_MIN && d <= INT_MAX && d == static_cast<double>(static_cast<int>(d))
               ? static_cast<int>(d)
               : 0;
}

// Gives an empty string for an absent member, null, or any other type, which the callers take as
// no explanation. Numbers pass through wholeNumber, so 404 gives "404" but 404.5 gives "0".
std::string jsonText(const Json* v) {
    if (v && v->is_string())
        return v->get<std::string>();
    if (v && v->is_number())
        return std::to_string(wholeNumber(v));
    return {};
}

}  // namespace

std::string AddressOrigin(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        const std::string s = ascii::ToLowerCopy(url.substr(0, scheme));
        // The search starts behind "://" so that its slashes do not end the origin. With no path,
        // query or fragment the result is npos and substr takes the whole address.
        const std::size_t end = url.find_first_of("/?#", scheme + 3);
        const std::string_view origin = url.substr(0, end);
        if ((s == "http" || s == "https") && origin.size() > scheme + 3)
            return std::string(origin);
    }
    throw std::invalid_argument("not an http or https address: '" + std::string(url) + "'");
}

std::string TextFormAddress(std::string_view origin, std::string_view text, std::string_view source,
                            std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(origin);
    out.append(kTextPath).append("?q=");
    // Works byte by byte, so a multi-byte character becomes several escapes. "a&b c" becomes
    // "a%26b%20c": an '&' in the text cannot end the field, and a space never depends on '+' being
    // decoded.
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

// Fields are split at '&' and '=' before decoding, so "q=a%26b" yields "a&b" in one piece. The
// first field of that name wins, and a name without '=' gives an empty string, which callers can
// tell from an absent field.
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
        // Only one byte is skipped after a bad one, so reading resumes at the next possible
        // character and each rejected byte gives its own replacement.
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

std::string TranslatedTextAnswer(std::string_view text) {
    return answer("{\"translatedText\": " + JsonString(text) + "}");
}

std::string PairListAnswer(const std::vector<std::string>& pairs) {
    std::string data = "[";
    for (const std::string& pair : pairs) {
        if (data.size() > 1)
            data += ", ";
        // Cuts at fixed places, so a pair must have a two-letter source and one separator: "en_es"
        // gives "en" and "es". For a pair shorter than three characters, substr(3) throws
        // std::out_of_range.
        data += "{\"sourceLanguage\": " + JsonString(pair.substr(0, 2)) +
                ", \"targetLanguage\": " + JsonString(pair.substr(3)) + "}";
    }
    return answer(data + "]");
}

std::string ErrorAnswer(int status, std::string_view message, std::string_view explanation) {
    return "{\"status\": \"error\", \"code\": " + std::to_string(status) +
           ", \"message\": " + JsonString(message) +
           ", \"explanation\": " + JsonString(explanation) + "}";
}

namespace {

// The answer as a JSON object; a page or anything else throws ServiceError.
Json answerObject(std::string_view json, long httpStatus, PageTextReader readPage) {
    // The last argument turns parse exceptions off: malformed input comes back as a discarded
    // value, so the caller sees a ServiceError and not the parser's own exception.
    Json doc = Json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        // The HTTP layer's own refusals (a request too long, a busy server)
        // come as pages.
        if (httpStatus < 200 || httpStatus > 299)
            throw ServiceError(ErrorPageMessage(httpStatus, json, readPage));
        throw ServiceError("the translation service's answer is not a JSON document");
    }
    return doc;
}

// Throws the service's own explanation when the answer has the error shape.
void throwErrorShape(const Json& doc, const char* what) {
    // Returns quietly unless "status" is the string "error", leaving other shapes to the caller.
    // The explanation is preferred, and the shorter "message" is used only when that is empty.
    const Json* status = member(doc, "status");
    if (status && status->is_string() && status->get_ref<const std::string&>() == "error") {
        std::string why = jsonText(member(doc, "explanation"));
        if (why.empty())
            why = jsonText(member(doc, "message"));
        throw ServiceError(std::string("the translation service refused ") + what + " (status " +
                           jsonText(member(doc, "code")) + (why.empty() ? "" : ": " + why) + ")");
    }
}

bool isLanguageCode(const Json* v) {
    if (!v || !v->is_string())
        return false;
    const std::string& s = v->get_ref<const std::string&>();
    return s.size() == 2 && ascii::IsAlpha(s[0]) && ascii::IsAlpha(s[1]);
}

}  // namespace

std::string TextFormResult(std::string_view json, long httpStatus, PageTextReader readPage) {
    const bool failed = httpStatus < 200 || httpStatus > 299;
    const Json doc = answerObject(json, httpStatus, readPage);
    if (const Json* responseStatus = member(doc, "responseStatus")) {
        int status = wholeNumber(responseStatus);
        // A body that claims 200 under a failing HTTP status must not count as success: with HTTP
        // 500 the status becomes 500, and the text is not returned even if present.
        if (status == 200 && failed)
            status = static_cast<int>(httpStatus);
        const Json* data = member(doc, "responseData");
        const Json* text = data ? member(*data, "translatedText") : nullptr;
        if (status == 200 && text && text->is_string())
            return text->get<std::string>();
        const std::string details = jsonText(member(doc, "responseDetails"));
        throw ServiceError("the translation service refused the text (status " +
                           std::to_string(status) + (details.empty() ? "" : ": " + details) + ")");
    }
    // Reached only without a "responseStatus" member, so an answer holding both shapes is judged
    // by its responseStatus.
    throwErrorShape(doc, "the text");
    if (failed)
        throw ServiceError(ErrorPageMessage(httpStatus, {}, readPage));
    throw ServiceError("the translation service's answer holds no translated text");
}

std::vector<std::string> PairListResult(std::string_view json, long httpStatus,
                                        PageTextReader readPage) {
    const bool failed = httpStatus < 200 || httpStatus > 299;
    const Json doc = answerObject(json, httpStatus, readPage);
    throwErrorShape(doc, "the pair list");
    const Json* data = member(doc, "responseData");
    const int status = wholeNumber(member(doc, "responseStatus"));
    if (failed || !data || !data->is_array() || status != 200) {
        // The body was a JSON object here, not a page, so the HTTP status decides the message
        // before the missing list does.
        if (failed)
            throw ServiceError(ErrorPageMessage(httpStatus, {}, readPage));
        throw ServiceError("the translation service's answer holds no pair list");
    }
    std::vector<std::string> pairs;
    for (const Json& entry : *data) {
        const Json* source = member(entry, "sourceLanguage");
        const Json* target = member(entry, "targetLanguage");
        // Codes are lowered so that "EN" and "es" give "en_es". An entry with a longer code such
        // as "eng" is left out without failing the whole list.
        if (isLanguageCode(source) && isLanguageCode(target))
            pairs.push_back(ascii::ToLowerCopy(source->get_ref<const std::string&>()) + "_" +
                            ascii::ToLowerCopy(target->get_ref<const std::string&>()));
    }
    return pairs;
}

std::string ErrorPageMessage(long httpStatus, std::string_view page, PageTextReader readPage) {
    std::string why;
    // Joins the page's lines with single spaces: newlines at the start are dropped and a run of
    // them adds one space, so "\nToo\n\nLong\n" ends as "Too Long" once the loop below has trimmed
    // the end. Without a reader the text is empty and only the status is reported.
    for (char c : readPage ? readPage(page) : std::string()) {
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

}  // namespace lexaro::protocol
