/*
 * Draws the tool bar and menu pictures with QPainter. MakePicture prepares a transparent pixmap,
 * scales the painter so that a 24 by 24 grid fills it, calls the one drawing function for the
 * requested picture and wraps the result in an icon. The drawing functions get only the painter,
 * work in grid units and set the pens and brushes they need. They rely on painting order: a later
 * shape covers an earlier one.
 */
#include "desktop/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lexaro::quorvia {

namespace {

const QColor kOutline(60, 60, 60);

// Drawn on a 24-unit grid and scaled, so both sizes share one drawing.
void drawArrow(QPainter& p, bool right) {
    // Pen widths are scaled too: 1.2 units are 1.2 pixels at size 24 and 0.8 at size 16.
    p.setPen(QPen(QColor(30, 110, 40), 1.2));
    p.setBrush(QColor(70, 170, 80));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    // The points describe the left arrow: tip at (7, 12), head back to x = 12, shaft on to x = 17.
    QPolygonF arrow{{7, 12}, {12, 7}, {12, 10}, {17, 10}, {17, 14}, {12, 14}, {12, 17}};
    if (right) {
        // Mirrors about the middle of the grid, x = 12: the tip moves from 7 to 17 and the tail
        // from 17 to 7.
        for (auto& pt : arrow) pt.setX(24 - pt.x());
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

void drawSave(QPainter& p) {
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(52, 101, 164));
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6, 3.5, 12, 7));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(7, 14, 10, 7));
    // The body's blue again, so the slot looks cut through the grey plate.
    p.setBrush(QColor(52, 101, 164));
    p.drawRect(QRectF(13, 15, 2.5, 4));
}

void drawPrint(QPainter& p) {
    p.setPen(QPen(kOutline, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 3, 10, 8));
    p.setBrush(QColor(150, 150, 150));
    // Painted over the lower end of the first sheet (y 9 to 11), so the paper seems to come from
    // behind the body. The second sheet, drawn afterwards, starts on the body and ends 3 units
    // below it.
    p.drawRoundedRect(QRectF(2.5, 9, 19, 9), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 15, 10, 6));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawLine(QPointF(8.5, 17), QPointF(15.5, 17));
    p.drawLine(QPointF(8.5, 19), QPointF(15.5, 19));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 200, 80));
    p.drawEllipse(QRectF(18, 11, 2, 2));
}

void drawExit(QPainter& p) {
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(170, 120, 70));
    p.drawRect(QRectF(4, 3, 11, 18));
    p.setBrush(QColor(240, 200, 80));
    p.drawEllipse(QRectF(11.5, 11, 2, 2));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    // Starts at x = 13, inside the door that ends at x = 15, so the arrow appears to lead out of
    // it.
    p.drawPolygon(QPolygonF{{13, 10}, {18, 10}, {18, 7}, {23, 12}, {18, 17}, {18, 14}, {13, 14}});
}

void drawConvert(QPainter& p) {
    QFont f;
    f.setBold(true);
    // A pixel size is in grid units here and shrinks with the scale; a point size would also
    // depend on the screen resolution.
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(QPen(QColor(150, 110, 0), 1));
    p.setBrush(QColor(250, 210, 60));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(QColor(200, 200, 210));
    p.setPen(QPen(QColor(110, 110, 120), 1));
    p.drawEllipse(QRectF(9.5, 9.5, 13, 13));
    p.setPen(QColor(120, 80, 0));
    // Text takes its colour from the pen, not the brush. Both signs are drawn after both coins, so
    // the second coin cannot cover the first sign.
    p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QStringLiteral("\u20AC"));
    p.setPen(QColor(60, 60, 70));
    p.drawText(QRectF(9.5, 9.5, 13, 13), Qt::AlignCenter, QStringLiteral("$"));
}

void drawLaunch(QPainter& p) {
    const QPointF hub(12, 12);
    const QPointF spokes[] = {{4, 4}, {20, 4}, {4, 20}, {20, 20}};
    p.setPen(QPen(QColor(90, 90, 90), 1.6));
    // The lines go first, so that the hub and the end circles hide their ends.
    for (const auto& s : spokes) p.drawLine(hub, s);
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(230, 120, 30));
    p.drawEllipse(hub, 5, 5);
    p.setBrush(QColor(60, 130, 200));
    for (const auto& s : spokes) p.drawEllipse(s, 2.8, 2.8);
}

void drawIndex(QPainter& p) {
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(40, 90, 170));
    p.drawRect(QRectF(4, 3, 16, 18));
    p.setBrush(Qt::white);
    // Leaves 2 units of the blue cover visible at the left and at the bottom.
    p.drawRect(QRectF(6, 3, 14, 16));
    p.setPen(QPen(QColor(140, 140, 140), 1));
    // Gives four lines, at y = 7, 9.5, 12 and 14.5.
    for (double y = 7; y <= 15; y += 2.5) p.drawLine(QPointF(9, y), QPointF(18, y));
}

void drawAbout(QPainter& p) {
    p.setPen(QPen(QColor(20, 70, 150), 1));
    p.setBrush(QColor(50, 120, 210));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The letter i is built from a dot and a bar, both centred on x = 12, so it needs no font.
    p.drawEllipse(QRectF(10.5, 5.5, 3, 3));
    p.drawRect(QRectF(10.5, 10, 3, 8));
}

void drawOpen(QPainter& p) {
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(240, 200, 90));
    p.drawPolygon(QPolygonF{{2, 5}, {9, 5}, {11, 7}, {20, 7}, {20, 19}, {2, 19}});
    p.setBrush(QColor(250, 225, 130));
    // The front shares the bottom edge with the back but leans right to x = 23, which makes the
    // folder look open.
    p.drawPolygon(QPolygonF{{5, 10}, {23, 10}, {20, 19}, {2, 19}});
}

void drawTranslate(QPainter& p) {
    p.setPen(QPen(kOutline, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2, 3, 12, 14));
    p.setPen(QPen(QColor(140, 140, 140), 1));
    for (double y = 6; y <= 14; y += 2.5) p.drawLine(QPointF(4, y), QPointF(12, y));
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(60, 130, 200));
    // Covers the lower right corner of the page drawn before it.
    p.drawEllipse(QRectF(10, 9, 12, 12));
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(13, 9.5, 6, 11));
    p.drawLine(QPointF(10.5, 15), QPointF(21.5, 15));
}

}  // namespace

QIcon MakePicture(Picture picture, int size) {
    QPixmap pm(size, size);
    // A new pixmap has undefined contents, so it must be cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The divisor is a double on purpose: in integers 16 / 24 would be 0 and nothing would show.
    p.scale(size / 24.0, size / 24.0);
    // There is no default case: a new Picture value needs its own case here, or its icon stays
    // fully transparent.
    switch (picture) {
        case Picture::Back:
            drawArrow(p, false);
            break;
        case Picture::Forward:
            drawArrow(p, true);
            break;
        case Picture::Save:
            drawSave(p);
            break;
        case Picture::Print:
            drawPrint(p);
            break;
        case Picture::Exit:
            drawExit(p);
            break;
        case Picture::Convert:
            drawConvert(p);
            break;
        case Picture::Launch:
            drawLaunch(p);
            break;
        case Picture::Index:
            drawIndex(p);
            break;
        case Picture::About:
            drawAbout(p);
            break;
        case Picture::Open:
            drawOpen(p);
            break;
        case Picture::Translate:
            drawTranslate(p);
            break;
    }
    // Drawing must be finished before the pixmap is handed to the icon.
    p.end();
    return QIcon(pm);
}

}  // namespace lexaro::quorvia
