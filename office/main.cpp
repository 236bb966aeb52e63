// lexaro-office: the office stand-in host. Plays Word for add-ins: loads the
// add-ins registered for Word, gives the person a document, and drives the
// add-in protocol from start-up to quit.
//
//   lexaro-office [--application-name NAME] [FILE]

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "office/officeform.h"
#include "widgets/errorreport.h"
#include "widgets/webengineenv.h"

using namespace lexaro::office;

namespace {

// Runs the program with the application object; apart so that everything
// made here is gone before the add-ins' modules are unloaded.
int Run(QApplication& app, const std::shared_ptr<lexaro::com::Loader>& loader) {
    QApplication::setApplicationName(QStringLiteral("lexaro-office"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Office stand-in host that loads add-ins."));
    parser.addHelpOption();
    const QCommandLineOption name(
        {QStringLiteral("n"), QStringLiteral("application-name")},
        QStringLiteral("Application.Name as add-ins read it (default \"Microsoft Word\")."),
        QStringLiteral("name"), QString::fromLatin1(lexaro::office::kDefaultApplicationName));
    parser.addOption(name);
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("Document to open."));
    parser.process(app);

    const QByteArray appName = parser.value(name).toUtf8();
    TOfficeForm form(std::string(appName.constData(), static_cast<std::size_t>(appName.size())),
                     nullptr, loader);
    form.show();
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        const QByteArray file = files.first().toUtf8();
        lexaro::Guarded(&form, [&] { form.openFile(file.toStdString()); });
    }
    // Add-ins start once the window is up, as Word's do after its start-up.
    QTimer::singleShot(0, &form, [&form] { lexaro::Guarded(&form, [&] { form.startAddins(); }); });
    const int rc = app.exec();
    // Windows the add-ins closed with the host's are freed while their
    // module is certainly still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // Add-ins may show web pages (the translation dialog does).
    lexaro::PrepareWebEngineEnvironment();
    // The modules outlive the application object: the browser engine tears
    // down its profiles with it, and those may hold code of an add-in's
    // module (see TOfficeForm).
    const auto loader = std::make_shared<lexaro::com::Loader>();
    QApplication app(argc, argv);
    return Run(app, loader);
}
