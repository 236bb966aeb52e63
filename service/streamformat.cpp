#include "service/streamformat.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <unordered_map>

#include "platform/text/ascii.h"
#include "service/html.h"

namespace lexaro::service {

namespace {

// Inline elements: no sentence ends at their tags.
constexpr std::string_view kInline[] = {
    "a",    "abbr",   "acronym", "b",   "bdi", "bdo",  "big",  "cite", "code", "data", "del",
    "dfn",  "em",     "font",    "i",   "ins", "kbd",  "mark", "q",    "s",    "samp", "small",
    "span", "strike", "strong",  "sub", "sup", "time", "tt",   "u",    "var",  "wbr",
};

bool isInline(std::string_view name) {
    for (std::string_view n : kInline)
        if (ascii::EqualNoCase(n, name))
            return true;
    return false;
}

bool isReserved(char c) {
    switch (c) {
        case '\\':
        case '[':
        case ']':
        case '^':
        case '$':
        case '/':
        case '@':
        case '<':
        case '>':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

void appendEscaped(std::string& out, std::string_view s) {
    for (char c : s) {
        if (c == '\0')
            continue;
        if (isReserved(c))
            out += '\\';
        out += c;
    }
}

// A reference the stream carries as decoded text: one HTML reads as a
// character. A number HTML reads as U+FFFD stays as written, in a blank,
// which a browser reads the same.
html::Reference textReference(std::string_view text, std::size_t at) {
    html::Reference r = html::ReadReference(text, at);
    if (r.invalidNumber)
        r.length = 0;
    return r;
}

// Every stream ends in an empty blank: a word at the very end of the input
// would otherwise wait in the pipeline for the text after it.
constexpr std::string_view kEnd = "[]";

std::string_view withoutEnd(std::string_view stream) {
    // Text never ends in "[]": the pipeline escapes a bracket it passes on.
    if (stream.size() >= kEnd.size() && stream.substr(stream.size() - kEnd.size()) == kEnd)
        stream.remove_suffix(kEnd.size());
    return stream;
}

bool isBlankChar(char c) {
    return ascii::IsSpace(c);
}

// Builds the stream: text goes out escaped, everything else gathers in a
// pending blank that is written when the next text arrives (or at the end).
class StreamWriter {
public:
    void markup(std::string_view s, bool endsBlock) {
        m_blank.append(s);
        m_break = m_break || endsBlock;
    }
    void text(std::string_view s) {
        if (s.empty())
            return;
        flushBlank();
        appendEscaped(m_out, s);
        m_last = s.back();
    }
    std::string finish() {
        flushBlank();
        m_out += kEnd;
        return std::move(m_out);
    }

private:
    void flushBlank() {
        if (m_blank.empty())
            return;
        // "." ends the sentence; the empty blank after it tells the reader
        // it was added here.
        if (m_break && m_last != 0 && m_last != '.' && m_last != '!' && m_last != '?')
            m_out += ".[]";
        m_out += '[';
        appendEscaped(m_out, m_blank);
        m_out += ']';
        m_blank.clear();
        m_break = false;
    }

    std::string m_out;
    std::string m_blank;
    bool m_break = false;
    char m_last = 0;  // last text character written, 0 before any
};

// Text for the chain: runs of "~" go to blanks, the rest is text.
template <typename Writer>
void writeText(Writer& w, std::string_view s) {
    while (!s.empty()) {
        const std::size_t tilde = s.find('~');
        w.text(s.substr(0, tilde));
        if (tilde == std::string_view::npos)
            return;
        const std::size_t after = std::min(s.find_first_not_of('~', tilde), s.size());
        w.markup(s.substr(tilde, after - tilde), false);
        s.remove_prefix(after);
    }
}

// Calls piece(part, tooLong) for consecutive parts of s: each word longer
// than kMaxWordBytes alone, the text between them together.
template <typename OnPiece>
void cutLongWords(std::string_view s, OnPiece piece) {
    std::size_t from = 0, i = 0;
    while (i < s.size()) {
        if (isBlankChar(s[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && !isBlankChar(s[end])) ++end;
        if (end - i > kMaxWordBytes) {
            piece(s.substr(from, i - from), false);
            piece(s.substr(i, end - i), true);
            from = end;
        }
        i = end;
    }
    piece(s.substr(from), false);
}

// One text node: white space at either end, references this decoder does
// not know and words too long to translate go to blanks as they stand in
// the page; the rest is decoded text.
template <typename Writer>
void writeTextNode(Writer& w, std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && isBlankChar(s[a])) ++a;
    while (b > a && isBlankChar(s[b - 1])) --b;
    w.markup(s.substr(0, a), false);
    cutLongWords(s.substr(a, b - a), [&](std::string_view part, bool tooLong) {
        if (tooLong) {
            w.markup(part, false);
            return;
        }
        std::string text;
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] != '&') {
                text += part[i];
                continue;
            }
            if (const html::Reference r = textReference(part, i); r.length > 0) {
                html::AppendReference(text, r);
                i += r.length - 1;
            } else {
                writeText(w, text);
                text.clear();
                w.markup("&", false);
            }
        }
        writeText(w, text);
    });
    w.markup(s.substr(b), false);
}

}  // namespace

std::string DecodeEntities(std::string_view text, bool nonAsciiOnly) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        out.append(text.substr(i, amp - i));
        if (amp == std::string_view::npos)
            break;
        const html::Reference r = textReference(text, amp);
        // A reference standing for "<" and a mark must not become a "<".
        const bool ascii = r.codePoints[0] < 0x80 || (r.count > 1 && r.codePoints[1] < 0x80);
        if (r.length > 0 && !(nonAsciiOnly && ascii)) {
            html::AppendReference(out, r);
            i = amp + r.length;
        } else {
            out += '&';
            i = amp + 1;
        }
    }
    return out;
}

