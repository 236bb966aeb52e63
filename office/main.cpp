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

int main(int argc, char** argv) {
    // Add-ins may show web pages (the translation dialog does).
    lexaro::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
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
    TOfficeForm form(std::string(appName.constData(), static_cast<std::size_t>(appName.size())));
    form.show();
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        const QByteArray file = files.first().toUtf8();
        lexaro::Guarded(&form, [&] { form.openFile(file.toStdString()); });
    }
    // Add-ins start once the window is up, as Word's do after its start-up.
    QTimer::singleShot(0, &form, [&form] { lexaro::Guarded(&form, [&] { form.startAddins(); }); });
    return app.exec();
}
