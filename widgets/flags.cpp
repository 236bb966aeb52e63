/*
 * Paints each flag into a small opaque image with QPainter, using flat rectangles for bands and
 * antialiased shapes for discs, stars and diagonals. drawAll() collects the pictures in catalogue
 * order, and Flags() keeps that list for the life of the process. FlagImage() and FlagsFor() hand
 * out copies from it, which share their pixels until one is changed.
 */
#include "widgets/flags.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <numbers>

#include "core/catalogue.h"

namespace lexaro {

namespace {

const QColor kWhite(255, 255, 255);

QImage blank(const QColor& fill) {
    QImage img(kFlagWidth, kFlagHeight, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// Three equal horizontal bands, top to bottom.
QImage horizontalTricolour(const QColor& a, const QColor& b, const QColor& c) {
    // The first colour fills the whole image and the other two bands are painted over it, at rows
    // 4 to 7 and 8 to 11.
    QImage img = blank(a);
    QPainter p(&img);
    p.fillRect(0, 4, kFlagWidth, 4, b);
    p.fillRect(0, 8, kFlagWidth, 4, c);
    return img;
}

// Three equal vertical bands, left to right.
QImage verticalTricolour(const QColor& a, const QColor& b, const QColor& c) {
    QImage img = blank(a);
    QPainter p(&img);
    p.fillRect(6, 0, 6, kFlagHeight, b);
    p.fillRect(12, 0, 6, kFlagHeight, c);
    return img;
}

// Ten corners alternate between the outer and inner radius, 36 degrees apart. Subtracting a
// quarter turn puts the first one straight up, since y grows downwards: centre (3.5, 3.5) with
// outer 2.8 starts at (3.5, 0.7). The rotation is in radians, clockwise on screen.
QPolygonF star(QPointF centre, double outer, double rotation = 0) {
    QPolygonF poly;
    const double inner = outer * 0.382;
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2) ? inner : outer;
        const double a = rotation - std::numbers::pi / 2 + i * std::numbers::pi / 5;
        poly << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    }
    return poly;
}

QImage unitedKingdom() {
    const QColor blue(1, 33, 105), red(200, 16, 46);
    QImage img = blank(blue);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kWhite, 3));
    p.drawLine(QPointF(0, 0), QPointF(kFlagWidth, kFlagHeight));
    p.drawLine(QPointF(0, kFlagHeight), QPointF(kFlagWidth, 0));
    p.setPen(QPen(red, 1));
    p.drawLine(QPointF(0, 0), QPointF(kFlagWidth, kFlagHeight));
    p.drawLine(QPointF(0, kFlagHeight), QPointF(kFlagWidth, 0));
    // The upright cross is drawn last, over the diagonals, and without antialiasing for hard
    // edges: white columns 7 to 10 under red 8 and 9 leave one white pixel on each side.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(7, 0, 4, kFlagHeight, kWhite);
    p.fillRect(0, 4, kFlagWidth, 4, kWhite);
    p.fillRect(8, 0, 2, kFlagHeight, red);
    p.fillRect(0, 5, kFlagWidth, 2, red);
    return img;
}

QImage spain() {
    const QColor red(198, 11, 30), yellow(255, 196, 0);
    QImage img = blank(red);
    QPainter p(&img);
    p.fillRect(0, 3, kFlagWidth, 6, yellow);
    p.fillRect(4, 4, 3, 4, QColor(173, 21, 25));  // the arms, as a small block
    return img;
}

QImage portugal() {
    const QColor green(0, 102, 0), red(255, 0, 0), yellow(255, 204, 0);
    QImage img = blank(red);
    QPainter p(&img);
    p.fillRect(0, 0, 7, kFlagHeight, green);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(yellow, 1));
    p.setBrush(red);
    p.drawEllipse(QPointF(7, 6), 2.6, 2.6);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawRect(QRectF(6.2, 5, 1.6, 2));
    return img;
}

QImage greece() {
    const QColor blue(13, 94, 175);
    QImage img = blank(kWhite);
    QPainter p(&img);
    // Nine stripes over twelve rows: blue on even stripes.
    for (int s = 0; s < 9; ++s) {
        if (s % 2)
            continue;
        // Adding 4 before dividing by 9 rounds to the nearest row. Stripe 4 runs from 52 / 9 = 5
        // to 64 / 9 = 7, two rows high, while stripe 0 is one row. Each bottom equals the next
        // top, so the stripes leave no gap.
        const int top = (s * kFlagHeight + 4) / 9, bottom = ((s + 1) * kFlagHeight + 4) / 9;
        p.fillRect(0, top, kFlagWidth, bottom - top, blue);
    }
    p.fillRect(0, 0, 7, 7, blue);
    p.fillRect(3, 0, 1, 7, kWhite);
    p.fillRect(0, 3, 7, 1, kWhite);
    return img;
}

