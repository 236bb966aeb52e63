/*
 * Answers the two requests of the text form as JSON: translating one text and listing the language
 * pairs. A translation request is checked step by step, first that both fields are there, then the
 * size, then the pair, and only a request that passes reaches the engine. An EngineError thrown on
 * the way becomes an error answer with its own status; other exceptions go on to the caller.
 */
#include "service/textform.h"

#include <utility>

#include "protocol/textform.h"
#include "service/charset.h"

namespace lexaro::service {

namespace {

ServiceResponse jsonError(int status, std::string_view message, std::string_view explanation) {
    ServiceResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = protocol::ErrorAnswer(status, message, explanation);
    return r;
}

// Leaves the status at ServiceResponse's default.
ServiceResponse jsonOk(std::string body) {
    ServiceResponse r;
    r.contentType = "application/json; charset=utf-8";
    r.body = std::move(body);
    return r;
}

}  // namespace

ServiceResponse HandleTextTranslate(std::string_view query, const TranslationEngine& engine) {
    const auto q = protocol::FormField(query, "q");
    const auto langpair = protocol::FormField(query, "langpair");
    if (!q)
        return jsonError(400, "Bad Request", "Missing argument q");
    if (!langpair)
        return jsonError(400, "Bad Request", "Missing argument langpair");
    // Counts bytes, not characters: 5001 two-byte letters make 10002 bytes and are refused, while
    // exactly 10000 bytes pass.
    if (q->size() > kMaxTextBytes)
        return jsonError(413, "Payload Too Large",
                         "The text has " + std::to_string(q->size()) +
                             " bytes; this service translates up to " +
                             std::to_string(kMaxTextBytes) + ".");
    // Without a bar, find gives npos, so the whole field becomes `from` and `to` stays empty.
    // "eng|" also leaves nothing to look up for `to`, as substr may start at the very end.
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
            // Only 501 is reworded, to the same answer an empty code gets. The bare throw passes
            // other errors to the outer catch, which keeps their status.
            if (e.status() == 501)
                return jsonError(400, "Bad Request", "That pair is not installed");
            throw;
        }
        // Read as browsers read it: Apertium's analyser stops at the first
        // ill-formed byte.
        return jsonOk(protocol::TranslatedTextAnswer(engine.translateText(RepairUtf8(*q), pair)));
    } catch (const EngineError& e) {
        return jsonError(e.status(), e.title(), e.what());
    }
}

ServiceResponse HandleListPairs(const TranslationEngine& engine) {
    return jsonOk(protocol::PairListAnswer(engine.pairs()));
}

}  // namespace lexaro::service
