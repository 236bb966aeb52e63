// Brevant inside the office host, end to end: registered with lexaro-regsvr
// and enabled in the host's add-in list, loaded by lexaro-office (its
// window in this process, and the program itself as a child), publishing to
// a real FTP server on 127.0.0.1 whose folder the local service serves, and
// returning the translated page into the host's document.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>

#include "office/commandbarwindow.h"
#include "office/officeform.h"
#include "platform/office/commandbarstore.h"
#include "tests/support/publishpeers.h"
#include "tests/support/testsupport.h"
#include "tests/support/windowenvironment.h"

using namespace lexaro::office;

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

namespace {

// Whether the module is mapped into this process.
bool ModuleMapped() {
    // Reads the process's own memory map from Linux's /proc, so it sees the module whoever loaded
    // it and for as long as anything keeps it mapped.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libBrevant.so") != std::string::npos)
            return true;
    return false;
}

// Gives one visible dialog or null. A closed dialog that still awaits deletion is hidden and does
// not count.
QWidget* OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TranslateForm" && w->isVisible())
            return w;
    return nullptr;
}

std::vector<QWidget*> OpenDialogs() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TranslateForm" && w->isVisible())
            out.push_back(w);
    return out;
}

QString StatusOf(QWidget* dialog) {
    return Child<QLabel>(*dialog, "StatusText")->text();
}

// The add-in writes its page where the host runs: here, a test's own folder.
class CurrentFolder {
public:
    // The working directory belongs to the whole process. m_old is initialised before this body
    // runs, so it holds the folder to go back to.
    explicit CurrentFolder(const fs::path& folder) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(m_old); }

private:
    fs::path m_old = fs::current_path();
};

class Office : public testing::Test {
protected:
    // The servers are started once and shared by the tests of this suite; SetUp points each test's
    // own configuration at them.
    static void SetUpTestSuite() {
        peers = new PublishPeers;
        ASSERT_TRUE(peers->ready()) << peers->logs();
    }
    static void TearDownTestSuite() {
        delete peers;
        peers = nullptr;
    }

    // Both steps must come before start(), which loads the add-ins that are registered by then.
    void SetUp() override {
        peers->configure(env.dir() / "lexaro.conf");
        ASSERT_EQ(RegisterOfficeAddIn(BREVANT_MODULE, "Brevant.TestIt", "Lexaro"), "");
    }
    // Closing a dialog leaves its deletion to a posted event, and no event loop runs here, so the
    // deferred deletes are sent by hand before the host window goes.
    void TearDown() override {
        for (QWidget* d : OpenDialogs()) d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        form.reset();
    }

    TOfficeForm& start() {
        form = std::make_unique<TOfficeForm>();
        form->show();
        form->startAddins();
        return *form;
    }
    // Null when the bar or its button does not exist. clickLexaro() uses the result unchecked, so
    // it needs a started host with the bar in place.
    QToolButton* lexaroButton() const {
        TCommandBarWindow* bar = form->commandBarWindow("Lexaro");
        return bar ? bar->findChild<QToolButton*>("Button_Lexaro") : nullptr;
    }
    // The positions count bytes of the UTF-8 text, not characters.
    void setDocument(const std::string& text, std::size_t selStart, std::size_t selEnd) {
        auto& doc = *form->state()->document;
        doc.setText(text);
        doc.select(selStart, selEnd);
    }
    // Clicks the add-in's button; the dialog it opens.
    QWidget* clickLexaro() {
        // Earlier dialogs may still be open, so the new one is found as the window that was not
        // there before the click.
        const auto before = OpenDialogs();
        lexaroButton()->click();
        for (QWidget* d : OpenDialogs())
            if (std::find(before.begin(), before.end(), d) == before.end())
                return d;
        ADD_FAILURE() << "no dialog opened";
        // ASSERT macros need a void function, so this one records the failure and throws;
        // googletest then ends the test.
        throw std::runtime_error("no dialog");
    }
    // Translate in the dialog and wait until the translated page is shown.
    void translate(QWidget* dialog) {
        auto* view = qobject_cast<QWebEngineView*>(Child<QWidget>(*dialog, "IE"));
        ASSERT_TRUE(view);
        Child<QToolButton>(*dialog, "TranslateButton")->click();
        const QString prefix = QString::fromStdString(peers->serviceUrl());
        // Both conditions are needed. The status already reads "Ready..." when a dialog opens, so
        // alone it would pass before anything was translated, and the address alone does not show
        // that the dialog has finished. The wait keeps events running, for a minute at most.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view->url().toString().startsWith(prefix) && StatusOf(dialog) == "Ready...";
            },
            60000))
            << StatusOf(dialog).toStdString() << " " << view->url().toString().toStdString()
            << peers->logs();
    }

    static PublishPeers* peers;

    // Declaration order matters: folder needs env's directory. On destruction the form goes first,
    // then the old working directory comes back, and env goes last.
    WindowEnvironment env;
    CurrentFolder folder{env.dir().path()};
    std::unique_ptr<TOfficeForm> form;
};

