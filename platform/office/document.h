#pragma once

// The office host's document, without any display: its text in Word's form,
// a selection, sections and a read-only flag.
//
// Text is UTF-8. Every paragraph ends with Word's paragraph mark '\r'; a
// section break is the character '\f', which also ends the paragraph before
// it. The text always ends with a paragraph mark. Positions are byte offsets
// into the text.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexaro::office {

inline constexpr char kParagraphMark = '\r';
inline constexpr char kSectionBreak = '\f';

// Raised for a change to a read-only document.
class ReadOnlyError : public std::runtime_error {
public:
    ReadOnlyError() : std::runtime_error("This document is read-only and cannot be changed.") {}
};

class DocumentModel {
public:
    DocumentModel();

    // Text from a file or a paste: "\r\n", "\n" and "\r" become paragraph
    // marks, form feeds become section breaks, and a final paragraph mark is
    // added when missing. The selection moves to the start.
    void setText(std::string_view plain);
    // Text in the document's own form (an editor's contents), kept as given
    // apart from the final paragraph mark. The selection is clamped.
    void setWordText(std::string text);
    const std::string& text() const { return m_text; }
    // The text for a plain file: paragraph marks become '\n', section breaks
    // stay form feeds; setText() reads it back unchanged.
    std::string plainText() const;

    std::size_t selectionStart() const { return m_selStart; }
    std::size_t selectionEnd() const { return m_selEnd; }
    // Orders and clamps the ends; a position inside a UTF-8 sequence moves
    // back to its start.
    void select(std::size_t start, std::size_t end);
    std::string selectedText() const;

    // Sections are numbered from 1.
    int sectionCount() const;
    // [start, end) of a section, including the break or final mark that ends it.
    std::pair<std::size_t, std::size_t> sectionBounds(int index) const;
    // The section's text as Word gives it: its paragraphs with their marks
    // (the break that ends it read as a paragraph mark).
    std::string sectionText(int index) const;
    std::string rangeText(std::size_t start, std::size_t end) const;

    // Replaces the selection with a section break.
    void insertSectionBreak();
    // Replaces [start, end) with `plain` (converted as by setText, without
    // the final mark) and puts the insertion point after it. Throws
    // ReadOnlyError in a read-only document.
    void replace(std::size_t start, std::size_t end, std::string_view plain);

    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool modified() const { return m_modified; }
    void setModified(bool on) { m_modified = on; }

    // Called after every change of text or selection made through the model.
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }

private:
    void changed();
    std::size_t clamp(std::size_t pos) const;
    // Offsets where each section starts, rebuilt after a change of text, so
    // walking all sections stays linear in the text.
    const std::vector<std::size_t>& sectionStarts() const;

    std::string m_text;
    std::size_t m_selStart = 0;
    std::size_t m_selEnd = 0;
    bool m_readOnly = false;
    bool m_modified = false;
    std::function<void()> m_observer;
    mutable std::vector<std::size_t> m_sectionStarts;
};

// Text in the document's form: line ends to paragraph marks, form feeds kept.
std::string ToWordText(std::string_view plain);

}  // namespace lexaro::office
