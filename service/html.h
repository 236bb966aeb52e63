#pragma once

// The service's view of HTML: the shared tokenizer and decoder under the
// names the service's rewriting uses, and a page read into tokens once per
// request, which the steps that rewrite it (links, base) and the engine
// that translates it all work on without reading the markup again.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/html.h"

namespace lexaro::service {

using HtmlTokenKind = html::TokenKind;
using HtmlToken = html::Token;
using HtmlTokenizer = html::Tokenizer;
using AttributeSpan = html::Attribute;
using html::EscapeHtml;
using html::FindAttribute;

// A page and its tokens. Tokens are kept in a compact form (a page of many
// small tags would otherwise take several times its size) and handed out
// as html::Token views of the page, which stay valid as long as the
// TokenizedPage, moves included.
class TokenizedPage {
    struct Stored {
        std::uint32_t offset;
        std::uint32_t size;
        std::uint32_t nameSize;  // tags: the name follows "<" or "</"
        HtmlTokenKind kind;
        std::uint8_t element;  // raw content: its element in html::RawTextElements()
    };

public:
    TokenizedPage() : TokenizedPage(std::string()) {}
    // Reads the page's tokens.
    explicit TokenizedPage(std::string page);

    const std::string& text() const { return *m_text; }
    std::size_t size() const { return m_tokens.size(); }
    HtmlToken token(std::size_t i) const;

    // Calls f(token) for each token in order.
    template <typename F>
    void forEach(F&& f) const {
        for (std::size_t i = 0; i < m_tokens.size(); ++i) f(token(i));
    }

    // Makes a new page from pieces of this one and new ones, without
    // reading any markup: a piece keeps the kind and name of the token it
    // stands for, so a replacement must read as the same token (a tag
    // stays one tag of the same name).
    class Builder {
    public:
        void reserve(std::size_t bytes, std::size_t tokens);
        void keep(const HtmlToken& t) { replace(t, t.source); }
        void replace(const HtmlToken& t, std::string_view source);
        // A whole start tag.
        void insertStartTag(std::string_view source, std::string_view name);
        TokenizedPage finish();

    private:
        void add(HtmlTokenKind kind, std::string_view source, std::size_t nameSize,
                 std::uint8_t element);
        std::unique_ptr<std::string> m_text = std::make_unique<std::string>();
        std::vector<Stored> m_tokens;
    };

private:
    TokenizedPage(std::unique_ptr<std::string> text, std::vector<Stored> tokens)
        : m_text(std::move(text)), m_tokens(std::move(tokens)) {}

    std::unique_ptr<std::string> m_text;  // on the heap: token views outlive moves
    std::vector<Stored> m_tokens;
};

// Text the service translates: text nodes, title included, but not what a
// person typed into a textarea.
inline bool IsTranslatableText(const HtmlToken& t) {
    return t.kind == HtmlTokenKind::Text && t.name != "textarea";
}

// The few character references an address in an attribute is likely to use
// (&amp; &lt; &gt; &quot; &#39; and numeric ASCII forms) decoded; any other
// "&" stays as it is.
std::string UnescapeBasicEntities(std::string_view text);

}  // namespace lexaro::service
