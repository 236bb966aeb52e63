#pragma once

// The window shown while the program builds its windows: no border, always on
// top, centred, filled by one 300 x 217 picture.

#include <QWidget>

class QLabel;

namespace lexaro::quorvia {

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);

    // Shows the window and paints it at once, so it is on screen while the
    // other windows are being created (no message loop runs yet).
    void ShowAndPaint();

    QLabel* SplashImage;
};

}  // namespace lexaro::quorvia
