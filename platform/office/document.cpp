/*
 * Holds the document as one byte string and converts other line ends to its paragraph marks on the
 * way in. A method that edits puts text, final mark, selection and modified flag in order before
 * it calls changed(), so an observer sees a consistent document. Section offsets are found on
 * demand and cached until that call drops them.
 */
#include "platform/office/document.h"

#include <algorithm>

namespace lexaro::office {

std::string ToWordText(std::string_view plain) {
    std::string out;
    out.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        if (c == '\r') {
            // A "\r\n" pair is one line end, so "a\r\nb" becomes the three bytes "a\rb".
            out.push_back(kParagraphMark);
            if (i + 1 < plain.size() && plain[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out.push_back(kParagraphMark);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

DocumentModel::DocumentModel() : m_text(1, kParagraphMark) {}

void DocumentModel::setText(std::string_view plain) {
    m_text = ToWordText(plain);
    if (m_text.empty() || (m_text.back() != kParagraphMark))
        m_text.push_back(kParagraphMark);
    m_selStart = m_selEnd = 0;
    m_modified = false;
    changed();
}

void DocumentModel::setWordText(std::string text) {
    m_text = std::move(text);
    if (m_text.empty() || m_text.back() != kParagraphMark)
        m_text.push_back(kParagraphMark);
    // The new text may be shorter: a caret at 10 moves to 4 when the text is now "abc\r".
    m_selStart = clamp(m_selStart);
    m_selEnd = clamp(m_selEnd);
    m_modified = true;
    changed();
}

std::string DocumentModel::plainText() const {
    std::string out = m_text;
    std::replace(out.begin(), out.end(), kParagraphMark, '\n');
    return out;
}

std::size_t DocumentModel::clamp(std::size_t pos) const {
    // The text's length is itself a valid position, one past the last byte.
    pos = std::min(pos, m_text.size());
    // Never split a UTF-8 sequence: step back over continuation bytes.
    while (pos > 0 && pos < m_text.size() &&
           (static_cast<unsigned char>(m_text[pos]) & 0xC0) == 0x80)
        --pos;
    return pos;
}

void DocumentModel::select(std::size_t start, std::size_t end) {
    if (start > end)
        std::swap(start, end);
    m_selStart = clamp(start);
    m_selEnd = clamp(end);
    changed();
}

std::string DocumentModel::selectedText() const {
    return m_text.substr(m_selStart, m_selEnd - m_selStart);
}

const std::vector<std::size_t>& DocumentModel::sectionStarts() const {
    // An empty list means stale, since a built one holds at least the 0. The reference returned is
    // good until the next changed().
    if (m_sectionStarts.empty()) {
        m_sectionStarts.push_back(0);
        for (std::size_t i = 0; i < m_text.size(); ++i)
            if (m_text[i] == kSectionBreak)
                m_sectionStarts.push_back(i + 1);
    }
    return m_sectionStarts;
}

int DocumentModel::sectionCount() const {
    // A break at the very end still starts a section: the final mark is in it.
    return static_cast<int>(sectionStarts().size());
}

std::pair<std::size_t, std::size_t> DocumentModel::sectionBounds(int index) const {
    const auto& starts = sectionStarts();
    if (index < 1 || index > static_cast<int>(starts.size()))
        throw std::out_of_range("There is no section " + std::to_string(index) + ".");
    const auto i = static_cast<std::size_t>(index);
    // For "a\fb\r" the starts are 0 and 2, so section 1 is [0, 2) and section 2 is [2, 4).
    return {starts[i - 1], i < starts.size() ? starts[i] : m_text.size()};
}

std::string DocumentModel::sectionText(int index) const {
    const auto [start, end] = sectionBounds(index);
    return rangeText(start, end);
}

std::string DocumentModel::rangeText(std::size_t start, std::size_t end) const {
    start = clamp(start);
    // Reversed ends are not swapped as in select(): 5 and 2 give an empty range at 5.
    end = std::max(start, clamp(end));
    std::string out = m_text.substr(start, end - start);
    std::replace(out.begin(), out.end(), kSectionBreak, kParagraphMark);
    return out;
}

void DocumentModel::insertSectionBreak() {
    if (m_readOnly)
        throw ReadOnlyError();
    m_text.replace(m_selStart, m_selEnd - m_selStart, 1, kSectionBreak);
    m_selStart = m_selEnd = m_selStart + 1;
    // A selection that included the final mark has just removed it.
    if (m_text.back() != kParagraphMark)
        m_text.push_back(kParagraphMark);
    m_modified = true;
    changed();
}

void DocumentModel::replace(std::size_t start, std::size_t end, std::string_view plain) {
    if (m_readOnly)
        throw ReadOnlyError();
    start = clamp(start);
    end = std::max(start, clamp(end));
    const std::string text = ToWordText(plain);
    m_text.replace(start, end - start, text);
    if (m_text.empty() || m_text.back() != kParagraphMark)
        m_text.push_back(kParagraphMark);
    // Uses the converted size, since a "\r\n" in `plain` takes up one byte here.
    m_selStart = m_selEnd = clamp(start + text.size());
    m_modified = true;
    changed();
}

void DocumentModel::changed() {
    // Cleared before the observer runs, as it may ask for sections of the new text.
    m_sectionStarts.clear();
    if (m_observer)
        m_observer();
}

}  // namespace lexaro::office
