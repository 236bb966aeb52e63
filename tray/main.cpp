// The tray translator's windows, started by the `pellisk` command (which
// this program replaces in the same process): the main window with its
// notification-area icon, then the "Interface Translator" dialog, then the
// message loop until the main window closes.
//
//   pellisk-window [/hide]
// Environment switch for pictures of the window:
//   LEXARO_SCREENSHOT=<file>  save a picture of the main window once the
//                             blank page has loaded, then quit

#include <QApplication>
#include <QDBusConnection>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/qtstring.h"
#include "tray/apptranslate.h"
#include "tray/hotkeybus.h"
#include "tray/mainform.h"
#include "tray/trayshell.h"
#include "widgets/errorreport.h"
#include "widgets/screenshotprobe.h"
#include "widgets/webengineenv.h"

using namespace lexaro::tray;

int main(int argc, char** argv) {
    lexaro::PrepareWebEngineEnvironment();
    // The program sits in the tray all day and its page pane is small: it
    // draws in software, so no OpenGL driver (tens of MiB resident, loaded
    // by the X platform at start) is ever loaded. The environment may choose
    // otherwise.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(lexaro::ToQString(lexaro::tray::kTitle));
    // The dialog may be the last window shown while the main window sits in
    // the tray: only closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    std::vector<std::string> arguments(argv, argv + argc);
    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TAppTranslate> appTranslate;
    // On the bus before the icon appears: a copy a person can see in the
    // tray already answers the hot key. Calls are handled by the event loop,
    // once the windows exist.
    lexaro::tray::HotKeyReceiver hotKey([&] {
        if (mainForm)
            mainForm->WMHotKey();
    });
    if (!hotKey.exportOn(QDBusConnection::sessionBus()))
        std::fprintf(stderr,
                     "pellisk: the hot-key message is unavailable (no session bus); "
                     "\"pellisk --hotkey\" will not reach this copy\n");
    try {
        mainForm = std::make_unique<TMainForm>(arguments);
        appTranslate = std::make_unique<TAppTranslate>();
        mainForm->setAppTranslate(appTranslate.get());
    } catch (const std::exception& e) {
        lexaro::ReportError(nullptr, e);
        return EXIT_FAILURE;
    }
    QObject::connect(mainForm.get(), &TMainForm::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    bool show = !mainForm->startsHidden();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a notification area a hidden window could never come back.
        std::fprintf(stderr,
                     "pellisk: the notification-area icon is unavailable (no system tray); "
                     "showing the window\n");
        show = true;
    }
    lexaro::SetUpScreenshotProbe(mainForm.get());
    if (show)
        mainForm->show();
    const int rc = app.exec();
    appTranslate.reset();
    mainForm.reset();
    return rc;
}
