// The desktop window's text pane: files opened into it (text, rich text, Word
// documents), and the page shown saved and printed through the window's own
// commands.

#include "widgets/textpane.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "desktop/mainform.h"
#include "platform/clients/officeconvert.h"
#include "tests/support/recordingbrowser.h"
#include "tests/support/windowenvironment.h"
#include "widgets/webenginebrowser.h"

using namespace lexaro::quorvia;

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

namespace {

// The shared original in the test data. Tests copy it into their own folder and open the copy.
fs::path sampleDoc() {
    return fs::path(LEXARO_TEST_DATA) / "textpane" / "sample.doc";
}

// The window under test with a recording browser in place of a web page. The order of the members
// matters: form is destroyed first, while the browser it points to and the environment still
// exist.
class TextPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window gets a plain widget to show and, separately, the recorder to send its
        // commands to, so no web engine is started.
        form = std::make_unique<TMainForm>([this](QWidget* parent) {
            return BrowserPane{new QWidget(parent), &browser};
        });
        // Drops whatever was reported while the window was being built, so that tests count their
        // own reports only.
        env.reports.clear();
    }
    // Opens `file` as if the user picked it in the open dialog.
    void open(const fs::path& file) {
        const QString path = QString::fromStdString(file.string());
        // The path is captured by value because the window keeps the asker after this function has
        // returned.
        form->setFileToOpenAsker([path](QWidget*) { return path; });
        Child<QPushButton>(*form, "OpenBtn")->click();
    }

    WindowEnvironment env;
    RecordingBrowser browser;
    std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(TextPaneTest, PaneStartsEmptyInItsOwnFont) {
    EXPECT_TRUE(Child<QTextEdit>(*form, "Source")->toPlainText().isEmpty());
    // Lines wrap at the width of the pane, which is why it can do without a horizontal scroll bar.
    EXPECT_EQ(Child<QTextEdit>(*form, "Source")->lineWrapMode(), QTextEdit::WidgetWidth);
    EXPECT_EQ(Child<QTextEdit>(*form, "Source")->horizontalScrollBarPolicy(),
              Qt::ScrollBarAlwaysOff);
}

TEST_F(TextPaneTest, TextFileReplacesThePaneAndCancelChangesNothing) {
    Child<QTextEdit>(*form, "Source")->setPlainText(QStringLiteral("old text that must go"));
    // A lone E9 followed by a space is not valid UTF-8, so the reader has to fall back to Latin-1,
    // where it is é. In the pane it is the same letter, C3 A9 in UTF-8.
    writeFile(env.dir() / "note.txt", "first line\nsecond caf\xE9 line\n");  // Latin-1, not UTF-8
    open(env.dir() / "note.txt");
    EXPECT_EQ(Child<QTextEdit>(*form, "Source")->toPlainText(),
              QString::fromUtf8("first line\nsecond caf\xC3\xA9 line\n"));
    EXPECT_TRUE(env.reports.empty());

    // An empty path is how the asker says that the user cancelled; the text loaded before must
    // stay.
    form->setFileToOpenAsker([](QWidget*) { return QString(); });  // cancelled
    Child<QPushButton>(*form, "OpenBtn")->click();
    EXPECT_EQ(Child<QTextEdit>(*form, "Source")->toPlainText(),
              QString::fromUtf8("first line\nsecond caf\xC3\xA9 line\n"));
    // The newline at the end of the file starts a third, empty line.
    EXPECT_EQ(PaneLines(*Child<QTextEdit>(*form, "Source")),
              (std::vector<std::string>{"first line", "second caf\xC3\xA9 line", ""}));
}

// Runs the real dialog, which blocks inside AskFileToOpen. The timer set beforehand fires in the
// dialog's own event loop and plays the user.
TEST(OpenDialog, OffersTextWordAndEveryFileAndPicksFilesWithoutExtension) {
    TempDir dir;
    writeFile(dir / "README", "no extension");
    QStringList filters;
    QStringList visible;
    // Looks at the dialog while it is open, then picks README as a user would by typing it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        dialog->setDirectory(QString::fromStdString(dir.path().string()));
        // The third filter shows all files. README would be hidden by the first two, which ask for
        // .txt and .doc.
        dialog->selectNameFilter(filters.value(2));
        dialog->selectFile(QStringLiteral("README"));
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        // A dialog that refused the name (and its message box) must not hang the test.
        QTimer::singleShot(500, [] {
            // A loop, because closing a message box may leave the dialog beneath it as the next
            // modal window. This inner timer captures nothing, so it does no harm if it fires
            // after the test's variables are gone.
            while (QWidget* w = QApplication::activeModalWidget()) {
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
                else
                    w->close();
                QApplication::processEvents();
            }
        });
    });
    // Returns once the dialog has closed, so filters is filled by then and the references held by
    // the timer stay valid meanwhile.
    const QString chosen = AskFileToOpen(nullptr);
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Text Files (*.txt)"),
                                    QStringLiteral("Word Documents (*.doc)"),
                                    QStringLiteral("All Files (*)")}));
    EXPECT_EQ(chosen.toStdString(), (dir / "README").string());
}

