#pragma once

// LEXARO_SCREENSHOT=<file>: a picture of a program's main window for the
// eyes of its developers, saved once its page has loaded (or after 20 s,
// when it never does), after which the program quits.

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace lexaro {

// `Window` has a documentComplete() signal.
template <class Window>
void SetUpScreenshotProbe(Window* window) {
    const QString shot = qEnvironmentVariable("LEXARO_SCREENSHOT");
    if (shot.isEmpty())
        return;
    QPointer<Window> target(window);
    auto take = [target, shot] {
        if (target)
            target->grab().save(shot, "PNG");
        QCoreApplication::quit();
    };
    // The page is part of the picture; the pause lets it be drawn.
    QObject::connect(
        window, &Window::documentComplete, window, [take] { QTimer::singleShot(500, take); },
        Qt::SingleShotConnection);
    QTimer::singleShot(20000, window, take);
}

}  // namespace lexaro
