#pragma once

// What translates: an engine turns the text of one text node into the text
// in the target language. The page rewriting around it is engine-neutral.

#include <string>
#include <string_view>

namespace lexaro::service {

class TranslationEngine {
public:
    virtual ~TranslationEngine() = default;
    // `text` is one text node as it stands in the page source (entities not
    // decoded), `pair` a supported pair code such as "en_fr". The result goes
    // back into the page as it is, so it must be HTML text. Called from
    // several request threads at once.
    virtual std::string translate(std::string_view text, std::string_view pair) const = 0;
};

// Deterministic stand-in for a real translator: every text node that holds
// more than white space gets "[pair] " in front of its first visible
// character, so a reader (or a test) sees which pair a page went through.
class MarkingEngine final : public TranslationEngine {
public:
    std::string translate(std::string_view text, std::string_view pair) const override;
};

// Rewrites a page: every text node outside raw-text elements (script, style,
// textarea, ...) goes through the engine; tags, attributes, comments and
// raw content are copied byte for byte.
std::string translateHtml(std::string_view page, const TranslationEngine& engine,
                          std::string_view pair);

}  // namespace lexaro::service