TEST_F(TextPaneTest, RichTextKeepsItsFormatting) {
    // The colour table begins with an empty entry, so \cf1 selects the first real colour, red 200.
    writeFile(env.dir() / "styled.rtf",
              "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red200\\green0\\blue0;}"
              "plain {\\b bold} {\\i\\cf1 red italic}\\par second}");
    open(env.dir() / "styled.rtf");
    EXPECT_EQ(Child<QTextEdit>(*form, "Source")->toPlainText(),
              QStringLiteral("plain bold red italic\nsecond"));
    QTextCursor c(Child<QTextEdit>(*form, "Source")->document());
    // charFormat describes the character before the cursor. "plain " takes 0 to 5 and "bold" 6 to
    // 9, so position 8 looks at character 7.
    c.setPosition(8);  // inside "bold"
    EXPECT_TRUE(c.charFormat().font().bold());
    // "red italic" starts at 11, so position 16 looks at character 15, the first letter of
    // "italic".
    c.setPosition(16);  // inside "red italic"
    EXPECT_TRUE(c.charFormat().font().italic());
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(200, 0, 0));
    c.setPosition(3);
    EXPECT_FALSE(c.charFormat().font().bold());
}

TEST_F(TextPaneTest, WordDocumentsAreImportedWithoutTheirFonts) {
    if (office::FindConverter().empty())
        GTEST_SKIP() << "LibreOffice is not installed";
    // Two spellings, because the ending must be recognised in upper and lower case alike.
    for (const char* name : {"Upper.DOC", "lower.doc"}) {
        // Known old text shows whether the import replaces the pane or adds to it.
        Child<QTextEdit>(*form, "Source")->setPlainText(QStringLiteral("previous"));
        fs::copy_file(sampleDoc(), env.dir() / name, fs::copy_options::overwrite_existing);
        open(env.dir() / name);
        // The message after the assertion is evaluated only on failure, when the list has an
        // entry, so front() is not called on an empty list.
        ASSERT_TRUE(env.reports.empty()) << env.reports.front().text.toStdString();
        const QString text = Child<QTextEdit>(*form, "Source")->toPlainText();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Lexaro test document"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("previous")));
        // Every character in the pane's own font: the document's fonts, sizes and colours are gone.
        const QFont paneFont = Child<QTextEdit>(*form, "Source")->font();
        // Goes through each paragraph and, within it, each run of equally formatted characters; an
        // empty paragraph has no runs.
        for (QTextBlock b = Child<QTextEdit>(*form, "Source")->document()->begin(); b.isValid();
             b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                EXPECT_EQ(f.font().family(), paneFont.family()) << name;
                EXPECT_FALSE(f.font().bold()) << name;
                EXPECT_FALSE(f.font().italic()) << name;
            }
        }
        // The import's temporary file is gone from the program folder.
        EXPECT_FALSE(fs::exists(fs::current_path() / "temp.rtf")) << name;
        EXPECT_FALSE(fs::exists(WorkingFolder() / "temp.rtf")) << name;
    }
}

TEST_F(TextPaneTest, NoConverterShowsTheMessageAndLeavesThePane) {
    Child<QTextEdit>(*form, "Source")->setPlainText(QStringLiteral("kept"));
    fs::copy_file(sampleDoc(), env.dir() / "letter.doc");
    {
        // Both settings hold for this one open call: PATH names a folder that does not exist and
        // LEXARO_SOFFICE is unset, so an installed converter is not found either way.
        ScopedEnv path("PATH", (env.dir() / "no-programs-here").string());
        ScopedEnv soffice("LEXARO_SOFFICE", std::nullopt);
        open(env.dir() / "letter.doc");
    }
    // Exactly one report: a failed import must not be followed by a second message about the same
    // file.
    ASSERT_EQ(env.reports.size(), 1u);
    EXPECT_EQ(env.reports[0].kind, MessageKind::Error);
    EXPECT_EQ(
        env.reports[0].text,
        QStringLiteral("Error importing word document! This option requires MS Word installed."));
    EXPECT_EQ(Child<QTextEdit>(*form, "Source")->toPlainText(), QStringLiteral("kept"));
}

