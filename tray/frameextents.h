#pragma once

// When a window manager has framed a window: on X11 it publishes the
// frame's size in the window's _NET_FRAME_EXTENTS property only after the
// window is mapped, so a placement made before then has no frame in it.
// Elsewhere (no X11, no window manager) the signal never comes.

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

namespace lexaro::tray {

class FrameExtentsWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches the top-level `window`, whose child it becomes.
    explicit FrameExtentsWatch(QWidget* window);
    ~FrameExtentsWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // The frame was published or changed. Queued: Qt has read the same
    // event by then, so the window's frame margins are current.
    void frameKnown();

private:
    QWidget* m_window;
    unsigned m_atom = 0;
};

}  // namespace lexaro::tray
