#pragma once

// The application's standard error report and message dialogs. Every event
// handler runs inside Guarded(), which catches what the handler raised and
// shows the error's own text; no exception crosses a Qt frame.
//
// Tests install a sink to receive reports instead of modal boxes.

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <string>

class QWidget;

namespace lexaro {

enum class MessageKind { Error, Warning, Information };

struct Report {
    MessageKind kind;
    QString text;
};

// The application's title: the caption of its message boxes. Kept here and
// not as Qt's application display name, which the X11 platform appends to
// every window's caption ("About — Lexaro Vazu").
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Shows one message in the standard message dialog (icon by kind, one OK
// button), or hands it to the installed sink.
void ShowMessage(QWidget* parent, const QString& text, MessageKind kind);
void ShowMessage(QWidget* parent, const std::string& text, MessageKind kind);

// The standard error report: the error's own text in an error box.
void ReportError(QWidget* parent, const std::exception& e);

// Replaces the dialogs (nullptr restores them). Returns the previous sink.
using ReportSink = std::function<void(const Report&)>;
ReportSink SetReportSink(ReportSink sink);

// Runs a handler body; whatever it throws is reported, then the handler ends.
template <class Fn>
void Guarded(QWidget* parent, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        ReportError(parent, e);
    } catch (...) {
        ReportError(parent, std::runtime_error("Unknown error"));
    }
}

// Connects a signal to a window's event handler, which then runs inside
// Guarded() with the window as the report's parent. Signal arguments are
// not passed on: handlers read what they need from their controls.
template <class Sender, class Signal, class Window>
QMetaObject::Connection ConnectGuarded(Sender* sender, Signal signal, Window* window,
                                       void (Window::*handler)()) {
    return QObject::connect(sender, signal, window,
                            [window, handler] { Guarded(window, [&] { (window->*handler)(); }); });
}

}  // namespace lexaro
