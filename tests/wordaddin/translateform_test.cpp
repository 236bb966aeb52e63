// The translation dialog with a recording browser: its layout and texts,
// the boxes and the pairs they enable, Translate through a real FTP server
// on 127.0.0.1, and Return into the office host's document.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>

#include "platform/office/hostapp.h"
#include "tests/support/ftppeer.h"
#include "tests/support/recordingbrowser.h"
#include "tests/support/windowenvironment.h"
#include "wordaddin/testit.h"
#include "wordaddin/translateunit.h"

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

namespace {

// The dialog writes its page where the host runs: here, a test's own folder.
class CurrentFolder {
public:
    // m_old has a default member initializer, which runs before this body, so it already holds the
    // previous folder when the working directory changes.
    explicit CurrentFolder(const fs::path& folder) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(m_old); }

private:
    // Read at construction. The destructor goes back to this path, so objects of this class must
    // be destroyed in the reverse order of their creation.
    fs::path m_old = fs::current_path();
};

// Counts the entries directly inside `folder` whose names start with "translate_". rfind with
// position 0 can match only at the start of the name, and each comparison adds 0 or 1. Subfolders
// are not searched.
int LocalPages(const fs::path& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string().rfind("translate_", 0) == 0;
    return n;
}

// Fixture for the dialog tests. A test first sets the language, the upload settings or Word as it
// needs them, then calls open(), acts through child() and pick(), and reads the results from
// `browser`, `env.reports`, `state` and the form's status text.
class Dialog : public testing::Test {
protected:
    // The form goes first, because it works with `browser`, `word` and `state`, which belong to
    // the fixture. The office state exists only in tests that called handOverWord(), hence the
    // check before its connections are closed.
    void TearDown() override {
        // A form that already closed and freed itself has set the QPointer to null, and deleting
        // null does nothing, so this line serves both outcomes.
        delete form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        brevant::WordApp.reset();
        word.reset();
        if (state)
            state->closeConnections();
    }
    // Builds and shows the form with a plain QWidget where the page would be, and with the
    // fixture's recording browser behind it. No web engine is involved, and a test can inspect or
    // fire browser events through `browser`.
    TTranslateForm& open() {
        form = new TTranslateForm([this](QWidget* parent) {
            auto* pane = new QWidget(parent);
            return BrowserPane{pane, &browser};
        });
        form->show();
        return *form;
    }
    // Dereferences `form`, so it may be called only after open() and before the form has closed
    // and freed itself.
    template <class T>
    T* child(const char* name) const {
        return Child<T>(*form, name);
    }
    // A pick by the person: the box changes and says it was activated.
    void pick(const char* box, int item) {
        // QComboBox emits activated() only for a choice made by the user, not for
        // setCurrentIndex(). The signal is therefore emitted by hand; without it the form's
        // handler would not run.
        auto* b = child<QComboBox>(box);
        b->setCurrentIndex(item);
        emit b->activated(item);
    }
    // Word as the add-in hands it over.
    void handOverWord(const std::string& text, std::size_t selStart, std::size_t selEnd) {
        // The selection is given as start and end offsets with the end excluded: in "Say hi now",
        // 4 and 6 select "hi".
        state = std::make_shared<office::OfficeState>();
        state->document = std::make_shared<office::DocumentModel>();
        state->document->setText(text);
        state->document->select(selStart, selEnd);
        // Pasting takes its text from this function, so the result does not depend on what the
        // system clipboard holds or on what the recording browser copies.
        state->clipboardText = [] { return std::string("Bonjour"); };
        word = std::make_shared<brevant::TWordApplication>();
        word->ConnectTo(com::ComPtr<com::IDispatch>(office::MakeApplication(state)).get());
        // The fixture's `word` is what keeps the object alive. The AddInGone row relies on this:
        // resetting `word` alone has to make the add-in's Word unavailable to the dialog.
        brevant::WordApp = word;
    }
    // The password is a parameter of its own so that a test can pass one that the server refuses
    // while host, port and user name stay right.
    void writeUploadSettings(const FtpPeer& ftp, const std::string& password) {
        const UploadSettings u = ftp.settings();
        env.writeSettings("[Service]\nTranslationServiceUrl=" + kServiceUrl +
                          "\n[Upload]\nHost=127.0.0.1\nPort=" + std::to_string(u.Port) +
                          "\nUsername=lexaro\nPassword=" + password +
                          "\nPublicBaseUrl=http://127.0.0.1:1/pages/\n");
        // The file holds a password. fs::permissions replaces the whole mode by default, which
        // leaves it readable and writable by the owner alone.
        fs::permissions(env.dir() / "lexaro.conf", fs::perms::owner_read | fs::perms::owner_write);
    }

