#pragma once

// A label that is a link for everybody: clicked with the mouse, reached with
// Tab and followed with Enter or Space, and shown on the accessibility bus as
// a link named by its caption with a press action, so that screen readers and
// other assistive tools can follow it too.

#include <QLabel>

namespace lexaro {

class HyperLink : public QLabel {
    Q_OBJECT
public:
    explicit HyperLink(const QString& caption, QWidget* parent = nullptr);

signals:
    // The link was followed (mouse, keyboard or assistive tool).
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lexaro