std::string DecodeNonAsciiTextReferences(std::string_view page) {
    return DecodeNonAsciiTextReferences(TokenizedPage(std::string(page)));
}

std::string DecodeNonAsciiTextReferences(const TokenizedPage& page) {
    std::string out;
    out.reserve(page.text().size());
    page.forEach([&](const HtmlToken& t) {
        if (IsTranslatableText(t))
            out += DecodeEntities(t.source, true);
        else
            out.append(t.source);
    });
    return out;
}

namespace {

// Feeds the pieces of a page to a writer (StreamWriter or BlockWriter).
template <typename Writer>
void deformat(Writer& w, const TokenizedPage& page) {
    page.forEach([&](const HtmlToken& t) {
        if (IsTranslatableText(t)) {
            writeTextNode(w, t.source);
            return;
        }
        switch (t.kind) {
            case HtmlTokenKind::StartTag:
            case HtmlTokenKind::EndTag:
                w.markup(t.source, !isInline(t.name));
                break;
            case HtmlTokenKind::Comment:
                w.markup(t.source, false);
                break;
            default:
                w.markup(t.source, true);
                break;
        }
    });
}

bool endsSentence(char c) {
    return c == '.' || c == '!' || c == '?';
}

// Cuts a page into blocks as StreamWriter would write them: the markup that
// ends a block stays out of the stream, the markup inside one becomes a
// numbered blank.
class BlockWriter {
public:
    void markup(std::string_view s, bool endsBlock) {
        m_blank.append(s);
        m_break = m_break || endsBlock;
    }
    void text(std::string_view s) {
        if (s.empty())
            return;
        if (!m_blank.empty()) {
            if (!m_open) {
                m_before += m_blank;
            } else if (m_break) {
                closeBlock(true);
                m_before = std::move(m_blank);
            } else {
                m_unit += '[';
                m_unit += std::to_string(m_inline.size());
                m_unit += ']';
                m_inline.push_back(std::move(m_blank));
            }
            m_blank.clear();
            m_break = false;
        }
        appendEscaped(m_unit, s);
        m_last = s.back();
        m_open = true;
    }
    SegmentedPage finish() {
        if (m_open) {
            closeBlock(m_break);
            m_page.after = std::move(m_blank);
        } else {
            m_page.after = std::move(m_before) + m_blank;
        }
        return std::move(m_page);
    }

private:
    void closeBlock(bool marked) {
        if (marked && !endsSentence(m_last))
            m_unit += ".[]";
        const auto [it, added] = m_index.emplace(std::move(m_unit), m_page.units.size());
        if (added)
            m_page.units.push_back(it->first);
        m_page.blocks.push_back({std::move(m_before), it->second, std::move(m_inline)});
        m_unit.clear();
        m_before.clear();
        m_inline.clear();
        m_open = false;
    }

