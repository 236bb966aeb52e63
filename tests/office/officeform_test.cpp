/*
 * Drives the office window through its own widgets and checks three outcomes: the document model,
 * the lines the test add-in writes to a record file, and the reports caught in place of message
 * boxes. The fixture first registers the add-in and then open() sets its behaviour in the
 * environment, builds the window and starts the add-ins, in that order. From there a test types,
 * clicks or opens files and reads back the document state or record(). Questions the window would
 * put to a person are answered by a subclass, so no dialog blocks a run.
 */
#include "office/officeform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <sstream>

#include "office/commandbarwindow.h"
#include "platform/com/loader.h"
#include "tests/platform/com/testmodule.h"
#include "tests/support/testsupport.h"
#include "widgets/errorreport.h"

using namespace lexaro::office;

using namespace lexaro;

namespace {

// The window with the person's answers given by the test: the questions it
// asked are recorded, and each is answered from the queue.
class AnsweredForm : public TOfficeForm {
public:
    using TOfficeForm::TOfficeForm;
    std::vector<std::string> asked;
    // One standing answer, given again at each question. Discard lets a test close a window it has
    // typed in without setting anything first.
    SaveChoice closeAnswer = SaveChoice::Discard;
    std::filesystem::path textFile;  // empty: the person cancels

protected:
    SaveChoice askSaveChanges() override {
        asked.push_back("save changes?");
        return closeAnswer;
    }
    // Notes just the file name of the suggestion, so the expected strings do not depend on the
    // temporary folder's path.
    std::filesystem::path chooseTextFile(const std::filesystem::path& suggested) override {
        asked.push_back("text file? " + suggested.filename().string());
        return textFile;
    }
};

class OfficeForm : public testing::Test {
protected:
    // The add-in must be registered and listed for loading at startup before open() runs, since
    // startAddins() looks it up there. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(com::LoadedModule::Load(TEST_ADDIN)->registerServer(), S_OK);
        office::WriteAddinEntry(
            {test::kTestAddinProgId, "Test add-in", "Records calls", office::kLoadAtStartup});
        m_oldSink = SetReportSink([this](const Report& r) { reports.push_back(r.text); });
    }
    // The sink's lambda holds this fixture's address, so the old sink has to be back before the
    // members are destroyed. The window goes after this point, with the earlier sink in place.
    void TearDown() override { SetReportSink(m_oldSink); }

