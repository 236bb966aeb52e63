// Pellisk, the tray translator: the main window with its notification-area
// icon, then the "Interface Translator" dialog, then the message loop until
// the main window closes.
//
//   pellisk [/hide]    start (hidden in the notification area with /hide)
//   pellisk --hotkey   send the hot-key message to every running copy
//
// Environment switch for pictures of the window:
//   LEXARO_SCREENSHOT=<file>  save a picture of the main window once the
//                             blank page has loaded, then quit

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tray/apptranslate.h"
#include "tray/hotkeybus.h"
#include "tray/mainform.h"
#include "tray/trayshell.h"
#include "widgets/errorreport.h"
#include "widgets/webengineenv.h"

namespace {

int sendHotKey(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "pellisk: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 2;
    }
    const lexaro::tray::SendResult sent = lexaro::tray::SendHotKeyToAll(bus);
    if (sent.reached == 0) {
        std::fprintf(stderr, "pellisk: no running copy of Lexaro answered\n");
        return 1;
    }
    return 0;
}

void setUpScreenshot(TMainForm* form) {
    const QString shot = qEnvironmentVariable("LEXARO_SCREENSHOT");
    if (shot.isEmpty())
        return;
    QPointer<TMainForm> target(form);
    auto take = [target, shot] {
        if (target)
            target->grab().save(shot, "PNG");
        QCoreApplication::quit();
    };
    QObject::connect(
        form, &TMainForm::documentComplete, form, [take] { QTimer::singleShot(500, take); },
        Qt::SingleShotConnection);
    QTimer::singleShot(20000, form, take);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--hotkey")
        return sendHotKey(argc, argv);

    lexaro::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromUtf8(lexaro::tray::kTitle.data()));
    // The dialog may be the last window shown while the main window sits in
    // the tray: only closing the main window ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    std::vector<std::string> arguments(argv, argv + argc);
    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TAppTranslate> appTranslate;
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

    lexaro::tray::HotKeyReceiver hotKey([&] { mainForm->WMHotKey(); });
    if (!hotKey.exportOn(QDBusConnection::sessionBus()))
        std::fprintf(stderr,
                     "pellisk: the hot-key message is unavailable (no session bus); "
                     "\"pellisk --hotkey\" will not reach this copy\n");

    bool show = !mainForm->startsHidden();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a notification area a hidden window could never come back.
        std::fprintf(stderr,
                     "pellisk: the notification-area icon is unavailable (no system tray); "
                     "showing the window\n");
        show = true;
    }
    setUpScreenshot(mainForm.get());
    if (show)
        mainForm->show();
    const int rc = app.exec();
    appTranslate.reset();
    mainForm.reset();
    return rc;
}
