#include "service/html.h"

#include "platform/text/ascii.h"

namespace lexaro::service {

namespace {

// HTML's white space: ASCII blanks without the vertical tab.
bool isHtmlSpace(char c) {
    return ascii::IsSpace(c) && c != '\v';
}

// Elements whose content the browser reads without looking for tags. Title
// content is text all the same and gets translated; the others are code,
// style or the user's own input and stay as they are.
struct RawElement {
    std::string_view name;
    bool translatable;
};
constexpr RawElement kRawElements[] = {
    {"script", false},   {"style", false},     {"textarea", false},
    {"xmp", false},      {"iframe", false},    {"noembed", false},
    {"noframes", false}, {"plaintext", false}, {"title", true},
};

// End of a tag whose name ends at i: the offset after its ">", or npos when
// the page ends first. Quotes count only where an attribute value begins.
std::size_t scanTagEnd(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const char c = s[i];
        if (c == '>')
            return i + 1;
        if (c == '=') {
            std::size_t j = i + 1;
            while (j < s.size() && isHtmlSpace(s[j])) ++j;
            if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
                const std::size_t close = s.find(s[j], j + 1);
                if (close == std::string_view::npos)
                    return std::string_view::npos;
                i = close + 1;
            } else {
                i = j;
            }
            continue;
        }
        ++i;
    }
    return std::string_view::npos;
}

std::size_t scanName(std::string_view s, std::size_t i) {
    while (i < s.size() && !isHtmlSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    return i;
}

bool startsMarkup(std::string_view s, std::size_t i) {
    if (i + 1 >= s.size() || s[i] != '<')
        return false;
    const char c = s[i + 1];
    if (ascii::IsAlpha(c) || c == '!' || c == '?')
        return true;
    return c == '/' && i + 2 < s.size();
}

}  // namespace

std::optional<HtmlToken> HtmlTokenizer::next() {
    while (m_pos < m_page.size()) {
        if (!m_rawEnd.empty()) {
            HtmlToken t = readRawContent();
            if (!t.source.empty())
                return t;
            continue;
        }
        if (startsMarkup(m_page, m_pos))
            return readMarkup();
        return readText();
    }
    return std::nullopt;
}

HtmlToken HtmlTokenizer::readText() {
    std::size_t j = m_pos;
    std::size_t end = m_page.size();
    while (true) {
        const std::size_t k = m_page.find('<', j);
        if (k == std::string_view::npos)
            break;
        if (k > m_pos && startsMarkup(m_page, k)) {
            end = k;
            break;
        }
        j = k + 1;
    }
    HtmlToken t{HtmlTokenKind::Text, m_page.substr(m_pos, end - m_pos), {}};
    m_pos = end;
    return t;
}

HtmlToken HtmlTokenizer::readMarkup() {
    const std::string_view s = m_page;
    const std::size_t begin = m_pos;
    auto finish = [&](HtmlTokenKind kind, std::size_t end, std::string_view name = {}) {
        if (end == std::string_view::npos) {
            kind = HtmlTokenKind::Unfinished;
            end = s.size();
        }
        m_pos = end;
        return HtmlToken{kind, s.substr(begin, end - begin), name};
    };
    auto through = [&](char c, std::size_t from) {
        const std::size_t k = s.find(c, from);
        return k == std::string_view::npos ? k : k + 1;
    };

    const char c = s[begin + 1];
    if (c == '!') {
        if (s.substr(begin, 4) == "<!--") {
            const std::size_t b = begin + 4;
            if (s.substr(b, 1) == ">")
                return finish(HtmlTokenKind::Comment, b + 1);
            if (s.substr(b, 2) == "->")
                return finish(HtmlTokenKind::Comment, b + 2);
            std::size_t k = b;
            while ((k = s.find("--", k)) != std::string_view::npos) {
                if (s.substr(k + 2, 1) == ">")
                    return finish(HtmlTokenKind::Comment, k + 3);
                if (s.substr(k + 2, 2) == "!>")
                    return finish(HtmlTokenKind::Comment, k + 4);
                ++k;
            }
            return finish(HtmlTokenKind::Comment, std::string_view::npos);
        }
        if (s.substr(begin, 9) == "<![CDATA[") {
            const std::size_t k = s.find("]]>", begin + 9);
            return finish(HtmlTokenKind::Doctype, k == std::string_view::npos ? k : k + 3);
        }
        return finish(HtmlTokenKind::Doctype, through('>', begin + 2));
    }
    if (c == '?')
        return finish(HtmlTokenKind::Comment, through('>', begin + 2));
    if (c == '/') {
        if (ascii::IsAlpha(s[begin + 2])) {
            const std::size_t nameEnd = scanName(s, begin + 2);
            return finish(HtmlTokenKind::EndTag, scanTagEnd(s, nameEnd),
                          s.substr(begin + 2, nameEnd - begin - 2));
        }
        // "</>" and "</ ..." are dropped or read as comments by browsers.
        return finish(HtmlTokenKind::Comment, through('>', begin + 2));
    }

    const std::size_t nameEnd = scanName(s, begin + 1);
    const std::string_view name = s.substr(begin + 1, nameEnd - begin - 1);
    HtmlToken t = finish(HtmlTokenKind::StartTag, scanTagEnd(s, nameEnd), name);
    if (t.kind == HtmlTokenKind::StartTag) {
        for (const auto& raw : kRawElements) {
            if (ascii::EqualNoCase(name, raw.name)) {
                m_rawEnd = raw.name;
                m_rawIsText = raw.translatable;
                break;
            }
        }
    }
    return t;
}

