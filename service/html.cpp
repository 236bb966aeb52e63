/*
 * Keeps a page as one string plus compact records of its tokens, so that later steps can rewrite
 * it without parsing again. The constructor runs the tokenizer once, and token() rebuilds each
 * view from the stored offset and size. Names are not stored: a tag's name is cut from its source,
 * a raw element's comes from its index in RawTextElements(). Builder grows a new text and its
 * records side by side, and finish() turns both into a page.
 */
#include "service/html.h"

#include <utility>

namespace lexaro::service {

namespace {

// Stands for "no raw-text element", so index 255 of RawTextElements() must stay unused.
constexpr std::uint8_t kNoElement = 0xFF;

// Compares pointers, not letters: a name matches when its view starts at the table's own string,
// while the same word cut from a page gives kNoElement.
std::uint8_t elementIndex(std::string_view name) {
    const auto names = html::RawTextElements();
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k].data() == name.data())
            return static_cast<std::uint8_t>(k);
    return kNoElement;
}

bool isTag(HtmlTokenKind kind) {
    return kind == HtmlTokenKind::StartTag || kind == HtmlTokenKind::EndTag ||
           kind == HtmlTokenKind::Unfinished;
}

}  // namespace

TokenizedPage::TokenizedPage(std::string page)
    : m_text(std::make_unique<std::string>(std::move(page))) {
    HtmlTokenizer tokens(*m_text);
    while (auto t = tokens.next()) {
        const bool tag = isTag(t->kind);
        // Offsets and sizes are narrowed to 32 bits, so a page must stay below 4 GiB.
        m_tokens.push_back({static_cast<std::uint32_t>(t->offset),
                            static_cast<std::uint32_t>(t->source.size()),
                            static_cast<std::uint32_t>(tag ? t->name.size() : 0), t->kind,
                            tag ? kNoElement : elementIndex(t->name)});
    }
}

HtmlToken TokenizedPage::token(std::size_t i) const {
    const Stored& s = m_tokens[i];
    const std::string_view source = std::string_view(*m_text).substr(s.offset, s.size);
    std::string_view name;
    // The name starts at 2 in "</div>" and at 1 in "<div>"; the size test protects the look at
    // source[1].
    if (s.nameSize > 0)
        name = source.substr(source.size() > 1 && source[1] == '/' ? 2 : 1, s.nameSize);
    else if (s.element != kNoElement)
        name = html::RawTextElements()[s.element];
    return {s.kind, s.offset, source, name};
}

void TokenizedPage::Builder::reserve(std::size_t bytes, std::size_t tokens) {
    m_text->reserve(bytes);
    m_tokens.reserve(tokens);
}

void TokenizedPage::Builder::add(HtmlTokenKind kind, std::string_view source, std::size_t nameSize,
                                 std::uint8_t element) {
    // Replacing a token with empty text therefore removes it, leaving no record of size zero.
    if (source.empty())
        return;
    // Recorded before the append, while the text's size is still the piece's offset: after 10
    // bytes, a piece of 5 gets offset 10.
    m_tokens.push_back({static_cast<std::uint32_t>(m_text->size()),
                        static_cast<std::uint32_t>(source.size()),
                        static_cast<std::uint32_t>(nameSize), kind, element});
    m_text->append(source);
}

void TokenizedPage::Builder::replace(const HtmlToken& t, std::string_view source) {
    if (isTag(t.kind))
        add(t.kind, source, t.name.size(), kNoElement);
    else
        add(t.kind, source, 0, elementIndex(t.name));
}

void TokenizedPage::Builder::insertStartTag(std::string_view source, std::string_view name) {
    add(HtmlTokenKind::StartTag, source, name.size(), kNoElement);
}

TokenizedPage TokenizedPage::Builder::finish() {
    // The exchange leaves the builder with a new empty text, never a null one, so it can be used
    // again.
    return TokenizedPage(std::exchange(m_text, std::make_unique<std::string>()),
                         std::exchange(m_tokens, {}));
}

std::string UnescapeBasicEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        // Without another "&", amp is npos and the huge count makes substr take the rest.
        out.append(text.substr(i, amp - i));
        if (amp == std::string_view::npos)
            break;
        // Only references to printable ASCII, written whole with ";": the
        // address stays ASCII and a bare "&" of a query stays as it is.
        const html::Reference r = html::ReadReference(text, amp, html::ReferenceContext::Attribute);
        // In "a&amp;b" amp is 1 and the length 5, so text[5] is the ";" and reading resumes at 6.
        // The decoded "&" is not read again: "&amp;lt;" gives "&lt;".
        if (r.length > 0 && text[amp + r.length - 1] == ';' && r.count == 1 &&
            r.codePoints[0] >= 0x20 && r.codePoints[0] < 0x7F) {
            out += static_cast<char>(r.codePoints[0]);
            i = amp + r.length;
        } else {
            out += '&';
            i = amp + 1;
        }
    }
    return out;
}

}  // namespace lexaro::service