    SegmentedPage m_page;
    std::unordered_map<std::string, std::size_t> m_index;  // unit -> its number
    std::string m_before;  // markup before the open block (or before any text)
    std::string m_unit;    // the open block's stream
    std::vector<std::string> m_inline;
    std::string m_blank;  // markup waiting for the next text
    bool m_break = false;
    bool m_open = false;  // a block has text and is not closed yet
    char m_last = 0;
};

}  // namespace

std::string DeformatHtml(std::string_view page) {
    StreamWriter w;
    deformat(w, TokenizedPage(std::string(page)));
    return w.finish();
}

SegmentedPage SegmentHtml(std::string_view page) {
    return SegmentHtml(TokenizedPage(std::string(page)));
}

SegmentedPage SegmentHtml(const TokenizedPage& page) {
    BlockWriter w;
    deformat(w, page);
    return w.finish();
}

namespace {

// Reads a stream: calls text(c) for each text byte and blank(s) for each
// blank's content, both unescaped.
template <typename OnText, typename OnBlank>
void readStream(std::string_view s, OnText text, OnBlank blank) {
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            text(s[i + 1]);
            i += 2;
        } else if (c == '[') {
            std::string content;
            ++i;
            while (i < s.size() && s[i] != ']') {
                if (s[i] == '\\' && i + 1 < s.size())
                    ++i;
                content += s[i++];
            }
            ++i;  // the closing ']'
            blank(content);
        } else if (c == '\0') {
            ++i;
        } else {
            text(c);
            ++i;
        }
    }
}

}  // namespace

namespace {

// Writes a translated stream as page text: text escaped for HTML, an empty
// blank removes the sentence end DeformatHtml added, any other blank goes
// to onBlank.
template <typename OnBlank>
void writeTranslated(std::string& out, std::string_view stream, OnBlank onBlank) {
    std::size_t dotAt = std::string::npos;  // a '.' ending the text written last
    readStream(
        stream,
        [&](char c) {
            dotAt = c == '.' ? out.size() : std::string::npos;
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
                default:
                    out += c;
            }
        },
        [&](const std::string& content) {
            if (content.empty()) {
                if (dotAt != std::string::npos && dotAt + 1 == out.size())
                    out.pop_back();
            } else {
                onBlank(content);
            }
            dotAt = std::string::npos;
        });
}

}  // namespace

std::string ReformatHtml(std::string_view stream) {
    std::string out;
    out.reserve(stream.size());
    writeTranslated(out, withoutEnd(stream), [&](const std::string& content) { out += content; });
    return out;
}

std::string AssembleHtml(const SegmentedPage& page, const std::vector<std::string>& translated) {
    if (translated.size() != page.units.size())
        throw std::runtime_error("translations do not match the units of the page");
    std::size_t size = page.after.size();
    for (const auto& b : page.blocks) size += b.before.size() + translated[b.unit].size();
    std::string out;
    out.reserve(size + size / 8);
    for (const SegmentedPage::Block& b : page.blocks) {
        out += b.before;
        writeTranslated(out, translated[b.unit], [&](const std::string& content) {
            std::size_t k = 0;
            const auto [end, ec] =
                std::from_chars(content.data(), content.data() + content.size(), k);
            if (ec != std::errc() || end != content.data() + content.size() ||
                k >= b.inlineMarkup.size())
                throw std::runtime_error("the translation holds a blank its block never had");
            out += b.inlineMarkup[k];
        });
    }
    out += page.after;
    return out;
}

std::string DeformatText(std::string_view text) {
    StreamWriter w;
    cutLongWords(text, [&](std::string_view part, bool tooLong) {
        if (tooLong)
            w.markup(part, false);
        else
            writeText(w, part);
    });
    return w.finish();
}

std::string ReformatText(std::string_view stream) {
    std::string out;
    out.reserve(stream.size());
    readStream(
        withoutEnd(stream), [&](char c) { out += c; },
        [&](const std::string& content) { out += content; });
    return out;
}

}  // namespace lexaro::service