TEST_F(TextPaneTest, UnreadableFileIsReportedAndLeavesThePane) {
    Child<QTextEdit>(*form, "Source")->setPlainText(QStringLiteral("kept"));
    // This file was never written. The message has to name it, and the pane must keep its text
    // because reading fails before anything is replaced.
    open(env.dir() / "vanished.txt");
    ASSERT_EQ(env.reports.size(), 1u);
    EXPECT_TRUE(env.reports[0].text.contains(QStringLiteral("vanished.txt")))
        << env.reports[0].text.toStdString();
    EXPECT_EQ(Child<QTextEdit>(*form, "Source")->toPlainText(), QStringLiteral("kept"));
}

TEST_F(TextPaneTest, SaveSwallowsErrorsAndPrintReportsThem) {
    // No page shown yet: Save As fails inside the browser and nothing is reported.
    browser.calls.clear();
    Child<QToolButton>(*form, "SaveButton")->click();
    EXPECT_EQ(browser.calls, std::vector<std::string>{"DocumentSaveAs"});
    // The menu entry goes the same way as the button and must be just as silent.
    Child<QAction>(*form, "SaveMenu")->trigger();
    EXPECT_TRUE(env.reports.empty());
    Child<QAction>(*form, "PrintMenu")->trigger();
    EXPECT_EQ(browser.calls.back(), "ExecWB 6 1");
    EXPECT_TRUE(env.reports.empty());

    // A print command that fails reaches the error report with its own text.
    browser.execFailure = "The printer is out of paper";
    Child<QAction>(*form, "PrintMenu")->trigger();
    ASSERT_EQ(env.reports.size(), 1u);
    EXPECT_EQ(env.reports[0].kind, MessageKind::Error);
    EXPECT_EQ(env.reports[0].text.toStdString(), "The printer is out of paper");
}

namespace {

// The real browser pane with its dialogs answered by the test: the print
// dialog picks a PDF file, the save dialog a path.
class AnsweringBrowser : public WebEngineBrowser {
public:
    using WebEngineBrowser::WebEngineBrowser;
    QString pdf;
    // Left empty, it stands for a cancelled save dialog.
    QString saveAs;

protected:
    // Fills in the printer it is handed and returns true, as if the user had confirmed the dialog.
    bool choosePrinter(QPrinter& printer) override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    }
    // Ignores the suggested name. The single-file HTML format keeps the page's text readable in
    // the saved file.
    std::optional<SaveAsTarget> chooseSaveAsTarget(const QString&) override {
        if (saveAs.isEmpty())
            return std::nullopt;
        return SaveAsTarget{saveAs, QWebEngineDownloadRequest::SingleHtmlSaveFormat};
    }
};

}  // namespace

TEST(TextPaneWeb, ThePageShownIsPrintedAndSavedThroughTheWindowCommands) {
    WindowEnvironment env;
    TempDir site;
    writeFile(site / "page.html", "<html><body><h1>Eleven silver lanterns</h1></body></html>\n");
    // Set by the factory while the window is constructed. The pane is a child of the window's
    // widget, so the pointer is good as long as form lives.
    AnsweringBrowser* pane = nullptr;
    TMainForm form([&](QWidget* parent) {
        pane = new AnsweringBrowser(parent);
        // The same object serves as the widget shown and as the browser that takes the commands.
        return BrowserPane{pane, pane};
    });
    // Connected before the visit, so that a page that loads quickly is not missed.
    QSignalSpy complete(&form, &TMainForm::documentComplete);
    const std::string url = "file://" + (site / "page.html").string();
    Child<QComboBox>(form, "AddressEdit")->setEditText(QString::fromStdString(url));
    Child<QPushButton>(form, "VisitButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits for the signal with this page's address, since a completion for another page
            // would not mean that this one is ready. Gives up after 30 seconds.
            for (const auto& args : complete)
                if (args.at(0).toString().toStdString() == url)
                    return true;
            return false;
        },
        30000));

    // The answer has to be in place before the command, which asks for the printer while it runs.
    pane->pdf = QString::fromStdString((site / "printed.pdf").string());
    Child<QAction>(form, "PrintMenu")->trigger();
    // Checked without waiting: the print command must not return before the file is written.
    ASSERT_TRUE(fs::exists(site / "printed.pdf"));
    // The dash makes pdftotext write to standard output, where runProcess picks the text up.
    auto text = runProcess({"pdftotext", (site / "printed.pdf").string(), "-"});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    EXPECT_NE(text.output.find("Eleven silver lanterns"), std::string::npos) << text.output;

    pane->saveAs = QString::fromStdString((site / "saved.html").string());
    Child<QToolButton>(form, "SaveButton")->click();
    // Read straight after the click, so saving too has to be finished when the command returns.
    EXPECT_NE(readFile(site / "saved.html").find("Eleven silver lanterns"), std::string::npos);
    EXPECT_TRUE(env.reports.empty());
}
