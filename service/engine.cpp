/*
 * Holds what the translation engines share: the check of a pair against the engine's own list, the
 * reading of language codes, and the walk over a page that replaces its text and copies its
 * markup. It also implements an engine that puts the pair's name before the text instead of
 * translating it. That engine passes itself to TranslateHtml, which calls its translate() for each
 * translatable text token.
 */
#include "service/engine.h"

#include <algorithm>

#include "core/catalogue.h"
#include "platform/text/ascii.h"
#include "service/html.h"

namespace lexaro::service {

bool TranslationEngine::hasPair(std::string_view pair) const {
    const std::vector<std::string> all = pairs();
    return std::find(all.begin(), all.end(), pair) != all.end();
}

// Case does not matter, and both three-letter forms of a language are taken: "FRE" and "fra" give
// "fr". An empty result means no two-letter form is known; ApyEngine::loadPairs() skips such
// entries.
std::string TwoLetterCode(std::string_view code) {
    static const std::pair<std::string_view, std::string_view> kCodes[] = {
        {"eng", "en"}, {"spa", "es"}, {"fra", "fr"}, {"fre", "fr"}, {"por", "pt"}, {"ita", "it"},
        {"deu", "de"}, {"ger", "de"}, {"nld", "nl"}, {"dut", "nl"}, {"ell", "el"}, {"gre", "el"},
        {"rus", "ru"}, {"jpn", "ja"}, {"kor", "ko"}, {"zho", "zh"}, {"chi", "zh"},
    };
    const std::string lower = ascii::ToLowerCopy(code);
    for (const auto& [three, two] : kCodes)
        if (lower == three)
            return std::string(two);
    // Two letters pass without a check that such a language exists: "xx" stays "xx".
    if (lower.size() == 2 && ascii::IsAlpha(lower[0]) && ascii::IsAlpha(lower[1]))
        return lower;
    return {};
}

namespace {

std::string unavailableText(const std::string& pair, const std::string& engine,
                            const std::vector<std::string>& pairs) {
    std::string list;
    for (const std::string& p : pairs) list += (list.empty() ? "" : ", ") + p;
    return "The translation engine of this service (\"" + engine +
           "\") cannot translate the pair \"" + pair + "\". " +
           (pairs.empty() ? std::string("It has no pairs at all.") : "It translates " + list + ".");
}

}  // namespace

// The base class is initialised before the members, so the message is built from the parameters
// while they are still whole; only then are they moved.
PairUnavailable::PairUnavailable(std::string pair, std::string engine,
                                 std::vector<std::string> pairs)
    : EngineError(501, "Language pair not available", unavailableText(pair, engine, pairs)),
      m_pair(std::move(pair)),
      m_engine(std::move(engine)),
      m_pairs(std::move(pairs)) {}

// pairs() is asked once, so the error lists exactly the pairs the check was made against.
void TranslationEngine::requirePair(std::string_view pair) const {
    std::vector<std::string> all = pairs();
    if (std::find(all.begin(), all.end(), pair) != all.end())
        return;
    throw PairUnavailable(std::string(pair), name(), std::move(all));
}

std::vector<std::string> ServicePairs() {
    std::vector<std::string> out;
    std::string_view list = SupportedPairs;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        out.emplace_back(list.substr(0, comma));
        // Without a comma left, the whole rest is dropped; npos + 1 would wrap to 0 and the loop
        // would never end. Entries are not trimmed, so a space beside a comma would become part of
        // a pair.
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    return out;
}

std::vector<std::string> MarkingEngine::pairs() const {
    std::vector<std::string> all = ServicePairs();
    std::sort(all.begin(), all.end());
    return all;
}

// The mark goes after the leading whitespace, which keeps its place in the markup: "\n Hello" with
// "en_es" becomes "\n [en_es] Hello". Text of whitespace alone comes back unchanged. The pair is
// escaped because the result is HTML; the text is already in source form.
std::string MarkingEngine::translate(std::string_view text, std::string_view pair) const {
    // A vertical tab is not whitespace in HTML, so it counts as text here.
    std::size_t first = 0;
    while (first < text.size() && ascii::IsSpace(text[first]) && text[first] != '\v') ++first;
    if (first == text.size())
        return std::string(text);
    std::string out;
    out.reserve(text.size() + pair.size() + 3);
    out.append(text.substr(0, first)).append("[").append(EscapeHtml(pair)).append("] ");
    out.append(text.substr(first));
    return out;
}

std::string MarkingEngine::translatePage(std::string_view page, std::string_view pair) const {
    return TranslateHtml(page, *this, pair);
}

std::string MarkingEngine::translateTokens(const TokenizedPage& page, std::string_view pair) const {
    return TranslateHtml(page, *this, pair);
}

// Not markup, so nothing is escaped, and the mark stands before any leading whitespace.
std::string MarkingEngine::translateText(std::string_view text, std::string_view pair) const {
    if (ascii::Trim(text).empty())
        return std::string(text);
    return "[" + std::string(pair) + "] " + std::string(text);
}

// The tokenized page gets its own copy of the text and lives until the call returns.
std::string TranslateHtml(std::string_view page, const TextNodeTranslator& translator,
                          std::string_view pair) {
    return TranslateHtml(TokenizedPage(std::string(page)), translator, pair);
}

// Tokens are joined in page order, and those not translated are copied byte for byte. The
// translator gets a text token as written, with its character references undecoded, and must
// return valid HTML text.
std::string TranslateHtml(const TokenizedPage& page, const TextNodeTranslator& translator,
                          std::string_view pair) {
    std::string out;
    out.reserve(page.text().size() + page.text().size() / 8);
    page.forEach([&](const HtmlToken& t) {
        if (IsTranslatableText(t))
            out += translator.translate(t.source, pair);
        else
            out += t.source;
    });
    return out;
}

}  // namespace lexaro::service