    // The order of these members matters: `folder` is initialized from env.dir(), so `env` must be
    // declared before it. Destruction runs the other way round, so the working directory is
    // restored before `env` goes.
    WindowEnvironment env;
    CurrentFolder folder{env.dir().path()};
    RecordingBrowser browser;
    // Not an owner. It turns null when the form is deleted, which is how the tests see that the
    // dialog has been freed.
    QPointer<TTranslateForm> form;
    std::shared_ptr<office::OfficeState> state;
    std::shared_ptr<brevant::TWordApplication> word;
};

TEST_F(Dialog, IsLaidOutAsDesigned) {
    open();
    EXPECT_EQ(form->size(), QSize(432, 273));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());  // not resizable
    EXPECT_EQ(form->windowTitle(), "Lexaro");
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(form->isModal());
    EXPECT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));
    struct Row {
        const char* name;
        QRect geometry;  // relative to the control's parent
    };
    // Source, CoolBar1, IE and Status fill the form from top to bottom without a gap: 80 + 42 +
    // 132 + 19 = 273, the form's height. A change to one height therefore moves the rows below it.
    const Row rows[] = {
        {"Source", {0, 0, 432, 80}},   {"CoolBar1", {0, 80, 432, 42}},
        {"FromBox", {12, 8, 132, 20}}, {"labelTo", {150, 10, 14, 15}},
        {"ToBox", {170, 8, 132, 20}},  {"IE", {0, 122, 432, 132}},
        {"Status", {0, 254, 432, 19}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(child<QWidget>(row.name)->geometry(), row.geometry) << row.name;
    EXPECT_EQ(child<QWidget>("TranslatePanel")->size(), QSize(309, 36));
    EXPECT_EQ(child<QWidget>("ToolButton2")->width(), 8);
    EXPECT_GE(child<QWidget>("ToolBar")->height(), 38);
    for (const char* name : {"TranslateButton", "ReturnButton"}) {
        auto* b = child<QToolButton>(name);
        EXPECT_EQ(b->size(), QSize(52, 36)) << name;
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << name;
        EXPECT_FALSE(b->icon().isNull()) << name;
    }
    // The boxes are not tab stops; the text is first.
    EXPECT_EQ(child<QWidget>("FromBox")->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(child<QWidget>("ToBox")->focusPolicy(), Qt::ClickFocus);
    // focusWidget() names the child that has, or would get, the focus inside the form, so this
    // check does not need the window to be active.
    EXPECT_EQ(form->focusWidget(), child<QTextEdit>("Source"));
    // Unnamed widgets and those whose names start with "qt_", which Qt gives to its internal
    // children, are left out. Every other widget needs an accessible name, including controls
    // added later.
    for (QWidget* w : form->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
}

// `language` is the interface language setting, with nullopt for none set. `ready` is the status
// expected after a page has completed, which differs from the text at creation in the French row.
struct CreationRow {
    std::optional<int> language;
    const char* translate;
    const char* ret;
    const char* ready;
};

class Creation : public Dialog, public testing::WithParamInterface<CreationRow> {};

TEST_P(Creation, TextsByInterfaceLanguage) {
    const CreationRow& row = GetParam();
    // Must come before open(), because the texts are checked as the form shows them right after
    // its creation.
    env.setInterfaceLanguage(row.language);
    open();
    EXPECT_EQ(child<QToolButton>("TranslateButton")->text(), QString::fromUtf8(row.translate));
    EXPECT_EQ(child<QToolButton>("ReturnButton")->text(), QString::fromUtf8(row.ret));
    // "Ready..." at creation in both languages.
    EXPECT_EQ(form->statusText(), "Ready...");
    auto* from = child<QComboBox>("FromBox");
    auto* to = child<QComboBox>("ToBox");
    // Other tests pick languages by position, for example 11 for Korean in the pair en_ko, so the
    // order of the list matters as well as its length.
    EXPECT_EQ(from->count(), 12);
    EXPECT_EQ(from->currentText(), "English");
    EXPECT_EQ(to->currentText(), "French");
    EXPECT_EQ(to->itemText(9), "Chinese (simplified)");
    EXPECT_EQ(to->itemText(10), "Japanese");
    EXPECT_EQ(to->itemText(11), "Korean");
    EXPECT_TRUE(child<QToolButton>("TranslateButton")->isEnabled());
    // Stands in for a finished page. Only now does the status follow the interface language: in
    // the row for language 1 it changes from "Ready..." to the French text.
    browser.emitDocumentComplete("http://127.0.0.1:1/x");
    EXPECT_EQ(form->statusText(), QString::fromUtf8(row.ready));
}

INSTANTIATE_TEST_SUITE_P(Languages, Creation,
                         testing::Values(CreationRow{std::nullopt, "Translate", "Return",
                                                     "Ready..."},
                                         CreationRow{0, "Translate", "Return", "Ready..."},
                                         CreationRow{1, "Traduire", "Copier", "Pr\xC3\xAAt..."}));

TEST_F(Dialog, TranslateIsEnabledExactlyForSupportedPairs) {
    open();
    auto* translate = child<QToolButton>("TranslateButton");
    struct Step {
        const char* box;
        int item;
        bool enabled;
    };
    // Each step changes one box and keeps the other from the step before. After "ToBox" 10 the
    // pair is en_ja; picking item 1 in FromBox then makes it de_ja, which is not supported.
    // Reordering the steps changes the pairs and the expected results.
    const Step steps[] = {
        {"ToBox", 11, true},    // en_ko
        {"ToBox", 10, true},    // en_ja
        {"FromBox", 1, false},  // de_ja
        {"ToBox", 3, false},    // de_it
        {"ToBox", 0, true},     // de_en
        {"FromBox", 0, false},  // en_en
        {"ToBox", 2, true},     // en_fr
    };
    for (const Step& s : steps) {
        pick(s.box, s.item);
        EXPECT_EQ(translate->isEnabled(), s.enabled) << s.box << " " << s.item;
    }
    // Selections the program sets do not run the handler.
    child<QComboBox>("ToBox")->setCurrentIndex(0);
    // The boxes now stand at en_en, a pair for which the sixth step found the button disabled.
    // That it is still enabled shows that the handler did not run.
    EXPECT_TRUE(translate->isEnabled());
}

TEST_F(Dialog, SourceShowsWordsParagraphsAsParagraphs) {
    open();
    form->setSourceText("first\rsecond \xCE\xA9\vline\r");
    EXPECT_EQ(child<QTextEdit>("Source")->document()->blockCount(), 3);
    EXPECT_EQ(child<QTextEdit>("Source")->toPlainText(),
              QString::fromUtf8("first\nsecond \xCE\xA9\nline\n"));
}

TEST_F(Dialog, TranslatePublishesTheEditedTextAndNavigates) {
    FtpPeer ftp;
    writeUploadSettings(ftp, ftp.password);
    open();
    form->setSourceText("from Word");
    // Replaces the text that came from Word, so the published page can only have come from the
    // edit box. The markup typed here is expected in the page unescaped.
    child<QTextEdit>("Source")->setPlainText("edited <b>text</b>");
    pick("ToBox", 11);
    child<QToolButton>("TranslateButton")->click();
    // Ends on a reported error as well as on success, so a failed upload shows its message at once
    // and does not use up the 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !browser.navigations.empty() || !env.reports.empty(); }, 30000));
    // The message is evaluated only when the check fails, that is, when reports[0] exists. Past
    // this line the wait must have ended through a navigation, so navigations[0] exists too.
    ASSERT_TRUE(env.reports.empty()) << env.reports[0].text.toStdString();
    const std::string& address = browser.navigations[0];
    const std::string prefix = kServiceUrl + "http://127.0.0.1:1/pages/translate_";
    ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
    // "&lp=en_ko" has 9 characters, hence the 9 taken from the end of the address.
    EXPECT_EQ(address.substr(address.size() - 9), "&lp=en_ko");
    // The prefix ends in "translate_", which is 10 characters long, so going back 10 makes the
    // name start there. The 23 characters taken are those 10 plus 13 for the rest of the file
    // name.
    const std::string name = address.substr(prefix.size() - 10, 23);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(ftp.httpdocs / name); }, 10000));
    // The add-in's margins; sent as ASCII, so the server stores its own line ends.
    EXPECT_EQ(readFile(ftp.httpdocs / name),
              "<HTML>\n<body leftmargin=\"4\" topmargin=\"4\" marginwidth=\"2\" "
              "marginheight=\"2\">\n<font size=\"2\" face=\"Tahoma\">\nedited "
              "<b>text</b><br>\n</font></body></HTML>\n");
    EXPECT_TRUE(ftp.logHas("TYPE A"));
    EXPECT_TRUE(ftp.logHas("PASV") || ftp.logHas("EPSV"));
    EXPECT_TRUE(ftp.logHas("CWD httpdocs"));
    // The browser's events are left on here, so the page completes and the status returns to
    // "Ready...". TranslateStatus turns them off to see the step before.
    EXPECT_EQ(form->statusText(), "Ready...");
}

