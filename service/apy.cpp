/*
 * Sends text to remote Apertium servers as form posts and returns what they answer. The public
 * translate calls meet in translate(), which checks the size, then the pair, then runs post() once
 * per step of the route. The pair check fills the route table on first need from the first server
 * that gives a usable answer. m_mutex guards that table and the reason for a failed load; the
 * address counter is atomic and needs no lock.
 */
#include "service/apy.h"

#include <httplib.h>

#include <regex>

#include "protocol/textform.h"
#include "service/streamformat.h"

namespace lexaro::service {

namespace {

// A new client per exchange, so concurrent requests share no connection. The timeouts bound single
// socket operations, and each further server or route step starts with fresh ones.
httplib::Client client(const std::string& address, const ApyOptions& o) {
    httplib::Client c(address);
    c.set_connection_timeout(std::chrono::milliseconds(o.connectTimeoutMs));
    c.set_read_timeout(std::chrono::milliseconds(o.timeoutMs));
    c.set_write_timeout(std::chrono::milliseconds(o.timeoutMs));
    return c;
}

}  // namespace

// Contacts no server; the pair list is fetched by the first call that needs it.
ApyEngine::ApyEngine(ApyOptions options) : m_options(std::move(options)) {}

// The lock is held during the network calls, so callers arriving together wait for one load and
// then find m_loaded set. When every address fails, m_loaded stays false and the next call asks
// again.
void ApyEngine::loadPairs() const {
    std::lock_guard lock(m_mutex);
    if (m_loaded)
        return;
    std::string why;
    for (const std::string& address : m_options.addresses) {
        auto c = client(address, m_options);
        const auto res = c.Get(std::string(protocol::kListPairsPath));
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
            // An entry "eng", "spa" is stored as "en_es" -> "eng|spa". emplace keeps the first
            // entry, so a later "en", "es" does not replace it. Codes without a two-letter form
            // are left out.
            if (!from.empty() && !to.empty())
                m_direct.emplace(from + "_" + to, (*it)[1].str() + "|" + (*it)[2].str());
        }
        for (const std::string& pair : ServicePairs()) {
            const std::string from = pair.substr(0, 2), to = pair.substr(3);
            if (auto d = m_direct.find(pair); d != m_direct.end()) {
                m_routes[pair] = {d->second};
                continue;
            }
            // "en_fr" without a direct entry needs "en_es" and "es_fr", which gives the route
            // "eng|spa", "spa|fra". A pair that starts or ends in Spanish has no such detour.
            const auto a = m_direct.find(from + "_es"), b = m_direct.find("es_" + to);
            if (from != "es" && to != "es" && a != m_direct.end() && b != m_direct.end())
                m_routes[pair] = {a->second, b->second};
        }
        // Later addresses are not asked, yet post() sends to all of them in turn, so the servers
        // are taken to offer the same pairs.
        m_loaded = true;
        m_unreachable.clear();
        return;
    }
    // Holds the last failure only; it is empty here just when the address list is.
    m_unreachable = why.empty() ? "no server address is configured" : why;
}

std::vector<std::string> ApyEngine::pairs() const {
    loadPairs();
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [pair, route] : m_routes) out.push_back(pair);
    return out;
}

// Tells "no server answered" (502) from "pair not offered" (501, thrown by the base class). The
// inner block must release m_mutex first, because the base class calls pairs(), which locks it
// again.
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
    // Each call starts one address further on and tries each position at most once: with three
    // addresses and first = 4 the order is 1, 2, 0.
    const unsigned first = m_next.fetch_add(1);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string& address = m_options.addresses[(first + k) % n];
        auto c = client(address, m_options);
        const httplib::Params form = {{"q", std::string(text)},
                                      {"langpair", langpair},
                                      {"markUnknown", "no"},
                                      {"format", std::string(format)}};
        // Only a missing response moves on to the next server. An answer of whatever HTTP status
        // is read below, and a ServiceError from it ends the request.
        const auto res = c.Post(std::string(protocol::kTextPath), form);
        if (!res) {
            // Not reached or no answer: the next server takes over.
            failures +=
                (failures.empty() ? "" : "; ") + address + ": " + httplib::to_string(res.error());
            continue;
        }
        // The same reading of the answer as every other client of the text form.
        try {
            return protocol::TextFormResult(res->body);
        } catch (const protocol::ServiceError& e) {
            throw EngineError(502, "Translation failed",
                              "The Apertium server " + address + " answered: " + e.what() + ".");
        }
    }
    throw EngineError(502, "Translator unreachable",
                      "No Apertium server answered (" + failures + ").");
}

std::string ApyEngine::translate(std::string_view text, std::string_view pair,
                                 std::string_view format) const {
    // Checked before requirePair(), so an oversized text is refused without network traffic.
    if (text.size() > m_options.maxInputBytes)
        throw EngineError(413, "Page too large to translate",
                          "This service translates pages of up to " +
                              std::to_string(m_options.maxInputBytes) + " bytes.");
    requirePair(pair);
    std::vector<std::string> route;
    {
        // The route is copied so that the posts run without the lock. at() finds the pair because
        // requirePair() has just passed and routes are never removed.
        std::lock_guard lock(m_mutex);
        route = m_routes.at(std::string(pair));
    }
    std::string out(text);
    for (const std::string& langpair : route) out = post(out, langpair, format);
    return out;
}

std::string ApyEngine::translatePage(std::string_view page, std::string_view pair) const {
    // APY's HTML reading garbles the characters that references such as
    // "&eacute;" stand for (it answers "\uFFC3\uFFA9"): they are sent as
    // the characters themselves.
    return translate(DecodeNonAsciiTextReferences(page), pair, "html");
}

std::string ApyEngine::translateTokens(const TokenizedPage& page, std::string_view pair) const {
    return translate(DecodeNonAsciiTextReferences(page), pair, "html");
}

// Plain text goes out unchanged: "&eacute;" is ordinary characters here, not a reference to
// decode.
std::string ApyEngine::translateText(std::string_view text, std::string_view pair) const {
    return translate(text, pair, "txt");
}

}  // namespace lexaro::service
