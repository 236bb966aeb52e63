// Draws the splash picture and writes it as a JPEG with libjpeg:
//   quorvia_makesplash <output.jpg> [preview.png]
// Run it when the picture should change and commit desktop/splash.jpg.

#include <jpeglib.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

// The same size as in desktop/splashform.cpp, whose label shows the picture without scaling it;
// change both together.
constexpr int kWidth = 300;
constexpr int kHeight = 217;

QImage render() {
    // Three bytes per pixel in the order red, green, blue, which is the layout writeJpeg passes on
    // unconverted.
    QImage img(kWidth, kHeight, QImage::Format_RGB888);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor(18, 44, 92));
    sky.setColorAt(1, QColor(14, 110, 140));
    p.fillRect(img.rect(), sky);

    // A globe with meridians and parallels, half off the right edge.
    const QPointF c(238, 84);
    // Centred at x = 238, the globe reaches x = 308, so its last 8 pixels are clipped at the
    // picture's edge.
    const double r = 70;
    // The focal point lies up and to the left of the centre, which puts the light on that side.
    // The colours are partly transparent and let the sky through.
    QRadialGradient glow(c, r, QPointF(c.x() - 20, c.y() - 25));
    glow.setColorAt(0, QColor(120, 200, 230, 200));
    glow.setColorAt(1, QColor(40, 110, 170, 120));
    p.setPen(QPen(QColor(190, 230, 245, 170), 1.2));
    p.setBrush(glow);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    // Meridians keep the full height and shrink only in width, to half-widths of 21 and 45.5, so
    // they all meet at the poles.
    for (double k : {0.3, 0.65}) p.drawEllipse(c, r * k, r);
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    for (double k : {-0.5, 0.0, 0.5}) {
        const double y = c.y() + k * r;
        // Half the chord at that height, so the line ends on the circle: for k = 0.5 it is
        // sqrt(4900 - 1225), about 60.6.
        const double half = std::sqrt(r * r - (k * r) * (k * r));
        p.drawLine(QPointF(c.x() - half, y), QPointF(c.x() + half, y));
    }

    // Two speech bubbles: one text becoming another.
    auto bubble = [&](QRectF box, QColor fill, const QString& text) {
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        // The tail hangs from the bottom edge, its tip 8 pixels below the box.
        path.moveTo(box.left() + 10, box.bottom());
        path.lineTo(box.left() + 6, box.bottom() + 8);
        path.lineTo(box.left() + 20, box.bottom());
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // Merges the box and its tail into one shape before filling.
        p.drawPath(path.simplified());
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(20, 40, 70));
        p.drawText(box, Qt::AlignCenter, text);
    };
    bubble(QRectF(22, 26, 60, 26), QColor(250, 250, 250), QStringLiteral("Hello"));
    bubble(QRectF(92, 44, 70, 26), QColor(255, 214, 90), QStringLiteral("Bonjour"));

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    // The shadow is the same text, 2 pixels lower and to the right; it must be drawn before the
    // white title.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QRectF(22, 102, 270, 44), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Lexaro Vazu"));
    p.setPen(Qt::white);
    p.drawText(QRectF(20, 100, 270, 44), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Lexaro Vazu"));

    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(13);
    p.setFont(sub);
    p.setPen(QColor(210, 235, 245));
    p.drawText(QRectF(21, 144, 270, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Web page and text translator"));

    p.setPen(QPen(QColor(255, 214, 90), 2));
    p.drawLine(QPointF(21, 170), QPointF(120, 170));

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(QColor(180, 210, 225));
    p.drawText(QRectF(21, 186, 270, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Thirteen languages \u00B7 Currency converter"));
    return img;
}

// Expects an RGB888 image. False means that the file could not be opened or closed; an error
// inside libjpeg ends the program, because the standard error handler exits.
bool writeJpeg(const QImage& img, const char* path) {
    FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // Must be set before jpeg_create_compress, which can already report errors.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(img.width());
    cinfo.image_height = static_cast<JDIMENSION>(img.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality comes
    // after, or the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg wants a non-const row but only reads it when compressing. jpeg_write_scanlines
        // advances next_scanline, which moves this loop on.
        JSAMPROW row =
            const_cast<JSAMPROW>(img.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Closing flushes the buffered data, so a full disk may show only here.
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output.jpg> [preview.png]\n", argv[0]);
        return 2;
    }
    // Fonts need a GUI application; no display is needed for drawing.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while this object is built, so the variable has to be set before it.
    QGuiApplication app(argc, argv);
    const QImage picture = render();
    if (!writeJpeg(picture, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // The preview is always PNG, whatever its file extension. If it fails, the JPEG is already
    // written and stays.
    if (argc == 3 && !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