// `refuseLogin` decides how far Translate gets: a refused login stops it at the connecting text,
// an accepted one carries it on to the download text.
struct StatusRow {
    int language;
    bool refuseLogin;
    const char* status;
};

class TranslateStatus : public Dialog, public testing::WithParamInterface<StatusRow> {};

TEST_P(TranslateStatus, StaysAtTheLastStepReached) {
    const StatusRow& row = GetParam();
    env.setInterfaceLanguage(row.language);
    FtpPeer ftp;
    writeUploadSettings(ftp, row.refuseLogin ? "wrong" : ftp.password);
    browser.fireEvents = false;  // the page never completes
    open();
    child<QToolButton>("TranslateButton")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !browser.navigations.empty() || !env.reports.empty(); }, 30000));
    // Lets events that are still queued run, so that a status change arriving just after the
    // navigation or the report would be noticed.
    QTest::qWait(50);
    EXPECT_EQ(form->statusText(), QString::fromUtf8(row.status));
    // A refused login is reported exactly once. A successful run reports nothing and has also
    // removed its local page by now, as the count of pages below checks.
    EXPECT_EQ(env.reports.size(), row.refuseLogin ? 1u : 0u);
    // A refused login leaves the page where it was written.
    EXPECT_EQ(LocalPages(env.dir().path()), row.refuseLogin ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, TranslateStatus,
                         testing::Values(StatusRow{0, true, "Connecting to server, please wait..."},
                                         StatusRow{1, true,
                                                   "Traduction en cours, veuillez patienter..."},
                                         StatusRow{0, false, "Downloading translated text..."},
                                         StatusRow{1, false, "Transmission de la traduction..."}));