PublishPeers* Office::peers = nullptr;

TEST_F(Office, StartAddsTheBarQuitRemovesItTheNextStartAddsItAgain) {
    // The runs cannot be swapped. The first expects the module to be unmapped at its end, which
    // cannot hold once a dialog has been used in this process, so this test must not follow one
    // that opened a dialog in the same process.
    for (int run = 0; run < 2; ++run) {
        start();
        const auto bar = form->state()->bars.find("Lexaro");
        ASSERT_TRUE(bar) << run << " " << form->statusBar()->currentMessage().toStdString();
        EXPECT_EQ(bar->position, 4);
        ASSERT_EQ(bar->controls.size(), 1u);
        EXPECT_EQ(bar->controls[0]->tag, "Lexaro");
        EXPECT_EQ(bar->controls[0]->caption, "&Lexaro");
        EXPECT_EQ(bar->controls[0]->style, 2);
        EXPECT_TRUE(bar->controls[0]->visible);
        ASSERT_TRUE(lexaroButton());
        EXPECT_TRUE(form->commandBarWindow("Lexaro")->isVisible());
        EXPECT_TRUE(ModuleMapped());
        // The second run opens and closes a dialog: its page's profile stays
        // with the browser engine until the application ends, and keeps the
        // module (whose code it may call) until then.
        const bool dialogUsed = run == 1;
        if (dialogUsed) {
            setDocument("text", 0, 4);
            clickLexaro()->close();
            // Without this the closed dialog would still exist when the host quits.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(OpenDialogs().empty());
        }

        form->close();  // quit
        EXPECT_TRUE(form->state()->bars.bars().empty());
        // Reads the stored bars anew: the bar must be gone from what the next start will load, not
        // just from the running host.
        office::CommandBarSet stored;
        office::LoadCommandBars(stored);
        EXPECT_FALSE(stored.find("Lexaro")) << run;
        form.reset();
        // Without a dialog: released and unloaded, nothing of the module is
        // left in the process.
        EXPECT_EQ(ModuleMapped(), dialogUsed) << run;
    }
}

TEST_F(Office, ClicksTakeTheSelectionOrTheWholeDocumentIntoNewDialogs) {
    start();
    // "Hello " takes 6 bytes, "brave " another 6 and the five Greek letters two bytes each, so the
    // selection runs from 6 to 6 + 6 + 10 = 22.
    setDocument("Hello brave \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 world", 6, 22);
    QWidget* first = clickLexaro();
    EXPECT_EQ(Child<QTextEdit>(*first, "Source")->toPlainText(),
              QString::fromUtf8("brave \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1"));
    // Three sections and no selection.
    setDocument("one\ftwo\fthree", 0, 0);
    QWidget* second = clickLexaro();
    EXPECT_NE(first, second);
    // With an empty selection the whole document is taken; the section breaks and the closing
    // paragraph mark show up as line breaks in the box.
    EXPECT_EQ(Child<QTextEdit>(*second, "Source")->toPlainText(), "one\ntwo\nthree\n");
    EXPECT_EQ(OpenDialogs().size(), 2u);
    EXPECT_EQ(second->size(), QSize(432, 273));
    EXPECT_TRUE(second->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(env.reports.empty());
    // A dialog keeps the module loaded after the host has let the add-in go.
    form->close();
    form.reset();
    EXPECT_TRUE(ModuleMapped());
    auto* status = Child<QLabel>(*second, "StatusText");
    // Two reasons to refuse apply now: nothing was translated and the host has gone. The text
    // shows that the check for a page comes first.
    Child<QToolButton>(*second, "ReturnButton")->click();
    EXPECT_EQ(status->text(), "There is no translation to return yet.");
}

TEST_F(Office, TranslateAndReturnReplaceTheSelectionOrInsertAtTheCaret) {
    start();
    setDocument("Hello brave world", 6, 11);
    QWidget* dialog = clickLexaro();
    // A QPointer turns null when its object is destroyed, so it can be tested after dialog itself
    // has become dangling.
    QPointer<QWidget> watch(dialog);
    // A failed ASSERT inside translate() leaves only that helper; this wrapper makes it end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(translate(dialog));
    Child<QToolButton>(*dialog, "ReturnButton")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());  // closed and freed
    const std::string text = form->state()->document->text();
    EXPECT_EQ(text.rfind("Hello ", 0), 0u) << text;
    // The pasted page may hold more than the translated words, so the test looks for them inside
    // the text and checks the untouched ends separately. The tail " world\r" is 7 characters long.
    EXPECT_NE(text.find("[en_fr] brave"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 7), " world\r") << text;

    // Nothing selected: the page goes in at the insertion point.
    setDocument("AB", 1, 1);
    dialog = clickLexaro();
    // With nothing selected the dialog opened with the whole document; this replaces it with text
    // that cannot be confused with "AB".
    Child<QTextEdit>(*dialog, "Source")->setPlainText("caret");
    ASSERT_NO_FATAL_FAILURE(translate(dialog));
    // Puts the caret between A and B right before the return, which works on the selection as it
    // is at that moment.
    form->state()->document->select(1, 1);
    Child<QToolButton>(*dialog, "ReturnButton")->click();
    const std::string inserted = form->state()->document->text();
    EXPECT_EQ(inserted.rfind("A", 0), 0u) << inserted;
    EXPECT_NE(inserted.find("[en_fr] caret"), std::string::npos) << inserted;
    EXPECT_EQ(inserted.substr(inserted.size() - 2), "B\r") << inserted;
    EXPECT_TRUE(env.reports.empty());
}

