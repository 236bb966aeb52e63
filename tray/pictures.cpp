/*
 * Paints small icons from vector shapes. Picture() picks a painting function and hands it to
 * draw(), which runs it on transparent pixmaps at two sizes; ProgramIcon() gathers its sizes
 * through the same draw(). Shapes are painted back to front, so the order of the calls decides
 * what covers what. Nothing is cached: each call paints anew. QPixmap needs a QGuiApplication, so
 * one must exist before either public function is called.
 */
#include "tray/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lexaro::tray {

namespace {

const QColor kOutline(60, 60, 60);

// Each picture is drawn on a 16-unit grid and scaled.
void drawPage(QPainter& p, const QColor& fill) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(fill);
    p.drawPolygon(QPolygonF{{3, 1.5}, {10, 1.5}, {13, 4.5}, {13, 14.5}, {3, 14.5}});
    p.setPen(QPen(QColor(150, 150, 150), 0.8));
    for (double y = 6; y <= 12; y += 2) p.drawLine(QPointF(5, y), QPointF(11, y));
}

void drawFolder(QPainter& p) {
    p.setPen(QPen(QColor(140, 100, 20), 0.8));
    p.setBrush(QColor(240, 200, 90));
    p.drawPolygon(QPolygonF{{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}});
}

void drawSave(QPainter& p) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(52, 101, 164));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 2, 8, 5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(4.5, 9.5, 7, 5));
}

void drawPaste(QPainter& p) {
    p.setPen(QPen(QColor(110, 80, 40), 0.8));
    p.setBrush(QColor(190, 140, 80));
    p.drawRoundedRect(QRectF(2, 2.5, 10, 12), 1, 1);
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(4.5, 1, 5, 3));
    // The sheet comes last: it spans x from 7 to 14.5 and has to cover the board, which ends at
    // 12.
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 7, 7.5, 8));
}

void drawTranslate(QPainter& p) {
    QFont f;
    f.setBold(true);
    // The font size counts in grid units, as the painter is scaled: 8 becomes 16 pixels on a
    // 32-pixel pixmap.
    f.setPixelSize(8);
    p.setFont(f);
    p.setPen(QPen(QColor(30, 80, 150), 0.8));
    p.setBrush(QColor(90, 150, 220));
    p.drawRoundedRect(QRectF(0.5, 0.5, 9, 9), 1.5, 1.5);
    p.setPen(QPen(QColor(30, 120, 40), 0.8));
    p.setBrush(QColor(90, 190, 100));
    p.drawRoundedRect(QRectF(6.5, 6.5, 9, 9), 1.5, 1.5);
    p.setPen(Qt::white);
    p.drawText(QRectF(0.5, 0.5, 9, 9), Qt::AlignCenter, QStringLiteral("A"));
    p.drawText(QRectF(6.5, 6.5, 9, 9), Qt::AlignCenter, QStringLiteral("\u00C9"));
}

void drawExit(QPainter& p) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(170, 120, 70));
    p.drawRect(QRectF(2, 1.5, 7.5, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    p.drawPolygon(
        QPolygonF{{8, 6.5}, {11.5, 6.5}, {11.5, 4}, {15, 8}, {11.5, 12}, {11.5, 9.5}, {8, 9.5}});
}

void drawHub(QPainter& p) {
    p.setPen(QPen(QColor(30, 110, 40), 0.8));
    p.setBrush(QColor(70, 170, 80));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF{{6, 4.5}, {11.5, 8}, {6, 11.5}});
}

void drawShowHide(QPainter& p) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(230, 230, 235));
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(QColor(52, 101, 164));
    p.drawRect(QRectF(1.5, 2.5, 13, 2.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 7, 4, 4.5));
    p.drawRect(QRectF(8.5, 7, 4, 4.5));
}

void drawProgram(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 90, 170));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont f;
    f.setBold(true);
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(Qt::white);
    // The text box starts half a unit above the square, which lifts the letter away from the
    // underline at y = 13.
    p.drawText(QRectF(0.5, 0, 15, 15), Qt::AlignCenter, QStringLiteral("L"));
    p.setPen(QPen(QColor(250, 210, 60), 1.2));
    p.drawLine(QPointF(3.5, 13), QPointF(12.5, 13));
}

QIcon draw(int size, void (*paint)(QPainter&)) {
    QIcon icon;
    // The double size lets the icon stay sharp on high-density screens: size 16 gives pixmaps of
    // 16 and 32, scaled by 1 and 2.
    for (int s : {size, size * 2}) {
        QPixmap pm(s, s);
        // A new QPixmap holds undefined pixels, so it is cleared before painting.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(s / 16.0, s / 16.0);
        paint(p);
        // Painting has to be finished before the icon takes the pixmap.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace

QIcon Picture(Icon icon, int size) {
    switch (icon) {
        case Icon::New:
            // drawPage also takes a fill colour; the lambda, having no captures, still converts to
            // the plain function pointer draw() expects.
            return draw(size, [](QPainter& p) { drawPage(p, Qt::white); });
        case Icon::Open:
            return draw(size, drawFolder);
        case Icon::Save:
            return draw(size, drawSave);
        case Icon::Paste:
            return draw(size, drawPaste);
        case Icon::Translate:
            return draw(size, drawTranslate);
        case Icon::Exit:
        case Icon::ExitButton:
            return draw(size, drawExit);
        case Icon::Dovrel:
            return draw(size, drawHub);
        case Icon::ShowHide:
            return draw(size, drawShowHide);
    }
    return {};
}

QIcon ProgramIcon() {
    QIcon icon;
    // draw() makes two pixmaps a call; pixmap(s, s) takes one of them, so the icon gets one entry
    // for each listed size.
    for (int s : {16, 22, 24, 32, 48}) icon.addPixmap(draw(s, drawProgram).pixmap(s, s));
    return icon;
}

}  // namespace lexaro::tray
