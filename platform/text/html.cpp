/*
 * Cuts an HTML page into consecutive tokens, reads the attributes inside a tag, escapes text and
 * decodes character references. Tokenizer::next works forward from m_pos; a finished start tag of
 * a raw-text element leaves that element's name in m_rawEnd, which makes the following call read
 * content up to the matching end tag instead of markup. scanTagEnd and AttributeReader::next walk
 * attributes by the same steps and have to change together. ReadReference measures and decodes one
 * reference, and DecodeReferences applies it across a whole text.
 */
#include "platform/text/html.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/text/htmlentities.h"
#include "platform/text/utf8.h"

namespace lexaro::html {

namespace {

// HTML's white space: ASCII blanks without the vertical tab.
bool isHtmlSpace(char c) {
    return ascii::IsSpace(c) && c != '\v';
}

// Raw-text elements; references count only in the content of the last
// two (escapable raw text).
constexpr std::string_view kRawElements[] = {
    "script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext", "textarea", "title",
};

// Returns the table's own entry, so callers get the lower-case spelling even when the page wrote
// "TITLE".
const std::string_view* findRawElement(std::string_view name) {
    for (const auto& raw : kRawElements)
        if (ascii::EqualNoCase(name, raw))
            return &raw;
    return nullptr;
}

// An exact comparison is enough because m_rawEnd holds the table's spelling, not the page's.
bool isEscapable(std::string_view rawElement) {
    return rawElement == "textarea" || rawElement == "title";
}

// End of a tag whose name ends at i: the offset after its ">", or npos when
// the page ends first. Read with the attribute reader's own steps (names,
// then a value quoted or not), so that both agree where every tag ends:
// quotes count only where a value begins, and an unquoted value runs to a
// blank or ">" whatever "=" or quotes it holds.
std::size_t scanTagEnd(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        while (i < s.size() && (isHtmlSpace(s[i]) || s[i] == '/')) ++i;
        if (i >= s.size())
            return std::string_view::npos;
        if (s[i] == '>')
            return i + 1;
        // Stepping over one character unconditionally also guarantees that every round advances.
        ++i;  // a leading "=" belongs to the name
        while (i < s.size() && !isHtmlSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
        // Looks ahead for "=" without moving i: in "a b" the blank is followed by another name, so
        // the next round must start from the end of "a".
        std::size_t j = i;
        while (j < s.size() && isHtmlSpace(s[j])) ++j;
        if (j >= s.size() || s[j] != '=')
            continue;
        ++j;
        while (j < s.size() && isHtmlSpace(s[j])) ++j;
        if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
            // A ">" between the quotes does not end the tag: in <a title="x>y"> the value closes
            // at offset 13 and the tag ends at 15, not at 12.
            const std::size_t close = s.find(s[j], j + 1);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            i = close + 1;
        } else {
            while (j < s.size() && !isHtmlSpace(s[j]) && s[j] != '>') ++j;
            // The value may be empty, as in "a=>", and a "/" inside it belongs to it, so in <a
            // href=x/> the value is "x/".
            i = j;
        }
    }
    return std::string_view::npos;
}

// Unlike an attribute name, a tag name is not ended by "=". Gives the size of s when nothing ends
// the name.
std::size_t scanName(std::string_view s, std::size_t i) {
    while (i < s.size() && !isHtmlSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    return i;
}

// Tells whether the "<" at i opens markup or is plain text, as in "a < b". readMarkup relies on
// this check having passed: it reads the character after "<", and the one after "</", without
// testing the length again, which is why a "</" at the very end of the page counts as text.
bool startsMarkup(std::string_view s, std::size_t i) {
    if (i + 1 >= s.size() || s[i] != '<')
        return false;
    const char c = s[i + 1];
    if (ascii::IsAlpha(c) || c == '!' || c == '?')
        return true;
    return c == '/' && i + 2 < s.size();
}

}  // namespace

bool IsRawTextElement(std::string_view name) {
    return findRawElement(name) != nullptr;
}

std::span<const std::string_view> RawTextElements() {
    return kRawElements;
}

// Each token starts where the one before it stopped, and only empty raw content is dropped, so the
// sources joined in order give back the text that was read.
std::optional<Token> Tokenizer::next() {
    while (m_pos < m_page.size()) {
        if (!m_rawEnd.empty()) {
            Token t = readRawContent();
            if (!t.source.empty())
                return t;
            // Empty content, as in <title></title>, yields no token. readRawContent has cleared
            // m_rawEnd by now, so the next round reads the end tag as markup.
            continue;
        }
        if (startsMarkup(m_page, m_pos))
            return readMarkup();
        return readText();
    }
    return std::nullopt;
}

Token Tokenizer::readText() {
    std::size_t j = m_pos;
    std::size_t end = m_page.size();
    while (true) {
        const std::size_t k = m_page.find('<', j);
        if (k == std::string_view::npos)
            break;
        // A "<" that opens no markup stays in the text: "a < b<i>" passes over the one at 2, stops
        // at the one at 5 and gives "a < b" as one token.
        if (k > m_pos && startsMarkup(m_page, k)) {
            end = k;
            break;
        }
        j = k + 1;
    }
    Token t{TokenKind::Text, m_pos, m_page.substr(m_pos, end - m_pos), {}};
    m_pos = end;
    return t;
}

Token Tokenizer::readMarkup() {
    const std::string_view s = m_page;
    const std::size_t begin = m_pos;
    // Every branch ends here. An end of npos means the page stopped before the construct closed;
    // the token then becomes Unfinished and takes the rest of the page, so the branches can pass a
    // failed search straight on.
    auto finish = [&](TokenKind kind, std::size_t end, std::string_view name = {}) {
        if (end == std::string_view::npos) {
            kind = TokenKind::Unfinished;
            end = s.size();
        }
        m_pos = end;
        return Token{kind, begin, s.substr(begin, end - begin), name};
    };
    auto through = [&](char c, std::size_t from) {
        const std::size_t k = s.find(c, from);
        return k == std::string_view::npos ? k : k + 1;
    };

    const char c = s[begin + 1];
    if (c == '!') {
        if (s.substr(begin, 4) == "<!--") {
            const std::size_t b = begin + 4;
            // "<!-->" and "<!--->" are complete comments. They need their own tests because the
            // search below starts after the opening dashes and would run on to a later "-->".
            if (s.substr(b, 1) == ">")
                return finish(TokenKind::Comment, b + 1);
            if (s.substr(b, 2) == "->")
                return finish(TokenKind::Comment, b + 2);
            std::size_t k = b;
            while ((k = s.find("--", k)) != std::string_view::npos) {
                if (s.substr(k + 2, 1) == ">")
                    return finish(TokenKind::Comment, k + 3);
                if (s.substr(k + 2, 2) == "!>")
                    return finish(TokenKind::Comment, k + 4);
                // Moves by one, not two, so that overlapping dashes are seen: in "<!--a--->" the
                // pair at 5 is followed by "-", the pair at 6 by ">", and the comment ends at 9.
                ++k;
            }
            return finish(TokenKind::Comment, std::string_view::npos);
        }
        // Runs to "]]>" so that a ">" within the section does not cut it short. It is reported
        // with the same kind as a doctype.
        if (s.substr(begin, 9) == "<![CDATA[") {
            const std::size_t k = s.find("]]>", begin + 9);
            return finish(TokenKind::Doctype, k == std::string_view::npos ? k : k + 3);
        }
        return finish(TokenKind::Doctype, through('>', begin + 2));
    }
    if (c == '?')
        return finish(TokenKind::Comment, through('>', begin + 2));
    if (c == '/') {
        if (ascii::IsAlpha(s[begin + 2])) {
            const std::size_t nameEnd = scanName(s, begin + 2);
            // End tags may carry attributes too, so their end is found with the same quote rules
            // as for start tags.
            return finish(TokenKind::EndTag, scanTagEnd(s, nameEnd),
                          s.substr(begin + 2, nameEnd - begin - 2));
        }
        // "</>" and "</ ..." are dropped or read as comments by browsers.
        return finish(TokenKind::Comment, through('>', begin + 2));
    }

    const std::size_t nameEnd = scanName(s, begin + 1);
    const std::string_view name = s.substr(begin + 1, nameEnd - begin - 1);
    Token t = finish(TokenKind::StartTag, scanTagEnd(s, nameEnd), name);
    // An unfinished tag has already taken the rest of the page, so only a finished one announces
    // raw content. A "/" before the ">" makes no difference here.
    if (t.kind == TokenKind::StartTag)
        if (const std::string_view* raw = findRawElement(name))
            m_rawEnd = *raw;
    return t;
}

// Takes everything up to the end tag of the element in m_rawEnd, leaving that tag for the next
// call. Without a matching end tag the content runs to the end of the page and keeps its kind; it
// does not become Unfinished.
Token Tokenizer::readRawContent() {
    const std::string_view name = m_rawEnd;
    const TokenKind kind = isEscapable(name) ? TokenKind::Text : TokenKind::RawText;
    m_rawEnd = {};
    std::size_t end = m_page.size();
    if (name != "plaintext") {  // plaintext has no end tag: the rest is its content
        std::size_t j = m_pos;
        while (true) {
            const std::size_t k = m_page.find("</", j);
            if (k == std::string_view::npos)
                break;
            const std::size_t after = k + 2 + name.size();
            // The name must be followed by a blank, "/" or ">", so "</titles>" does not close a
            // title, nor does "</title" at the very end of the page.
            if (after < m_page.size() &&
                ascii::EqualNoCase(m_page.substr(k + 2, name.size()), name) &&
                (isHtmlSpace(m_page[after]) || m_page[after] == '/' || m_page[after] == '>')) {
                end = k;
                break;
            }
            j = k + 2;
        }
    }
    Token t{kind, m_pos, m_page.substr(m_pos, end - m_pos), name};
    m_pos = end;
    return t;
}

std::vector<Token> Tokenize(std::string_view page) {
    std::vector<Token> out;
    Tokenizer tokens(page);
    while (auto t = tokens.next()) out.push_back(*t);
    return out;
}

// Expects the tag with its leading "<" and starts just after the tag name; an empty tag starts at
// 0 and has no attributes.
AttributeReader::AttributeReader(std::string_view tag) : m_tag(tag) {
    m_pos = scanName(tag, tag.empty() ? 0 : 1);
}

std::optional<Attribute> AttributeReader::next() {
    const std::string_view tag = m_tag;
    std::size_t i = m_pos;
    while (i < tag.size() && (isHtmlSpace(tag[i]) || tag[i] == '/')) ++i;
    if (i >= tag.size() || tag[i] == '>') {
        // Parks the position at the end, so further calls keep returning nullopt.
        m_pos = tag.size();
        return std::nullopt;
    }
    const std::size_t nameBegin = i;
    ++i;  // a leading "=" belongs to the name
    while (i < tag.size() && !isHtmlSpace(tag[i]) && tag[i] != '/' && tag[i] != '>' &&
           tag[i] != '=')
        ++i;
    // For a name without a value the offset stays at the end of the name. The assigned flag
    // separates a bare name from one with an empty value, as in a="".
    Attribute a{tag.substr(nameBegin, i - nameBegin), {}, i, 0, false};
    std::size_t j = i;
    while (j < tag.size() && isHtmlSpace(tag[j])) ++j;
    if (j < tag.size() && tag[j] == '=') {
        ++j;
        while (j < tag.size() && isHtmlSpace(tag[j])) ++j;
        if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
            std::size_t close = tag.find(tag[j], j + 1);
            // An unclosed quote gives the value the rest of the tag, where scanTagEnd reports no
            // end. The position then lands one past the size, which the bounds checks of the next
            // call accept.
            if (close == std::string_view::npos)
                close = tag.size();
            a.value = tag.substr(j + 1, close - j - 1);
            a.offset = j + 1;
            a.quote = tag[j];
            i = close + 1;
        } else {
            std::size_t e = j;
            while (e < tag.size() && !isHtmlSpace(tag[e]) && tag[e] != '>') ++e;
            a.value = tag.substr(j, e - j);
            a.offset = j;
            i = e;
        }
        a.assigned = true;
    }
    m_pos = i;
    return a;
}