QImage china() {
    const QColor red(238, 28, 37), yellow(255, 255, 0);
    QImage img = blank(red);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(yellow);
    p.drawPolygon(star(QPointF(3.5, 3.5), 2.8));
    const QPointF small[] = {{7, 1.2}, {8.4, 2.6}, {8.4, 4.6}, {7, 6}};
    for (const auto& c : small) p.drawPolygon(star(c, 1.0, 0.4));
    return img;
}

QImage japan() {
    QImage img = blank(kWhite);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(188, 0, 45));
    p.drawEllipse(QPointF(9, 6), 3.6, 3.6);
    // The brush is switched off so that the edge rectangle does not cover the disc. An outline
    // reaches one pixel beyond the given width and height, hence the minus one below.
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(200, 200, 200));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawRect(0, 0, kFlagWidth - 1, kFlagHeight - 1);  // white flags need an edge
    return img;
}

QImage southKorea() {
    const QColor red(205, 46, 58), blue(0, 71, 160);
    QImage img = blank(kWhite);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF c(9, 6);
    const double r = 3.2;
    // Taegeuk: red upper half, blue lower half, with the two small swirls.
    QPainterPath upper;
    upper.moveTo(c.x() - r, c.y());
    // Starts at the left end and sweeps clockwise over the top, since Qt counts positive angles
    // anticlockwise.
    upper.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 180, -180);
    upper.closeSubpath();
    p.setBrush(blue);
    p.drawEllipse(c, r, r);
    p.setBrush(red);
    p.drawPath(upper);
    // The red swirl dips below the midline on the left and the blue one rises above it on the
    // right, so both must be painted after the two halves.
    p.drawEllipse(QPointF(c.x() - r / 2, c.y()), r / 2, r / 2);
    p.setBrush(blue);
    p.drawEllipse(QPointF(c.x() + r / 2, c.y()), r / 2, r / 2);
    // Trigrams as short black strokes in the four corners.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::black);
    const QRect bars[] = {{1, 1, 3, 2}, {14, 1, 3, 2}, {1, 9, 3, 2}, {14, 9, 3, 2}};
    for (const auto& b : bars) p.drawRect(b);
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(200, 200, 200));
    p.drawRect(0, 0, kFlagWidth - 1, kFlagHeight - 1);
    return img;
}

// FlagImage() checks only against kLanguageCount before indexing, so the number of pushes here has
// to match it.
std::vector<QImage> drawAll() {
    std::vector<QImage> out;
    out.reserve(kLanguageCount);
    out.push_back(unitedKingdom());
    out.push_back(
        horizontalTricolour(Qt::black, QColor(221, 0, 0), QColor(255, 206, 0)));        // Germany
    out.push_back(verticalTricolour(QColor(0, 35, 149), kWhite, QColor(237, 41, 57)));  // France
    out.push_back(verticalTricolour(QColor(0, 146, 70), kWhite, QColor(206, 43, 55)));  // Italy
    out.push_back(spain());
    out.push_back(portugal());
    out.push_back(
        horizontalTricolour(QColor(174, 28, 40), kWhite, QColor(33, 70, 139)));  // Netherlands
    out.push_back(horizontalTricolour(kWhite, QColor(0, 57, 166), QColor(213, 43, 30)));  // Russia
    out.push_back(greece());
    out.push_back(china());
    out.push_back(out.back());  // traditional Chinese: the same picture
    out.push_back(japan());
    out.push_back(southKorea());
    return out;
}

}  // namespace

const std::vector<QImage>& Flags() {
    static const std::vector<QImage> all = drawAll();
    return all;
}

QImage FlagImage(int index) {
    if (index < 0 || index >= kLanguageCount)
        return {};
    return Flags()[static_cast<std::size_t>(index)];
}

// An index outside the catalogue adds a null image rather than being skipped, so the pictures stay
// aligned with the box's entries.
std::vector<QImage> FlagsFor(std::span<const int> languageIndexes) {
    std::vector<QImage> out;
    out.reserve(languageIndexes.size());
    for (int i : languageIndexes) out.push_back(FlagImage(i));
    return out;
}

}  // namespace lexaro
