#include "platform/office/document.h"

#include <algorithm>

namespace lexaro::office {

std::string ToWordText(std::string_view plain) {
    std::string out;
    out.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        if (c == '\r') {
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

int DocumentModel::sectionCount() const {
    // A break at the very end still starts a section: the final mark is in it.
    return 1 + static_cast<int>(std::count(m_text.begin(), m_text.end(), kSectionBreak));
}

std::pair<std::size_t, std::size_t> DocumentModel::sectionBounds(int index) const {
    if (index < 1 || index > sectionCount())
        throw std::out_of_range("There is no section " + std::to_string(index) + ".");
    std::size_t start = 0;
    for (int i = 1; i < index; ++i) start = m_text.find(kSectionBreak, start) + 1;
    const std::size_t brk = m_text.find(kSectionBreak, start);
    const std::size_t end = brk == std::string::npos ? m_text.size() : brk + 1;
    return {start, end};
}

std::string DocumentModel::sectionText(int index) const {
    const auto [start, end] = sectionBounds(index);
    return rangeText(start, end);
}

std::string DocumentModel::rangeText(std::size_t start, std::size_t end) const {
    start = clamp(start);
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
    m_selStart = m_selEnd = clamp(start + text.size());
    m_modified = true;
    changed();
}

void DocumentModel::changed() {
    if (m_observer)
        m_observer();
}

}  // namespace lexaro::office