TEST_F(Office, ReturnInAReadOnlyDocumentLeavesDialogAndDocumentAlone) {
    start();
    setDocument("Keep this text", 5, 9);
    QWidget* dialog = clickLexaro();
    ASSERT_NO_FATAL_FAILURE(translate(dialog));
    // The document is locked after the translation, so the refusal can only hit the return itself.
    form->findChild<QAction*>("ToolsReadOnly")->trigger();
    Child<QToolButton>(*dialog, "ReturnButton")->click();
    // Carries out any pending deletion first, so that a dialog closed by mistake would not still
    // be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenDialog(), dialog);
    EXPECT_EQ(form->state()->document->text(), "Keep this text\r");
    // A failed return has an empty status text, and the dialog keeps the one it was showing.
    EXPECT_EQ(StatusOf(dialog), "Ready...");
    EXPECT_TRUE(env.reports.empty());
}

TEST_F(Office, FrenchStatusTexts) {
    env.setInterfaceLanguage(1);
    start();
    setDocument("Bonjour", 0, 7);
    QWidget* dialog = clickLexaro();
    EXPECT_EQ(Child<QToolButton>(*dialog, "TranslateButton")->text(), "Traduire");
    EXPECT_EQ(Child<QToolButton>(*dialog, "ReturnButton")->text(), "Copier");
    // The first status is the English one even with French captions; the French text appears after
    // a translation. That is why this test waits by itself: translate() waits for "Ready..." and
    // would not see it.
    EXPECT_EQ(StatusOf(dialog), "Ready...");
    auto* view = qobject_cast<QWebEngineView*>(Child<QWidget>(*dialog, "IE"));
    Child<QToolButton>(*dialog, "TranslateButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return view->url().toString().startsWith(QString::fromStdString(peers->serviceUrl())) &&
                   StatusOf(dialog) == QString::fromUtf8("Pr\xC3\xAAt...");
        },
        60000))
        << StatusOf(dialog).toStdString();
}

TEST_F(Office, ABarLeftByAnAbnormalEndIsReusedWithItsButtonUntouched) {
    {
        // The program itself; killed, so its add-ins never hear of the end.
        ChildProcess office({(binaryDir() / "lexaro-office").string()},
                            {"QT_QPA_PLATFORM=offscreen"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool stored = false;
        // Ends when the button is stored, the program stops or the minute is over. Every pass
        // loads into a fresh set, because another process is writing the store.
        while (!stored && office.running() && std::chrono::steady_clock::now() < deadline) {
            office::CommandBarSet bars;
            office::LoadCommandBars(bars);
            const auto bar = bars.find("Lexaro");
            // The bar may be stored before its button, so finding the bar is not enough.
            stored = bar && bar->controls.size() == 1;
            QTest::qWait(50);
        }
        ASSERT_TRUE(stored) << office.log();
    }
    // What the person did to the button in the meantime stays.
    {
        office::CommandBarSet bars;
        office::LoadCommandBars(bars);
        auto bar = bars.find("Lexaro");
        ASSERT_TRUE(bar);
        // All three values differ from what the add-in gives a new button ("&Lexaro", 2, visible),
        // so a button set up again would show.
        bar->controls[0]->caption = "Translate";
        bar->controls[0]->style = 3;
        bar->controls[0]->visible = false;
        office::SaveCommandBars(bars);
    }
    start();
    // One bar with one button: the start must find the stored ones and not add a second set.
    ASSERT_EQ(form->state()->bars.bars().size(), 1u);
    const auto bar = form->state()->bars.find("Lexaro");
    ASSERT_EQ(bar->controls.size(), 1u);
    EXPECT_EQ(bar->controls[0]->caption, "Translate");
    EXPECT_EQ(bar->controls[0]->style, 3);
    EXPECT_FALSE(bar->controls[0]->visible);
    // Its clicks reach the add-in.
    setDocument("reused", 0, 6);
    // The button is hidden, so the click goes in through the host's state and not through a
    // window's tool button.
    office::ClickButton(form->state(), bar, bar->controls[0]);
    ASSERT_TRUE(OpenDialog());
    EXPECT_EQ(Child<QTextEdit>(*OpenDialog(), "Source")->toPlainText(), "reused");
}

}  // namespace
