/*
 * Checks the splash window's geometry, flags and painted pixels, and the JPEG decoding done by
 * DecodeJpeg. The decoder is run on the embedded splash picture and compared pixel by pixel with
 * Qt's own JPEG reader, then given malformed data to check the exception it throws. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <stdexcept>

#include "desktop/jpegimage.h"
#include "desktop/splashform.h"

using namespace lexaro::quorvia;

TEST(Splash, FramelessOnTopCentredAndFilledByItsPicture) {
    TSplashForm splash;
    EXPECT_EQ(splash.size(), QSize(300, 217));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(splash.SplashImage->objectName(), "SplashImage");
    ASSERT_FALSE(splash.SplashImage->pixmap().isNull());
    EXPECT_EQ(splash.SplashImage->pixmap().size(), QSize(300, 217));
    EXPECT_EQ(splash.SplashImage->geometry(), QRect(0, 0, 300, 217));
    splash.ShowAndPaint();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.frameGeometry().center(),
              QGuiApplication::primaryScreen()->geometry().center());
    // What is on screen is the picture.
    const QImage shown = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both images are converted to the same format because QImage's comparison takes the format
    // into account as well as the pixels.
    const QImage picture =
        splash.SplashImage->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, picture);
}

TEST(Jpeg, DecodesLikeAnIndependentDecoder) {
    QFile file(":/splash.jpg");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    const QImage ours = DecodeJpeg(data).convertToFormat(QImage::Format_RGB32);
    QImage theirs;
    // Qt reads JPEG through an image plugin; without it there is no reference, so the test is
    // skipped, not failed.
    if (!theirs.loadFromData(data, "JPEG"))
        GTEST_SKIP() << "no JPEG image plugin to compare with";
    theirs = theirs.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ours.size(), QSize(300, 217));
    ASSERT_EQ(theirs.size(), ours.size());
    // Holds the largest difference in any one colour channel: reds of 120 and 124 give 4 and pass,
    // 120 and 125 fail.
    int worst = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 4) << "rows, colours and orientation agree";
}

TEST(Jpeg, DataThatIsNotAJpegIsAnErrorWithLibjpegsText) {
    struct Row {
        QByteArray data;
        const char* messagePart;
    };
    const Row rows[] = {
        {QByteArray(), "empty"},
        {QByteArray("GIF89a not a jpeg at all"), "Not a JPEG file"},
        {QByteArray("\xFF\xD8\xFF\xDB", 4), ""},
    };
    for (const auto& r : rows) {
        try {
            DecodeJpeg(r.data);
            // Records the failure without throwing, so the remaining rows still run.
            ADD_FAILURE() << "decoded " << r.data.size() << " bytes";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.messagePart), std::string::npos) << e.what();
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix.
            EXPECT_EQ(std::string(e.what()).rfind("JPEG error: ", 0), 0u) << e.what();
        }
    }
}
