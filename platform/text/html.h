#pragma once

// HTML read as browsers read it, without building a tree: a pull tokenizer
// that splits a page into text, tags and the other markup pieces, and the
// decoder of character references. Every program that reads HTML (the
// service's rewriting and deformatting, the command line's page text) goes
// through these two, so a page means the same to all of them.
//
// The tokenizer never fails and never allocates: each token is a view of
// the page with its byte offset, and the tokens put back together give the
// page byte for byte. Whatever cannot be read as markup is text or, at the
// end of the page, an unfinished piece passed on as it is. Work is linear
// in the page.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lexaro::html {

enum class TokenKind : std::uint8_t {
    Text,     // character data between tags, also the content of title and textarea
    RawText,  // content of script, style and the like: code, never text to read
    StartTag,
    EndTag,
    Comment,     // <!-- ... -->, also bogus comments (<? ...>, </ ...>)
    Doctype,     // <! ...> other than a comment: doctype, CDATA section
    Unfinished,  // a tag or comment cut off by the end of the page
};

struct Token {
    TokenKind kind = TokenKind::Text;
    std::size_t offset = 0;   // of the first byte in the page
    std::string_view source;  // exact bytes of the piece
    // StartTag, EndTag, and a tag cut off (Unfinished): the tag name as
    // written. Content of a raw-text or
    // escapable raw-text element (script, title, textarea, ...): that
    // element's name in lower case. Otherwise empty.
    std::string_view name;
};

// Elements whose content is read up to their end tag without looking for
// other tags, in lower case. References are decoded in title and textarea
// (their content is Text); in the others (RawText) they are not.
bool IsRawTextElement(std::string_view name);

// Those elements' names: a raw content token's name is one of these views.
std::span<const std::string_view> RawTextElements();

class Tokenizer {
public:
    explicit Tokenizer(std::string_view page) : m_page(page) {}

    // The next piece, never empty, or nullopt at the end of the page.
    std::optional<Token> next();

    // Offset of the next piece in the page.
    std::size_t position() const { return m_pos; }

private:
    Token readText();
    Token readMarkup();
    Token readRawContent();

    std::string_view m_page;
    std::size_t m_pos = 0;
    std::string_view m_rawEnd;  // lower-case name of the element whose content comes next
};

// Every token of the page, in order.
std::vector<Token> Tokenize(std::string_view page);

// One attribute of a start tag as written (references not decoded).
struct Attribute {
    std::string_view name;
    std::string_view value;  // empty for an attribute without "="
    std::size_t offset =
        0;           // of the value within the tag source (the end of the name when unassigned)
    char quote = 0;  // '"' or '\'' around the value, 0 when unquoted
    bool assigned = false;  // written with "="
};

// Reads the attributes of a tag (its full source, "<" to ">") in order.
// A quoted value cut off by the end of the tag runs to that end.
class AttributeReader {
public:
    explicit AttributeReader(std::string_view tagSource);

    // The next attribute, or nullopt after the last.
    std::optional<Attribute> next();

private:
    std::string_view m_tag;
    std::size_t m_pos = 0;
};

// The first attribute of the tag with this name (ASCII case ignored), or
// nullopt when the tag has none.
std::optional<Attribute> FindAttribute(std::string_view tagSource, std::string_view name);

// Text made safe to put into a page, as content or as a quoted attribute
// value: & < > " ' become character references.
std::string EscapeHtml(std::string_view text);

// Where a reference stands: attribute values do not decode a legacy name
// without ";" that is followed by "=" or a letter or digit ("?a=1&copy=2").
enum class ReferenceContext { Text, Attribute };

struct Reference {
    std::size_t length = 0;    // bytes from "&" through the reference; 0: none here
    char32_t codePoints[2]{};  // a few named references stand for two
    std::size_t count = 0;     // code points used
    bool invalidNumber =
        false;  // a numeric reference HTML reads as U+FFFD (0, surrogate, past U+10FFFF)
};

// The reference at text[at] (which is '&'), as HTML reads it: the longest
// named reference that matches (legacy names also without ";"), or a
// decimal or hex number with or without ";". Numbers 0x80-0x9F are read as
// the Windows-1252 characters of those bytes. length is 0 when "&" starts
// no reference and stays as written.
Reference ReadReference(std::string_view text, std::size_t at,
                        ReferenceContext context = ReferenceContext::Text);

// Appends the reference's code points in UTF-8.
void AppendReference(std::string& out, const Reference& reference);

// Text with every character reference decoded to UTF-8.
std::string DecodeReferences(std::string_view text,
                             ReferenceContext context = ReferenceContext::Text);

}  // namespace lexaro::html
