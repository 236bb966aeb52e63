#pragma once

// What translates: an engine turns a whole page, or a piece of plain text,
// into the target language of a pair. The service picks one at start
// ([Engine] Kind in the settings): Apertium pipelines on this machine, remote
// Apertium web services, or the marking stand-in the tests use.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/html.h"

namespace lexaro::service {

// A translation that did not happen, with the HTTP status and the words of
// the error page the person sees.
class EngineError : public std::runtime_error {
public:
    EngineError(int status, std::string title, const std::string& detail)
        : std::runtime_error(detail), m_status(status), m_title(std::move(title)) {}
    int status() const { return m_status; }
    const std::string& title() const { return m_title; }

private:
    int m_status;
    std::string m_title;
};

// The pair is one the engine does not translate (status 501): what the
// person's page says comes from the pair, the engine and the pairs it has.
class PairUnavailable : public EngineError {
public:
    PairUnavailable(std::string pair, std::string engine, std::vector<std::string> pairs);
    const std::string& pair() const { return m_pair; }
    const std::string& engine() const { return m_engine; }
    const std::vector<std::string>& enginePairs() const { return m_pairs; }

private:
    std::string m_pair;
    std::string m_engine;
    std::vector<std::string> m_pairs;
};

class TranslationEngine {
public:
    virtual ~TranslationEngine() = default;
    // "apertium", "apy" or "marking": named on error pages.
    virtual std::string name() const = 0;
    // The pairs it translates ("en_es"), sorted.
    virtual std::vector<std::string> pairs() const = 0;
    bool hasPair(std::string_view pair) const;
    // Throws PairUnavailable (naming this engine and the pairs it has) or
    // another EngineError that explains why the pair cannot be translated,
    // or returns.
    virtual void requirePair(std::string_view pair) const;
    // A whole HTML page: markup, scripts, styles and attributes come back as
    // they were. Called from several request threads at once; throws
    // EngineError.
    virtual std::string translatePage(std::string_view page, std::string_view pair) const = 0;
    // The same page already read into tokens, as the service's page path
    // hands it on; an engine that reads pages token by token overrides this
    // to take the tokens instead of reading the markup again.
    virtual std::string translateTokens(const TokenizedPage& page, std::string_view pair) const {
        return translatePage(page.text(), pair);
    }
    // Plain text in, plain text out.
    virtual std::string translateText(std::string_view text, std::string_view pair) const = 0;
};

// Translates one text node as it stands in the page source (entities not
// decoded); the result goes back into the page as it is, so it must be HTML.
class TextNodeTranslator {
public:
    virtual ~TextNodeTranslator() = default;
    virtual std::string translate(std::string_view text, std::string_view pair) const = 0;
};

// Deterministic stand-in for a real translator: every text node that holds
// more than white space gets "[pair] " in front of its first visible
// character, so a reader (or a test) sees which pair a page went through.
// It has every supported pair.
class MarkingEngine final : public TranslationEngine, public TextNodeTranslator {
public:
    std::string name() const override { return "marking"; }
    std::vector<std::string> pairs() const override;
    std::string translatePage(std::string_view page, std::string_view pair) const override;
    std::string translateTokens(const TokenizedPage& page, std::string_view pair) const override;
    std::string translateText(std::string_view text, std::string_view pair) const override;
    std::string translate(std::string_view text, std::string_view pair) const override;
};

// Rewrites a page node by node: every text node outside raw-text elements
// (script, style, textarea, ...) goes through the translator; tags,
// attributes, comments and raw content are copied byte for byte.
std::string TranslateHtml(std::string_view page, const TextNodeTranslator& translator,
                          std::string_view pair);
std::string TranslateHtml(const TokenizedPage& page, const TextNodeTranslator& translator,
                          std::string_view pair);

// A language code of two letters or three ("eng") as the service writes it
// ("en"); empty for a code it does not know.
std::string TwoLetterCode(std::string_view code);

// Every pair the service accepts, in the catalogue's order.
std::vector<std::string> ServicePairs();

}  // namespace lexaro::service
