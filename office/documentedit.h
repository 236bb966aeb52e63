#pragma once

// The office host's text area: plain text (rich text is refused) whose blocks are the document's
// paragraphs. A block that starts a new section carries kSectionStart as its
// user state and is drawn with a section-break rule above it, so a section
// break shows as Word shows it, and disappears when the paragraph end before
// it is deleted.

#include <QTextEdit>
#include <string>

namespace lexaro::office {

class TDocumentEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kSectionStart = 1;

    explicit TDocumentEdit(QWidget* parent = nullptr);

    // Shows text in the document's form ('\r' paragraph marks, '\f' section
    // breaks, a final paragraph mark).
    void setWordText(const std::string& text);
    // The contents in the document's form.
    std::string wordText() const;
    // Keeps the room above section starts in step with the blocks' states
    // (after edits that split or join paragraphs).
    void markSections();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lexaro::office
