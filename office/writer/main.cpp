// lexaro-writer: the bridge that presents LibreOffice Writer to add-ins as
// Word. It runs beside Writer (started by the Writer extension when Writer
// shows its first window, or by hand), loads the add-ins registered for Word
// through the runtime, and ends when Writer ends.
//
//   lexaro-writer [--office SOCKET]
//
// SOCKET is the one the Writer extension listens on in $XDG_RUNTIME_DIR
// (the extension names it when it starts the bridge); by hand, the one of
// the office running is found there.

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

#include "office/writer/writerhost.h"
#include "widgets/errorreport.h"
#include "widgets/webengineenv.h"

namespace {

std::string Utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// Runs the bridge with the application object; apart so that everything
// made here is gone before the add-ins' modules are unloaded.
int Run(QApplication& app, const std::shared_ptr<lexaro::com::Loader>& loader) {
    QApplication::setApplicationName(QStringLiteral("lexaro-writer"));
    // Add-in dialogs come and go; the bridge lives as long as Writer.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Presents LibreOffice Writer to Lexaro's Word add-ins."));
    parser.addHelpOption();
    const QCommandLineOption officeOption(
        QStringLiteral("office"),
        QStringLiteral("The Writer extension's socket (default: the running office's)."),
        QStringLiteral("socket"));
    const QCommandLineOption helperOption(
        QStringLiteral("helper"), QStringLiteral("The UNO helper script."), QStringLiteral("file"),
        QApplication::applicationDirPath() + QStringLiteral("/lexaro-writer-uno.py"));
    parser.addOption(officeOption);
    parser.addOption(helperOption);
    parser.process(app);

    lexaro::writer::WriterHostOptions options;
    options.office = Utf8(parser.value(officeOption));
    options.helper = Utf8(parser.value(helperOption));
    options.loader = loader;

    std::unique_ptr<lexaro::writer::WriterHost> host;
    try {
        host = std::make_unique<lexaro::writer::WriterHost>(std::move(options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lexaro-writer: %s\n", e.what());
        return 1;
    }
    QObject::connect(host.get(), &lexaro::writer::WriterHost::writerGone, &app, [&] {
        host->shutdown();
        QApplication::quit();
    });
    QTimer::singleShot(0, host.get(),
                       [&] { lexaro::Guarded(nullptr, [&] { host->startAddins(); }); });
    const int rc = app.exec();
    host->shutdown();
    // Dialogs still open end with the bridge, freed while their module is
    // certainly still there.
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // The add-ins' dialogs show web pages: the engine needs the same
    // preparation as in the suite's other programs (run as root, without a
    // display).
    lexaro::PrepareWebEngineEnvironment();
    // The modules outlive the application object: the browser engine tears
    // down its profiles with it, and those may hold code of an add-in's module.
    const auto loader = std::make_shared<lexaro::com::Loader>();
    QApplication app(argc, argv);
    return Run(app, loader);
}
