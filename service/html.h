#pragma once

// A small HTML tokenizer for rewriting pages: it splits a page into text,
// tags and the other markup pieces without building a tree, and the pieces
// put back together give the page byte for byte. It follows the browsers'
// tokenizer where that matters for rewriting (quoted attribute values, the
// comment forms, raw-text elements whose content holds no tags) and never
// fails: whatever it cannot read as markup is text or, at the end of the
// page, an unfinished piece passed on as it is. Work is linear in the page.

#include <optional>
#include <string>
#include <string_view>

namespace lexaro::service {

enum class HtmlTokenKind {
    Text,     // character data between tags, also the content of <title>
    RawText,  // content of script, style, textarea and the like: never rewritten
    StartTag,
    EndTag,
    Comment,     // <!-- ... -->, also bogus comments (<? ...>, </ ...>)
    Doctype,     // <! ...> other than a comment: doctype, CDATA section
    Unfinished,  // a tag or comment cut off by the end of the page
};

struct HtmlToken {
    HtmlTokenKind kind = HtmlTokenKind::Text;
    std::string_view source;  // exact bytes of the piece
    std::string_view name;    // tag name as written (StartTag, EndTag)
};

class HtmlTokenizer {
public:
    explicit HtmlTokenizer(std::string_view page) : m_page(page) {}

    // The next piece, or nullopt at the end of the page.
    std::optional<HtmlToken> next();

    // Offset of the next piece in the page.
    std::size_t position() const { return m_pos; }

private:
    HtmlToken readText();
    HtmlToken readMarkup();
    HtmlToken readRawContent();

    std::string_view m_page;
    std::size_t m_pos = 0;
    std::string_view m_rawEnd;  // name of the element whose raw content comes next
    bool m_rawIsText = false;   // that content is translatable text (title)
};

// The value of an attribute of a start tag (its full source, "<" to ">"),
// exactly as written (entities not decoded), or nullopt when the tag has no
// such attribute. An attribute without "=" has the empty value.
struct AttributeSpan {
    std::string_view value;
    std::size_t offset = 0;  // of the value within the tag source
    char quote = 0;          // '"' or '\'' around the value, 0 when unquoted
    bool assigned = false;   // written with "=" (else offset is the end of the name)
};
std::optional<AttributeSpan> FindAttribute(std::string_view tagSource, std::string_view name);

// Text made safe to put into a page, as content or as a quoted attribute
// value: & < > " ' become character references.
std::string EscapeHtml(std::string_view text);

// The few character references an address in an attribute is likely to use
// (&amp; &lt; &gt; &quot; &#39; and numeric ASCII forms) decoded; any other
// "&" stays as it is.
std::string UnescapeBasicEntities(std::string_view text);

}  // namespace lexaro::service
