// Writes the extension's pictures: the language flags exactly as the windows'
// pickers draw them (images/flag<i>.png) and the toolbar icon in the word
// mark's colours (images/icon<size>.png).

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "core/catalogue.h"
#include "widgets/flags.h"

namespace {

QImage Icon(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(82, 91, 116));
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
    // The two flags of the start pair, English over French, in the lower half.
    const QImage from = lexaro::FlagImage(0), to = lexaro::FlagImage(2);
    const double w = size * 0.42, h = w * lexaro::kFlagHeight / lexaro::kFlagWidth;
    p.drawImage(QRectF(size * 0.06, size - h - size * 0.1, w, h), from);
    p.drawImage(QRectF(size - w - size * 0.06, size - h - size * 0.1, w, h), to);
    QFont f(QStringLiteral("Arial Black"));
    f.setPixelSize(qMax(8, int(size * 0.5)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, size, size * 0.58), Qt::AlignCenter, QStringLiteral("L"));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lexaro_exportflags FOLDER\n");
        return 2;
    }
    // Drawing needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (int i = 0; i < lexaro::kLanguageCount; ++i) {
        if (!lexaro::FlagImage(i).save(folder + QStringLiteral("/flag%1.png").arg(i))) {
            std::fprintf(stderr, "cannot write flag %d\n", i);
            return 1;
        }
    }
    for (int size : {16, 32, 48, 128}) {
        if (!Icon(size).save(folder + QStringLiteral("/icon%1.png").arg(size))) {
            std::fprintf(stderr, "cannot write icon %d\n", size);
            return 1;
        }
    }
    return 0;
}