// The first match wins when a name is repeated. A bare attribute is found as well, with assigned
// false.
std::optional<Attribute> FindAttribute(std::string_view tag, std::string_view name) {
    AttributeReader attributes(tag);
    while (auto a = attributes.next())
        if (ascii::EqualNoCase(a->name, name))
            return a;
    return std::nullopt;
}

// Both quote characters are replaced, so the result fits text and attribute values in either kind
// of quotes. Existing references are escaped again: "&lt;" becomes "&amp;lt;".
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

bool isAlnum(char c) {
    return ascii::IsAlpha(c) || ascii::IsDigit(c);
}

// What bytes 0x80-0x9F are in Windows-1252, which pages that write them as
// numbers meant; 0 where it has no character (the number stays as it is).
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Expects "&#" at the given offset. For "&#x41;" the digits give 4, then 4 * 16 + 1 = 65, and the
// length is 6 with the ";", which is optional.
Reference readNumber(std::string_view text, std::size_t at) {
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    const std::size_t digitsBegin = i;
    char32_t value = 0;
    for (; i < text.size(); ++i) {
        const int d =
            hex ? ascii::HexValue(text[i]) : (ascii::IsDigit(text[i]) ? text[i] - '0' : -1);
        if (d < 0)
            break;
        // Past U+10FFFF the value only has to stay past it.
        value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
    }
    if (i == digitsBegin)
        return {};  // "&#" or "&#x" alone is text
    if (i < text.size() && text[i] == ';')
        ++i;
    Reference r;
    r.length = i - at;
    r.count = 1;
    // Zero, surrogates and numbers past the Unicode range have no character to give, so U+FFFD
    // takes their place and the flag records it.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        value = 0xFFFD;
        r.invalidNumber = true;
    } else if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
        // "&#150;" is 0x96, entry 22 of the table, and becomes U+2013.
        value = kWindows1252[value - 0x80];
    }
    r.codePoints[0] = value;
    return r;
}