    TOfficeForm& open(const char* behaviour, std::string name = "Microsoft Word") {
        // emplace() first destroys the previous value, which ends the old setting, and then makes
        // the new one. It has to happen before startAddins(), as the add-in takes its behaviour
        // from this variable.
        m_behaviour.emplace("LEXARO_TEST_ADDIN", behaviour);
        auto made = std::make_unique<AnsweredForm>(std::move(name));
        // Taken while the pointer still has the derived type, because form holds the base class
        // and hides the recorded questions. It does not own the window and is valid only as long
        // as that window lives.
        answered = made.get();
        form = std::move(made);
        form->show();
        form->startAddins();
        return *form;
    }
    QTextEdit* editor() const { return form->findChild<QTextEdit*>("Document"); }
    QAction* action(const char* name) const { return form->findChild<QAction*>(name); }
    // Reads the whole file anew at each call, so a test sees the calls made since its last look.
    // Take one copy where several lines are compared.
    std::vector<std::string> record() const {
        std::vector<std::string> lines;
        std::istringstream in(test::readFile(recordFile));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Null when the add-in has made no bar, so callers assert on the result before they click.
    QToolButton* addinButton() const {
        TCommandBarWindow* bar = form->commandBarWindow("Test");
        return bar ? bar->findChild<QToolButton*>("Button_Test") : nullptr;
    }

    // The order of these members matters: recordFile needs temp and recordEnv needs recordFile.
    // Destruction runs backwards, so the window goes while the registry, the folder and the
    // variables its add-ins use are still there.
    test::ScopedRegistry registry;
    test::TempDir temp;
    std::filesystem::path recordFile = temp / "record.txt";
    test::ScopedEnv recordEnv{"LEXARO_TEST_RECORD", recordFile.string()};
    std::optional<test::ScopedEnv> m_behaviour;
    std::unique_ptr<TOfficeForm> form;
    AnsweredForm* answered = nullptr;
    std::vector<QString> reports;
    ReportSink m_oldSink;
};

TEST_F(OfficeForm, TypedTextAndSectionBreaksReachTheObjectModel) {
    open("");
    QTest::keyClicks(editor(), "first");
    action("InsertSectionBreak")->trigger();
    QTest::keyClicks(editor(), "second");
    QTest::keyClick(editor(), Qt::Key_Return);
    QTest::keyClicks(editor(), "line");
    const auto& doc = *form->state()->document;
    ASSERT_EQ(doc.sectionCount(), 2);
    EXPECT_EQ(doc.sectionText(1), "first\r");
    // A section break is read as the paragraph end of the section before it, and the last
    // paragraph has its own end. This is why "first" gains "\r" with no Return typed.
    EXPECT_EQ(doc.sectionText(2), "second\rline\r");
    // The caret stands before the closing paragraph end. Counting the break as one character, the
    // text is 5 + 1 + 6 + 1 + 4 + 1 = 18 long, and the caret is at 17.
    EXPECT_EQ(doc.selectionStart(), doc.text().size() - 1);

    // Deleting the paragraph end before a section joins the two sections.
    QTextCursor c = editor()->textCursor();
    // The letters of "first" take 0 to 4 and the break takes 5, so Backspace at 6 removes just the
    // break.
    c.setPosition(6);  // start of "second"
    editor()->setTextCursor(c);
    QTest::keyClick(editor(), Qt::Key_Backspace);
    EXPECT_EQ(doc.sectionCount(), 1);
    EXPECT_EQ(doc.text(), "firstsecond\rline\r");
}

TEST_F(OfficeForm, TheAddinsBarIsAToolWindowWhoseButtonReachesTheAddin) {
    open("bar");
    QToolButton* button = addinButton();
    ASSERT_TRUE(button);
    // The action keeps the "&" that marks the shortcut letter, while the name for assistive tools
    // has to come without it.
    EXPECT_EQ(button->defaultAction()->text(), "&Test");
    EXPECT_EQ(button->accessibleName(), "Test");
    EXPECT_TRUE(form->commandBarWindow("Test")->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(form->commandBarWindow("Test")->isVisible());

    QTest::keyClicks(editor(), "pick this word");
    QTextCursor c = editor()->textCursor();
    // In "pick this word" the characters 5 to 8 are "this"; the first call sets the anchor and the
    // second moves the end to 9. textCursor() returns a copy, so the selection counts only after
    // setTextCursor().
    c.setPosition(5);
    c.setPosition(9, QTextCursor::KeepAnchor);
    editor()->setTextCursor(c);
    button->click();
    EXPECT_EQ(record().back(), "Click tag=Test text=this");

    // The window was typed in, so closing may ask about changes; the default answer Discard lets
    // it go on to the shutdown.
    form->close();  // quit: the add-in removes its bar
    const auto calls = record();
    // Guards the index size() - 2 below. The last two lines are compared, so whatever the add-in
    // recorded earlier does not matter.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "OnBeginShutdown");
    EXPECT_EQ(calls.back(), "OnDisconnection mode=0");
    // close() hides the window but form still owns it, so its bars can be asked for afterwards.
    EXPECT_EQ(form->commandBarWindow("Test"), nullptr);
}

TEST_F(OfficeForm, ABarLeftByAnEarlierRunIsReusedNotDuplicated) {
    open("bar");
    // The host ends without the add-ins' shutdown (as after a crash): the
    // stored bar is what the next run starts with.
    TOfficeForm* first = form.release();
    // The old window stays alive beside the new one. Without its observer it no longer follows
    // changes to its bars.
    first->state()->bars.setObserver({});
    form = std::make_unique<TOfficeForm>();
    form->show();
    // Checked before startAddins(), so the button can only come from what the first run stored.
    ASSERT_TRUE(addinButton());
    // Starts the record afresh, so that index 2 below counts from the start of the second run.
    std::filesystem::remove(recordFile);
    form->startAddins();
    EXPECT_EQ(record()[2], "Button reused");
    EXPECT_EQ(form->state()->bars.bars().size(), 1u);
    // A normal quit removes it for good.
    form->close();
    // This third window starts no add-ins, so a bar seen here would have to come from storage.
    form = std::make_unique<TOfficeForm>();
    EXPECT_EQ(form->commandBarWindow("Test"), nullptr);
    EXPECT_TRUE(form->state()->bars.bars().empty());
    // release() took this window out of form's ownership, so the test has to delete it.
    delete first;
}

TEST_F(OfficeForm, PastesHtmlAsTextIntoTheSelectionUnlessReadOnly) {
    open("bar,paste");
    QTest::keyClicks(editor(), "Say hi now");
    QTextCursor c = editor()->textCursor();
    // "Say hi now" has "hi" at 4 and 5, so the selection from 4 to 6 covers that word and leaves
    // both blanks around it.
    c.setPosition(4);
    c.setPosition(6, QTextCursor::KeepAnchor);
    editor()->setTextCursor(c);
    auto* data = new QMimeData;
    data->setHtml("<p>hello <b>there</b></p>");
    // A different text on purpose: if the plain form were taken, the result would read "Say plain
    // fallback now".
    data->setText("plain fallback");
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);

    addinButton()->click();  // the add-in pastes through Selection.Range.Paste
    EXPECT_EQ(form->state()->document->text(), "Say hello there now\r");
    EXPECT_EQ(editor()->toPlainText(), "Say hello there now");

    action("ToolsReadOnly")->trigger();
    EXPECT_TRUE(editor()->isReadOnly());
    addinButton()->click();
    // An add-in's paste is refused through its return code, which the add-in records. The person's
    // own paste below is refused with a report instead.
    EXPECT_EQ(record().back(), "Paste E_ACCESSDENIED (0x80070005)");
    action("EditPaste")->trigger();
    EXPECT_EQ(form->state()->document->text(), "Say hello there now\r");
    // Exactly one report: the menu command made it, and the add-in's refused click before it made
    // none.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].contains("read-only")) << reports[0].toStdString();
}

TEST_F(OfficeForm, AddinErrorsGoToTheStatusBar) {
    open("fail-connection");
    const QString message = form->statusBar()->currentMessage();
    // The message has to carry the friendly name from the registry entry as well as the failed
    // call, so a person can tell which add-in it was.
    EXPECT_TRUE(message.contains("Test add-in")) << message.toStdString();
    EXPECT_TRUE(message.contains("OnConnection failed: E_FAIL")) << message.toStdString();
    // A failing add-in must not stop the start with a message box.
    EXPECT_TRUE(reports.empty());
}

TEST_F(OfficeForm, ApplicationNameComesFromTheHost) {
    open("", "Microsoft Outlook");
    ASSERT_FALSE(record().empty());
    EXPECT_EQ(record()[0], "OnConnection mode=1 host=Microsoft Outlook addin=LexaroTest.TestAddin");
    EXPECT_TRUE(form->windowTitle().endsWith("Microsoft Outlook"));
}

TEST_F(OfficeForm, TheProgramsSwitchSetsTheApplicationName) {
    // The real program, loading the add-in from the registry at its start.
    test::ChildProcess office(
        {(test::binaryDir() / "lexaro-office").string(), "--application-name", "Microsoft Outlook"},
        {"LEXARO_TEST_ADDIN=", "QT_QPA_PLATFORM=offscreen"});
    // Waits for two lines, but gives up early if the program ends and after 30 seconds at most.
    // The count is asserted afterwards, with the program's log as the explanation.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && office.running() && (record().size() < 2))
        QTest::qWait(50);
    const auto calls = record();
    ASSERT_EQ(calls.size(), 2u) << office.log();
    EXPECT_EQ(calls[0], "OnConnection mode=1 host=Microsoft Outlook addin=LexaroTest.TestAddin");
    EXPECT_EQ(calls[1], "OnStartupComplete");
}

TEST_F(OfficeForm, OpensAndSavesDocuments) {
    open("");
    struct Row {
        const char* file;
        const char* content;
        std::vector<std::string> sections;
    };
    // "one\r\ntwo\fthree\n" becomes two sections: the CR LF turns into one paragraph end, the form
    // feed ends "two" and starts the next section, and the final line end adds no empty paragraph.
    const Row rows[] = {
        {"plain.txt", "one\r\ntwo\fthree\n", {"one\rtwo\r", "three\r"}},
        {"rich.rtf", "{\\rtf1\\ansi {\\b Bold} text\\par next\\par}", {"Bold text\rnext\r"}},
    };
    for (const Row& row : rows) {
        test::writeFile(temp / row.file, row.content);
        form->openFile(temp / row.file);
        const auto& doc = *form->state()->document;
        // Stops on a wrong count, because the loop below uses it to index the expected sections.
        // Sections count from 1 and the vector from 0.
        ASSERT_EQ(doc.sectionCount(), static_cast<int>(row.sections.size())) << row.file;
        for (int i = 1; i <= doc.sectionCount(); ++i)
            EXPECT_EQ(doc.sectionText(i), row.sections[static_cast<std::size_t>(i - 1)])
                << row.file;
    }
    // The loop left the RTF file open, so the text file is opened again before Save.
    form->openFile(temp / "plain.txt");
    action("FileSave")->trigger();
    // Paragraph ends are saved as a bare LF, so the CR LF of the original is not kept, while the
    // section break is written as a form feed.
    EXPECT_EQ(test::readFile(temp / "plain.txt"), "one\ntwo\fthree\n");
    EXPECT_THROW(form->openFile(temp / "missing.txt"), std::exception);
}

// A person's files around the window: imports leave the folder alone, Save
// never writes text over a richer file, closing with changes asks.
TEST_F(OfficeForm, DocumentsArePersonsFilesToKeep) {
    using Choice = TOfficeForm::SaveChoice;
    // A flat OpenDocument file, which the real converter reads.
    const std::string fodt =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
        "<office:body><office:text><text:p>Dear friend</text:p></office:text></office:body>"
        "</office:document>\n";
    const std::string rtf = "{\\rtf1\\ansi {\\b Bold} text\\par}";
    struct Row {
        const char* name;
        const char* file;
        std::string content;
        const char* loaded;           // the document's text once opened
        std::optional<Choice> close;  // closes with this answer, else File > Save
        const char* textFile;         // what the person picks when asked for one
        std::vector<std::string> asked;
        bool closed;
        const char* written;  // the text file's content, nullptr: none written
    };
    const Row rows[] = {
        {"odt: save as text",
         "letter.fodt",
         fodt,
         "Dear friend\r",
         std::nullopt,
         "letter.txt",
         {"text file? letter.txt"},
         false,
         "Dear friend!\n"},
        {"rtf: save as text",
         "rich.rtf",
         rtf,
         "Bold text\r",
         std::nullopt,
         "rich.txt",
         {"text file? rich.txt"},
         false,
         "Bold text!\n"},
        {"rtf: a richer file picked is refused",
         "rich.rtf",
         rtf,
         "Bold text\r",
         std::nullopt,
         "rich.rtf",
         {"text file? rich.txt"},
         false,
         nullptr},
        {"txt: save in place",
         "plain.txt",
         "one\n",
         "one\r",
         std::nullopt,
         "",
         {},
         false,
         "one!\n"},
        {"close: cancel keeps the window",
         "plain.txt",
         "one\n",
         "one\r",
         Choice::Cancel,
         "",
         {"save changes?"},
         false,
         nullptr},
        {"close: discard",
         "plain.txt",
         "one\n",
         "one\r",
         Choice::Discard,
         "",
         {"save changes?"},
         true,
         nullptr},
        {"close: save",
         "plain.txt",
         "one\n",
         "one\r",
         Choice::Save,
         "",
         {"save changes?"},
         true,
         "one!\n"},
        {"close: save of rtf, text file cancelled",
         "rich.rtf",
         rtf,
         "Bold text\r",
         Choice::Save,
         "",
         {"save changes?", "text file? rich.txt"},
         false,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir folder;
        // The person's own file of the name imports once used.
        test::writeFile(folder / "temp.rtf", "mine");
        // The current folder belongs to the whole process. It is changed so that an import using a
        // bare file name would hit the person's temp.rtf, and kept here to be put back after the
        // row.
        const std::filesystem::path old = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        test::writeFile(folder / row.file, row.content);
        // Clears the previous row's calls, so the count of OnBeginShutdown below belongs to this
        // window alone.
        std::filesystem::remove(recordFile);
        open("");
        form->openFile(folder / row.file);
        EXPECT_EQ(form->state()->document->text(), row.loaded);
        EXPECT_EQ(test::readFile(folder / "temp.rtf"), "mine");
        // A change, as a paste by the add-in makes it.
        auto& doc = *form->state()->document;
        // Inserts before the closing paragraph end: "one\r" has 4 characters, so the empty range
        // at 3 gives "one!\r", which is saved as "one!\n".
        doc.replace(doc.text().size() - 1, doc.text().size() - 1, "!");
        // An empty name in the row stands for a cancelled file question, which the window sees as
        // an empty path.
        answered->textFile = *row.textFile ? (folder / row.textFile) : std::filesystem::path();
        if (row.close) {
            answered->closeAnswer = *row.close;
            form->close();
        } else {
            action("FileSave")->trigger();
        }
        // Compares the order too: closing an RTF with Save asks about the changes first and for a
        // text file second.
        EXPECT_EQ(answered->asked, row.asked);
        EXPECT_EQ(form->isVisible(), !row.closed);
        // The add-ins hear of the end only when the window really closes.
        const auto calls = record();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnBeginShutdown"), row.closed ? 1 : 0);
        const bool inPlace = std::string(row.file) == "plain.txt";
        const std::filesystem::path text = inPlace ? folder / row.file : folder / row.textFile;
        if (!inPlace)
            EXPECT_EQ(test::readFile(folder / row.file), row.content);  // never overwritten
        // With an expected content the file must match it; without one a text file must be
        // unchanged and a newly picked name must not exist. A cancelled pick, or the source picked
        // again, needs no more, as the source was compared above.
        if (row.written)
            EXPECT_EQ(test::readFile(text), row.written);
        else if (inPlace)
            EXPECT_EQ(test::readFile(text), row.content);
        else if (*row.textFile && std::string(row.textFile) != row.file)
            EXPECT_FALSE(std::filesystem::exists(text));
        EXPECT_EQ(test::readFile(folder / "temp.rtf"), "mine");
        answered->closeAnswer = Choice::Discard;
        // The window ends before the current folder is put back and this row's folder is deleted.
        form.reset();
        std::filesystem::current_path(old);
    }
}

TEST_F(OfficeForm, EveryControlHasANameAndAnAccessibleName) {
    open("bar");
    std::vector<QWidget*> widgets{editor(), form->statusBar(), form->menuBar(),
                                  form->findChild<QLabel*>("SectionInfo")};
    // An entry without a menu would add a null pointer, which the loop below reports as a failure,
    // just as it does for a control that findChild() does not find.
    for (QAction* a : form->menuBar()->actions()) widgets.push_back(a->menu());
    widgets.push_back(form->findChild<QMenu*>("ToolsAddins"));
    TCommandBarWindow* bar = form->commandBarWindow("Test");
    ASSERT_TRUE(bar);
    widgets.push_back(bar);
    // Tool buttons without a default action stand for no command and are left out.
    for (QToolButton* b : bar->findChildren<QToolButton*>())
        if (b->defaultAction())
            widgets.push_back(b);
    for (QWidget* w : widgets) {
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->objectName().isEmpty()) << w->metaObject()->className();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
    for (QAction* a : form->findChildren<QAction*>()) {
        // Separators have no text, and an entry that opens a menu is left out because it is the
        // menu that carries the name.
        if (!a->text().isEmpty() && !a->menu()) {
            EXPECT_FALSE(a->objectName().isEmpty()) << a->text().toStdString();
        }
    }
}

}  // namespace
