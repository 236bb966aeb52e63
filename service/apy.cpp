#include "service/apy.h"

#include <httplib.h>

#include <optional>
#include <regex>

namespace lexaro::service {

namespace {

httplib::Client client(const std::string& address, const ApyOptions& o) {
    httplib::Client c(address);
    c.set_connection_timeout(std::chrono::milliseconds(o.connectTimeoutMs));
    c.set_read_timeout(std::chrono::milliseconds(o.timeoutMs));
    c.set_write_timeout(std::chrono::milliseconds(o.timeoutMs));
    return c;
}

// The decoded value of a JSON string that starts at s[i] (the opening quote).
std::string jsonStringAt(const std::string& s, std::size_t i, std::size_t& end) {
    std::string out;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const char e = s[++i];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (i + 4 >= s.size())
                    break;
                unsigned cp = std::stoul(s.substr(i + 1, 4), nullptr, 16);
                i += 4;
                if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < s.size() && s[i + 1] == '\\' &&
                    s[i + 2] == 'u') {
                    const unsigned low = std::stoul(s.substr(i + 3, 4), nullptr, 16);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x800) {
                    out += static_cast<char>(0xC0 | (cp >> 6));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                } else if (cp < 0x10000) {
                    out += static_cast<char>(0xE0 | (cp >> 12));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    out += static_cast<char>(0xF0 | (cp >> 18));
                    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                }
                break;
            }
            default:
                out += e;
        }
    }
    end = i + 1;
    return out;
}

// The string value of the first "key": "..." in a JSON answer.
std::optional<std::string> jsonField(const std::string& body, const std::string& key) {
    const std::regex field("\"" + key + "\"\\s*:\\s*\"");
    std::smatch m;
    if (!std::regex_search(body, m, field))
        return std::nullopt;
    std::size_t end = 0;
    return jsonStringAt(body, static_cast<std::size_t>(m.position(0) + m.length(0) - 1), end);
}

}  // namespace

ApyEngine::ApyEngine(ApyOptions options) : m_options(std::move(options)) {}

void ApyEngine::loadPairs() const {
    std::lock_guard lock(m_mutex);
    if (m_loaded)
        return;
    std::string why;
    for (const std::string& address : m_options.addresses) {
        auto c = client(address, m_options);
        const auto res = c.Get("/listPairs");
        if (!res) {
            why = address + ": " + httplib::to_string(res.error());
            continue;
        }
        if (res->status != 200) {
            why = address + ": status " + std::to_string(res->status);
            continue;
        }
        static const std::regex entry(
            R"re("sourceLanguage"\s*:\s*"([^"]*)"\s*,\s*"targetLanguage"\s*:\s*"([^"]*)")re");
        for (std::sregex_iterator it(res->body.begin(), res->body.end(), entry), end; it != end;
             ++it) {
            const std::string from = TwoLetterCode((*it)[1].str());
            const std::string to = TwoLetterCode((*it)[2].str());
            if (!from.empty() && !to.empty())
                m_direct.emplace(from + "_" + to, (*it)[1].str() + "|" + (*it)[2].str());
        }
        for (const std::string& pair : ServicePairs()) {
            const std::string from = pair.substr(0, 2), to = pair.substr(3);
            if (auto d = m_direct.find(pair); d != m_direct.end()) {
                m_routes[pair] = {d->second};
                continue;
            }
            const auto a = m_direct.find(from + "_es"), b = m_direct.find("es_" + to);
            if (from != "es" && to != "es" && a != m_direct.end() && b != m_direct.end())
                m_routes[pair] = {a->second, b->second};
        }
        m_loaded = true;
        m_unreachable.clear();
        return;
    }
    m_unreachable = why.empty() ? "no server address is configured" : why;
}

std::vector<std::string> ApyEngine::pairs() const {
    loadPairs();
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [pair, route] : m_routes) out.push_back(pair);
    return out;
}

void ApyEngine::requirePair(std::string_view pair) const {
    loadPairs();
    {
        std::lock_guard lock(m_mutex);
        if (!m_unreachable.empty())
            throw EngineError(502, "Translator unreachable",
                              "No Apertium server answered: " + m_unreachable + ".");
    }
    TranslationEngine::requirePair(pair);
}

std::string ApyEngine::post(std::string_view text, const std::string& langpair,
                            std::string_view format) const {
    const std::size_t n = m_options.addresses.size();
    std::string failures;
    const unsigned first = m_next.fetch_add(1);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string& address = m_options.addresses[(first + k) % n];
        auto c = client(address, m_options);
        const httplib::Params form = {{"q", std::string(text)},
                                      {"langpair", langpair},
                                      {"markUnknown", "no"},
                                      {"format", std::string(format)}};
        const auto res = c.Post("/translate", form);
        if (!res) {
            // Not reached or no answer: the next server takes over.
            failures +=
                (failures.empty() ? "" : "; ") + address + ": " + httplib::to_string(res.error());
            continue;
        }
        if (res->status != 200) {
            const std::string why = jsonField(res->body, "explanation")
                                        .value_or("status " + std::to_string(res->status));
            throw EngineError(
                502, "Translation failed",
                "The Apertium server " + address + " refused the translation: " + why + ".");
        }
        if (auto t = jsonField(res->body, "translatedText"))
            return *t;
        throw EngineError(502, "Translation failed",
                          "The Apertium server " + address + " sent an answer without a text.");
    }
    throw EngineError(502, "Translator unreachable",
                      "No Apertium server answered (" + failures + ").");
}

std::string ApyEngine::translate(std::string_view text, std::string_view pair,
                                 std::string_view format) const {
    if (text.size() > m_options.maxInputBytes)
        throw EngineError(413, "Page too large to translate",
                          "This service translates pages of up to " +
                              std::to_string(m_options.maxInputBytes) + " bytes.");
    requirePair(pair);
    std::vector<std::string> route;
    {
        std::lock_guard lock(m_mutex);
        route = m_routes.at(std::string(pair));
    }
    std::string out(text);
    for (const std::string& langpair : route) out = post(out, langpair, format);
    return out;
}

std::string ApyEngine::translatePage(std::string_view page, std::string_view pair) const {
    return translate(page, pair, "html");
}

std::string ApyEngine::translateText(std::string_view text, std::string_view pair) const {
    return translate(text, pair, "txt");
}

}  // namespace lexaro::service