Reference readName(std::string_view text, std::size_t at, ReferenceContext context) {
    const auto table = detail::NamedReferences();
    // The longest name in the table has 32 bytes with its ";".
    std::size_t end = at + 1;
    while (end < text.size() && end - at - 1 < 32 && isAlnum(text[end])) ++end;
    if (end < text.size() && text[end] == ';' && end - at - 1 < 32)
        ++end;
    // Tries the longest candidate first and drops a byte at a time. With "not" in the table but
    // not "notit;", "&notit;" in text matches at n = 3, giving length 4 and leaving "it;" as text.
    for (std::size_t n = end - at - 1; n > 0; --n) {
        const std::string_view name = text.substr(at + 1, n);
        // The binary search needs the table sorted by name in plain byte order.
        const auto it = std::lower_bound(
            table.begin(), table.end(), name,
            [](const detail::NamedReference& e, std::string_view k) { return e.name < k; });
        if (it == table.end() || it->name != name)
            continue;
        const std::size_t after = at + 1 + n;
        // Keeps query strings in attributes whole: in "?a=1&copy=2" the name has no ";" and "="
        // follows, so the "&" stays text. No shorter name is tried after that.
        if (context == ReferenceContext::Attribute && name.back() != ';' && after < text.size() &&
            (text[after] == '=' || isAlnum(text[after])))
            return {};
        Reference r;
        r.length = n + 1;
        r.codePoints[0] = it->first;
        r.codePoints[1] = it->second;
        r.count = it->second ? 2 : 1;
        return r;
    }
    return {};
}

}  // namespace

// An empty result, with length 0, means that the "&" is ordinary text; DecodeReferences depends on
// that.
Reference ReadReference(std::string_view text, std::size_t at, ReferenceContext context) {
    if (at + 1 >= text.size() || text[at] != '&')
        return {};
    if (text[at + 1] == '#')
        return readNumber(text, at);
    return readName(text, at, context);
}

void AppendReference(std::string& out, const Reference& reference) {
    for (std::size_t k = 0; k < reference.count; ++k) AppendUtf8(out, reference.codePoints[k]);
}

// Makes a single pass and does not read its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::string DecodeReferences(std::string_view text, ReferenceContext context) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        // With no "&" left, amp is npos and the oversized count is clipped by substr to the rest
        // of the text.
        out.append(text.substr(i, amp - i));
        if (amp == std::string_view::npos)
            break;
        const Reference r = ReadReference(text, amp, context);
        if (r.length == 0) {
            out += '&';
            i = amp + 1;
        } else {
            AppendReference(out, r);
            i = amp + r.length;
        }
    }
    return out;
}

}  // namespace lexaro::html