TEST_F(Dialog, ASecondTranslateWhileOneRunsIsRefused) {
    FtpPeer ftp;
    // A server that never greets keeps the first request waiting.
    env.writeSettings("[Service]\nTranslationServiceUrl=" + kServiceUrl +
                      "\n[Upload]\nHost=127.0.0.1\nPort=" + std::to_string(ftp.silentPort) +
                      "\nUsername=lexaro\nPassword=x\nPublicBaseUrl=http://127.0.0.1:1/\n");
    fs::permissions(env.dir() / "lexaro.conf", fs::perms::owner_read | fs::perms::owner_write);
    open();
    auto* translate = child<QToolButton>("TranslateButton");
    translate->click();
    // Waits until the first request is under way; otherwise the second click might not meet a
    // running one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->statusText() == "Connecting to server, please wait..."; }, 10000));
    translate->click();
    // Checked without waiting: the refusal has to be reported within the click itself.
    ASSERT_EQ(env.reports.size(), 1u);
    EXPECT_EQ(env.reports[0].text,
              "A text is already being sent. Please wait until it has been sent.");
    // The server stays silent, so the first request has not led to a page. TearDown then deletes
    // the form while that request may still be waiting.
    EXPECT_TRUE(browser.navigations.empty());
}

TEST_F(Dialog, ReturnPastesIntoWordsSelectionAndCloses) {
    handOverWord("Say hi now", 4, 6);
    open();
    browser.Navigate("http://127.0.0.1:1/translated");
    child<QToolButton>("ReturnButton")->click();
    // "hi" at offsets 4 to 6 gives way to the "Bonjour" of clipboardText. The "\r" at the end is
    // the document's closing paragraph mark, which is not part of the text handed over.
    EXPECT_EQ(state->document->text(), "Say Bonjour now\r");
    EXPECT_EQ(browser.calls.back(), "ExecWB 12 1");
    // Closing a form with WA_DeleteOnClose only posts its deletion. No event loop runs here, so
    // the posted event is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());  // closed and freed
}

// Each row blocks Return in a different way: no page yet, a document that refuses changes, or a
// Word object that is gone. The document text must stay as it was in all three.
struct ReturnRow {
    const char* what;
    bool pageShown;
    bool readOnly;
    bool addinGone;
    const char* status;
};

class ReturnKeepsTheDialog : public Dialog, public testing::WithParamInterface<ReturnRow> {};

TEST_P(ReturnKeepsTheDialog, AndSaysWhyWhenThereIsAReason) {
    const ReturnRow& row = GetParam();
    handOverWord("Say hi now", 4, 6);
    state->document->setReadOnly(row.readOnly);
    open();
    if (row.pageShown)
        browser.Navigate("http://127.0.0.1:1/translated");
    if (row.addinGone)
        word.reset();
    child<QToolButton>("ReturnButton")->click();
    // Delivers a pending deletion, so a form that had closed after all would be gone by the next
    // check and not just waiting to be freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(state->document->text(), "Say hi now\r");
    // For the read-only document the status stays at "Ready...", so the refused paste gives no
    // reason. The other two rows explain themselves in the status bar, and none of them raises a
    // report.
    EXPECT_EQ(form->statusText(), QString::fromUtf8(row.status));
    EXPECT_TRUE(env.reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturnKeepsTheDialog,
                         testing::Values(ReturnRow{"BeforeAnyPage", false, false, false,
                                                   "There is no translation to return yet."},
                                         ReturnRow{"ReadOnlyDocument", true, true, false,
                                                   "Ready..."},
                                         ReturnRow{"AddInGone", true, false, true,
                                                   "The Word document is no longer available."}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
