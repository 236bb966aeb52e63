/*
 * Moves text between files and a QTextEdit. Loading takes one of two paths: rich text is rebuilt
 * paragraph by paragraph and run by run through a cursor, anything else is set as plain text in
 * the pane's own look. Both leave the cursor at the start. Reading back walks the document's
 * blocks and drops the formatting.
 */
#include "widgets/textpane.h"

#include <QFileDialog>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace lexaro {

namespace {

QTextCharFormat charFormat(const rtf::Format& f, const QFont& base) {
    QTextCharFormat cf;
    QFont font = base;
    // A run that names no font keeps the pane's families.
    if (!f.font.empty())
        font.setFamilies({QString::fromStdString(f.font)});
    // Sizes come in half points, so 21 becomes 10.5 pt.
    font.setPointSizeF(f.halfPoints / 2.0);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    cf.setFont(font);
    // A default colour sets no foreground, so the text follows the pane's palette.
    if (!f.color.isDefault)
        cf.setForeground(QColor(f.color.r, f.color.g, f.color.b));
    return cf;
}

// Repainting stays off while the content is replaced, on every way out.
class UpdatesSuspended {
public:
    // The earlier state is remembered, so a pane whose updates were already off stays that way
    // afterwards.
    explicit UpdatesSuspended(QWidget& w) : m_w(w), m_was(w.updatesEnabled()) {
        m_w.setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { m_w.setUpdatesEnabled(m_was); }

private:
    QWidget& m_w;
    bool m_was;
};

}  // namespace

void LoadIntoPane(QTextEdit& pane, const LoadedText& loaded) {
    UpdatesSuspended suspended(pane);
    if (loaded.kind != LoadedKind::RichText) {
        pane.setPlainText(QString::fromStdString(loaded.text));
        // Everything in the pane's own font, colour and style.
        QTextCursor all(pane.document());
        all.select(QTextCursor::Document);
        QTextCharFormat plain;
        plain.setFont(pane.font());
        plain.setForeground(pane.palette().text());
        all.setCharFormat(plain);
        // A fresh cursor has no selection, so the pane shows the top of the text with nothing
        // marked.
        QTextCursor end(pane.document());
        end.movePosition(QTextCursor::Start);
        pane.setTextCursor(end);
        return;
    }
    pane.clear();
    QTextCursor c(pane.document());
    const QFont base = pane.font();
    bool first = true;
    for (const auto& para : loaded.document.paragraphs) {
        // A cleared document already holds one empty block, which takes the first paragraph; three
        // paragraphs need two insertions.
        if (!first)
            c.insertBlock();
        first = false;
        for (const auto& run : para.runs)
            c.insertText(QString::fromStdString(run.text), charFormat(run.format, base));
    }
    c.movePosition(QTextCursor::Start);
    pane.setTextCursor(c);
}

std::vector<std::string> PaneLines(const QTextEdit& pane) {
    std::vector<std::string> lines;
    const QTextDocument* doc = pane.document();
    // Even an empty document has one block, which would otherwise come back as a single empty
    // line.
    if (doc->isEmpty())
        return lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // Qt stores a line break inside a paragraph as U+2028, so one block can give several
        // lines.
        const QStringList parts = b.text().split(QChar(0x2028));
        for (const QString& p : parts) lines.push_back(p.toStdString());
    }
    return lines;
}

QString AskFileToOpen(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // "*" rather than "*.*": here a name need not hold a dot, and a file
    // without an extension loads as text. No default suffix either: typing
    // "README" must open README, not look for README.txt.
    dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"),
                           QStringLiteral("Word Documents (*.doc)"),
                           QStringLiteral("All Files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace lexaro
