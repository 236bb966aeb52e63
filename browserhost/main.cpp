// lexaro-browser: the browser stand-in that loads desk bands.
//
//   lexaro-browser [--toolbar CAPTION]... [ADDRESS]
//
// --toolbar shows, at start, the registered toolbar of that caption (the
// "&" may be left out: "Lexaro" finds "&Lexaro").

#include <QApplication>
#include <QCommandLineParser>

#include "browserhost/bandhost.h"
#include "browserhost/browserwindow.h"
#include "widgets/errorreport.h"
#include "widgets/webengineenv.h"

using namespace lexaro::browserhost;

// Brings up one browser window, then applies the command line to it. The window is shown first,
// each requested caption is then matched against the registered bands, and the address, if given,
// is opened last. Showing a band and opening the address both run inside Guarded, and the event
// loop starts after all of this.
int main(int argc, char** argv) {
    lexaro::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    lexaro::SetApplicationTitle(QString::fromLatin1(kBrowserTitle));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Browser that shows Lexaro's toolbar band"));
    parser.addHelpOption();
    QCommandLineOption toolbar(QStringLiteral("toolbar"),
                               QStringLiteral("Show the registered toolbar of that caption."),
                               QStringLiteral("caption"));
    parser.addOption(toolbar);
    parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("Page to open."));
    // Ends the process itself for --help or an unknown option, so no window is created then.
    parser.process(app);

    // On the heap because WA_DeleteOnClose makes Qt delete the window when it closes.
    auto* window = new TBrowserWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    for (const QString& wanted : parser.values(toolbar)) {
        bool found = false;
        for (const auto& entry : lexaro::browserhost::ListToolbarBands()) {
            QString caption = QString::fromStdString(entry.caption);
            // Both sides lose their ampersands and case is ignored, so "lexaro" finds "&Lexaro".
            // The loop goes on after a match, so entries that share a caption are all tried.
            if (caption.remove(QLatin1Char('&'))
                    .compare(QString(wanted).remove(QLatin1Char('&')), Qt::CaseInsensitive) == 0) {
                lexaro::Guarded(window, [&] { window->showBand(entry.clsid); });
                // Records that the caption matched, whatever came of showBand.
                found = true;
            }
        }
        if (!found)
            lexaro::ShowMessage(
                window, QStringLiteral("No toolbar named \"%1\" is registered.").arg(wanted),
                lexaro::MessageKind::Warning);
    }
    if (!parser.positionalArguments().isEmpty())
        lexaro::Guarded(window,
                        [&] { window->openAddress(parser.positionalArguments().constFirst()); });
    return app.exec();
}
