/*
 * Translates between the document's text form and the editor's blocks, and draws the section
 * breaks. A break lives only in the user state of the block after it: setWordText sets that state,
 * wordText turns it back into '\f', markSections makes room above such blocks and paintEvent draws
 * the rule in that room. After an edit that changes blocks, markSections has to run again for the
 * margins to match.
 */
#include "office/documentedit.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

#include "core/qtstring.h"

namespace lexaro::office {

TDocumentEdit::TDocumentEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
}

void TDocumentEdit::setWordText(const std::string& text) {
    // One block per paragraph; the final mark is implied by the last block.
    std::string body = text;
    // Left in, the final mark would show as an extra empty paragraph; wordText adds it back.
    if (!body.empty() && body.back() == '\r')
        body.pop_back();
    QString shown = lexaro::ToQString(body);
    shown.replace(QChar(u'\r'), QChar(u'\n'));
    shown.replace(QChar(u'\f'), QChar(u'\n'));
    setPlainText(shown);
    QTextBlock block = document()->firstBlock();
    // Reads body rather than shown, where both marks have become line feeds. For "a\rb\fc", the
    // '\r' steps to block b and gives it -1, Qt's value for no state; the '\f' steps to c and
    // marks it as a section start.
    for (const char c : body) {
        if (c != '\r' && c != '\f')
            continue;
        block = block.next();
        block.setUserState(c == '\f' ? kSectionStart : -1);
    }
    markSections();
    viewport()->update();
}

void TDocumentEdit::markSections() {
    // Room above each section's first paragraph for the rule; a paragraph
    // split off a section start keeps no room of its own.
    const qreal room = fontMetrics().height();
    QTextCursor c(document());
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        const qreal want = b.userState() == kSectionStart ? room : 0;
        // Setting a format counts as a document change, with layout work and an undo step, so
        // blocks that already have the right margin are left alone.
        if (b.blockFormat().topMargin() == want)
            continue;
        QTextBlockFormat f = b.blockFormat();
        f.setTopMargin(want);
        c.setPosition(b.position());
        c.setBlockFormat(f);
    }
}

// Each block's ending depends on the state of the block after it. The last block has none and ends
// in '\r', so an empty document gives "\r".
std::string TDocumentEdit::wordText() const {
    QByteArray out;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        out += b.text().toUtf8();
        const QTextBlock next = b.next();
        out += (next.isValid() && next.userState() == kSectionStart) ? '\f' : '\r';
    }
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

void TDocumentEdit::paintEvent(QPaintEvent* event) {
    QTextEdit::paintEvent(event);
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DashLine));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    p.setFont(small);
    // Layout rectangles are in document coordinates; subtracting the scroll positions moves them
    // into the viewport.
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        const QRectF r = document()->documentLayout()->blockBoundingRect(b).translated(offset);
        if (r.top() > viewport()->height())
            break;
        if (b.userState() != kSectionStart || r.bottom() < 0)
            continue;
        // The block's rectangle starts below its top margin: the rule sits in it.
        const int y = static_cast<int>(r.top() - b.blockFormat().topMargin() / 2);
        p.drawLine(0, y, viewport()->width(), y);
        const QString label = tr("Section Break");
        // The 8 extra pixels leave 4 on each side of the label. With a label 82 wide in a viewport
        // of 600, the box is 90 wide and starts at 255; filling it first hides the dashes behind
        // the words.
        const int w = p.fontMetrics().horizontalAdvance(label) + 8;
        const QRect box(viewport()->width() / 2 - w / 2, y - p.fontMetrics().height() / 2, w,
                        p.fontMetrics().height());
        p.fillRect(box, palette().color(QPalette::Base));
        p.drawText(box, Qt::AlignCenter, label);
    }
}

}  // namespace lexaro::office
