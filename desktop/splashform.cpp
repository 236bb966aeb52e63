#include "desktop/splashform.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <stdexcept>

#include "desktop/jpegimage.h"

// The picture is compiled in; a static library needs its resources
// registered by hand, outside any namespace.
static void registerSplashResources() {
    Q_INIT_RESOURCE(quorvia);
}

namespace lexaro::quorvia {

namespace {
constexpr int kWidth = 300;
constexpr int kHeight = 217;
}  // namespace

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    registerSplashResources();
    setObjectName(QStringLiteral("SplashForm"));
    setAccessibleName(QStringLiteral("Lexaro Vazu"));
    setFixedSize(kWidth, kHeight);

    QFile file(QStringLiteral(":/splash.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The splash picture is missing");
    SplashImage = new QLabel(this);
    SplashImage->setObjectName(QStringLiteral("SplashImage"));
    SplashImage->setAccessibleName(QStringLiteral("Lexaro Vazu"));
    SplashImage->setGeometry(0, 0, kWidth, kHeight);
    SplashImage->setPixmap(QPixmap::fromImage(DecodeJpeg(file.readAll())));

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(0, 0, kWidth, kHeight);
        r.moveCenter(screen->geometry().center());
        move(r.topLeft());
    }
}

void TSplashForm::ShowAndPaint() {
    show();
    raise();
    // Mapping is asynchronous on most window systems: let the window become
    // exposed (bounded, a start must never hang on it), then paint.
    const QDeadlineTimer deadline(500);
    while (windowHandle() && !windowHandle()->isExposed() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace lexaro::quorvia