HtmlToken HtmlTokenizer::readRawContent() {
    const std::string_view name = m_rawEnd;
    const HtmlTokenKind kind = m_rawIsText ? HtmlTokenKind::Text : HtmlTokenKind::RawText;
    m_rawEnd = {};
    std::size_t end = m_page.size();
    if (name != "plaintext") {  // plaintext has no end tag: the rest is its content
        std::size_t j = m_pos;
        while (true) {
            const std::size_t k = m_page.find("</", j);
            if (k == std::string_view::npos)
                break;
            const std::size_t after = k + 2 + name.size();
            if (after < m_page.size() &&
                ascii::EqualNoCase(m_page.substr(k + 2, name.size()), name) &&
                (isHtmlSpace(m_page[after]) || m_page[after] == '/' || m_page[after] == '>')) {
                end = k;
                break;
            }
            j = k + 2;
        }
    }
    HtmlToken t{kind, m_page.substr(m_pos, end - m_pos), {}};
    m_pos = end;
    return t;
}

std::optional<AttributeSpan> FindAttribute(std::string_view tag, std::string_view name) {
    std::size_t i = tag.empty() ? 0 : 1;
    i = scanName(tag, i);
    while (i < tag.size()) {
        while (i < tag.size() && (isHtmlSpace(tag[i]) || tag[i] == '/')) ++i;
        if (i >= tag.size() || tag[i] == '>')
            break;
        const std::size_t nameBegin = i;
        ++i;  // a leading "=" belongs to the name
        while (i < tag.size() && !isHtmlSpace(tag[i]) && tag[i] != '/' && tag[i] != '>' &&
               tag[i] != '=')
            ++i;
        const std::string_view attrName = tag.substr(nameBegin, i - nameBegin);
        std::size_t j = i;
        while (j < tag.size() && isHtmlSpace(tag[j])) ++j;
        AttributeSpan span{{}, i, 0, false};
        if (j < tag.size() && tag[j] == '=') {
            ++j;
            while (j < tag.size() && isHtmlSpace(tag[j])) ++j;
            if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
                std::size_t close = tag.find(tag[j], j + 1);
                if (close == std::string_view::npos)
                    close = tag.size();
                span = {tag.substr(j + 1, close - j - 1), j + 1, tag[j], true};
                i = close + 1;
            } else {
                std::size_t e = j;
                while (e < tag.size() && !isHtmlSpace(tag[e]) && tag[e] != '>') ++e;
                span = {tag.substr(j, e - j), j, 0, true};
                i = e;
            }
        }
        if (ascii::EqualNoCase(attrName, name))
            return span;
    }
    return std::nullopt;
}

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

std::string UnescapeBasicEntities(std::string_view text) {
    static constexpr struct {
        std::string_view entity;
        char c;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        bool done = false;
        for (const auto& n : kNamed) {
            if (text.substr(i, n.entity.size()) == n.entity) {
                out += n.c;
                i += n.entity.size();
                done = true;
                break;
            }
        }
        if (!done && text.substr(i, 2) == "&#") {
            // Numeric references to printable ASCII only; at most 7 digits read.
            std::size_t j = i + 2;
            const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
            if (hex)
                ++j;
            unsigned value = 0;
            std::size_t digits = 0;
            while (j < text.size() && digits < 7) {
                const char d = text[j];
                int v = -1;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                if (v < 0)
                    break;
                value = value * (hex ? 16 : 10) + static_cast<unsigned>(v);
                ++j;
                ++digits;
            }
            if (digits > 0 && j < text.size() && text[j] == ';' && value >= 0x20 && value < 0x7F) {
                out += static_cast<char>(value);
                i = j + 1;
                done = true;
            }
        }
        if (!done)
            out += text[i++];
    }
    return out;
}

}  // namespace lexaro::service
