/*
 * Turns X11 property events for one window into a Qt signal. The constructor looks up the
 * property's atom and installs this object as an application-wide native event filter; the filter
 * compares atom and window id, then queues frameKnown. A zero atom means no filter was installed,
 * so the destructor has none to remove.
 */
#include "tray/frameextents.h"

#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>

namespace lexaro::tray {

FrameExtentsWatch::FrameExtentsWatch(QWidget* window) : QObject(window), m_window(window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    static constexpr char kName[] = "_NET_FRAME_EXTENTS";
    xcb_connection_t* c = x11->connection();
    // The 0 lets the server create the atom when no client has used the name yet.
    const auto cookie = xcb_intern_atom(c, 0, sizeof kName - 1, kName);
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
        m_atom = reply->atom;
        std::free(reply);
    }
    if (m_atom != 0)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameExtentsWatch::~FrameExtentsWatch() {
    if (m_atom != 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool FrameExtentsWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client; without the mask those would not match.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    // The window may have been made anew (a change of its flags does that).
    if (notify->atom == m_atom && notify->state == XCB_PROPERTY_NEW_VALUE &&
        m_window->internalWinId() == static_cast<WId>(notify->window))
        QMetaObject::invokeMethod(this, &FrameExtentsWatch::frameKnown, Qt::QueuedConnection);
    return false;
}

}  // namespace lexaro::tray
