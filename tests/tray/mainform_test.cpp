// The tray translator's window on the offscreen platform: start state in both
// interface languages, the tray menu's commands, autostart, the hot-key
// dialog, the lazily started browser, opening files and saving.

#include "tray/mainform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <memory>

#include "core/catalogue.h"
#include "documents/textimport.h"
#include "platform/clients/officeconvert.h"
#include "tests/support/recordingbrowser.h"
#include "tests/tray/trayenv.h"
#include "tray/apptranslate.h"
#include "tray/autostart.h"
#include "tray/lazybrowser.h"
#include "widgets/languagepicker.h"
#include "widgets/webenginebrowser.h"

using namespace lexaro::tray;

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

namespace {

// A window with a recording browser in place of the engine.
struct RecordedForm {
    // The factory lambda captures this and hands out the address of the browser member, so a
    // RecordedForm has to stay where it was built. Without arguments the form gets the program
    // name alone, that is, no switches.
    explicit RecordedForm(std::vector<std::string> args = {"pellisk"}) {
        form = std::make_unique<TMainForm>(args, [this](QWidget* parent) {
            return BrowserPane{new QWidget(parent), &browser};
        });
    }
    // Declared before form so that it is destroyed after it: the form holds a bare pointer to this
    // object for as long as it lives.
    RecordingBrowser browser;
    std::unique_ptr<TMainForm> form;
};

// Flattens a menu into its texts in order, with "-" for a separator, so one list comparison checks
// wording, order and the separator's place together.
QStringList menuLabels(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// The command the autostart entry starts: `pellisk` in the program folder.
QString programPath() {
    // applicationDirPath() is the folder of the running test binary, so the expected command
    // follows the build folder and no path is fixed here.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pellisk");
}

}  // namespace

// One interface language and what the fresh window shows in it. The row without a language expects
// the English captions.
struct StartRow {
    std::optional<int> language;
    QStringList menu;
    QString status;
    QString text;
    QString sourceName;
    QString targetName;
};

class StartState : public ::testing::TestWithParam<StartRow> {};

// Reads everything straight after construction, without showing the window, so the values are
// those the constructor leaves.
TEST_P(StartState, CaptionsSelectionsAndFrameAsDesigned) {
    const StartRow& row = GetParam();
    TrayEnvironment env;
    // Set before the form is built, because nothing between construction and the checks would give
    // the captions another chance to change.
    env.setInterfaceLanguage(row.language);
    RecordedForm f;
    TMainForm& form = *f.form;

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Lexaro"));
    EXPECT_EQ(form.size(), QSize(500, 190));
    EXPECT_EQ(form.minimumWidth(), 500);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(form.startsHidden());

    EXPECT_EQ(menuLabels(Child<QMenu>(form, "popupTray")), row.menu);
    EXPECT_EQ(form.statusText(), row.status);
    EXPECT_EQ(Child<QTextEdit>(form, "memoText")->toPlainText(), row.text);
    EXPECT_EQ(Child<LanguagePicker>(form, "SourceBox")->currentText(), row.sourceName);
    EXPECT_EQ(Child<LanguagePicker>(form, "DestinationBox")->currentText(), row.targetName);
    // Tool bar hints and the icon hint stay English.
    EXPECT_EQ(Child<QToolButton>(form, "TranslateButton")->toolTip(), QStringLiteral("Translate"));
    EXPECT_EQ(Child<QSystemTrayIcon>(form, "Tray")->toolTip(), QStringLiteral("Lexaro"));
    // No autostart entry: the form's own mark does not survive.
    EXPECT_FALSE(Child<QAction>(form, "AutoRun")->isChecked());
    // The mark has to agree with the WindowStaysOnTopHint checked above; AlwaysOnTop starts set
    // while AutoRun starts clear.
    EXPECT_TRUE(Child<QAction>(form, "AlwaysOnTop")->isChecked());
    // The result browser was asked for the blank page.
    EXPECT_EQ(f.browser.navigations, std::vector<std::string>{});
    // The form's browser answers with the blank page although the recording browser has received
    // no navigation yet: the window has not been shown, and the first show is what starts the
    // engine (see LazyEngine).
    EXPECT_EQ(form.browser().LocationURL(), "about:blank");
    EXPECT_TRUE(env.reports.empty());
}

// The French row expects entries 2 and 0 of FrenchNameList instead of literals, so it depends on
// the order of that list. The menu texts must stand in menu order, since the whole list is
// compared at once.
INSTANTIATE_TEST_SUITE_P(
    Languages, StartState,
    ::testing::Values(
        StartRow{std::nullopt,
                 {"Exit", "Show/Hide", "-", "Auto-run with Windows", "Always on top", "Run Dovrel"},
                 "Ready...",
                 "Type your text here...",
                 "English",
                 "German"},
        StartRow{1,
                 {"Fermer", "Montrer / Cacher", "-", "Lancement automatique avec Windows",
                  QString::fromUtf8("Toujours présent"), "Lancer le Dovrel"},
                 QString::fromUtf8("Prêt…"),
                 "Saisissez votre texte...",
                 QString::fromUtf8(std::string(FrenchNameList()[2])),
                 QString::fromUtf8(std::string(FrenchNameList()[0]))}));

TEST(TrayMenu, ItemsCarryPicturesMarksAndMeasuredHeights) {
    TrayEnvironment env;
    RecordedForm f;
    TMainForm& form = *f.form;
    // What is expected of one command: in this menu an item has either a picture or a check mark,
    // not both.
    struct Item {
        QAction* action;
        bool picture;
        bool checkable;
    };
    for (const Item& it : {Item{Child<QAction>(form, "Exit1"), true, false},
                           Item{Child<QAction>(form, "ShowHide1"), true, false},
                           Item{Child<QAction>(form, "AutoRun"), false, true},
                           Item{Child<QAction>(form, "AlwaysOnTop"), false, true},
                           Item{Child<QAction>(form, "Dovrel"), true, false}}) {
        // The object name is added to the message because all five items go through the same line
        // in the loop.
        EXPECT_EQ(!it.action->icon().isNull(), it.picture) << it.action->objectName().toStdString();
        EXPECT_EQ(it.action->isCheckable(), it.checkable) << it.action->objectName().toStdString();
    }
    // Heights as the menu lays them out: 4 for the separator, 20 otherwise.
    Child<QMenu>(form, "popupTray")->ensurePolished();
    // The menu is not popped up in this test, so it is polished and sized by hand before the
    // geometry of its items is read.
    Child<QMenu>(form, "popupTray")->adjustSize();
    for (QAction* a : Child<QMenu>(form, "popupTray")->actions())
        EXPECT_EQ(Child<QMenu>(form, "popupTray")->actionGeometry(a).height(),
                  a->isSeparator() ? 4 : 20)
            << a->text().toStdString();
}

// The switch counts only as the argument right after the program name and in lower case: "/hide"
// at index 1 hides, "/HIDE" there does not, and "/hide" at index 2 does not either.
TEST(StartSwitch, OnlyAnExactFirstHideStartsHidden) {
    TrayEnvironment env;
    struct Row {
        std::vector<std::string> args;
        bool hidden;
    };
    for (const Row& row : {Row{{"pellisk", "/hide"}, true}, Row{{"pellisk", "/HIDE"}, false},
                           Row{{"pellisk", "x", "/hide"}, false}, Row{{"pellisk"}, false}}) {
        RecordedForm f(row.args);
        EXPECT_EQ(f.form->startsHidden(), row.hidden) << row.args.size();
    }
}

// Autostart entry as found at start and after the item is clicked.
struct AutoRunRow {
    // Free text for the reader; the name generator below turns it into a valid test name.
    const char* name;
    // None writes no file, Ours writes the text the program itself would write, and Other writes
    // an entry under the same name that starts a different path.
    enum Entry { None, Ours, Other } entryAtStart;
    bool folderMissing;  // the machine-wide folder
    bool markAtStart;
    // Whether an entry exists afterwards in either folder, machine-wide or the person's own.
    bool entryAfterClick;
    bool report;
    // The person cannot write their own autostart folder either.
    bool userFolderBlocked = false;
};

class AutoRun : public ::testing::TestWithParam<AutoRunRow> {};

// Order matters: folders and entry are prepared first, then the form is built and reads them, then
// the item is clicked once or twice. The expected values after the second click are derived from
// the row rather than listed in it.
TEST_P(AutoRun, MarkFollowsTheEntryAndTheClickWritesOrDeletesIt) {
    const AutoRunRow& row = GetParam();
    TrayEnvironment env;
    if (row.folderMissing)
        fs::remove_all(env.autostartFolder());
    // Where the person's own entry goes when the machine-wide folder can't
    // take it; a plain file in its place when it can't be made either.
    const fs::path userEntry = autostart::UserFolder() / "Lexaro.desktop";
    if (row.userFolderBlocked) {
        // The parent has to exist before a plain file can be written in the place where the
        // autostart folder would go.
        fs::create_directories(autostart::UserFolder().parent_path());
        writeFile(autostart::UserFolder(), "not a folder");
    }
    const auto anyEntry = [&] { return fs::exists(env.entry()) || fs::exists(userEntry); };
    // Looks at the machine-wide entry first and falls back to the person's own. Call it only when
    // anyEntry() holds, or there is no file to read.
    const auto entryText = [&] {
        return readFile(fs::exists(env.entry()) ? env.entry() : userEntry);
    };
    if (row.entryAtStart == AutoRunRow::Ours)
        writeFile(env.entry(), autostart::EntryText("Lexaro", programPath().toStdString()));
    if (row.entryAtStart == AutoRunRow::Other)
        writeFile(env.entry(),
                  "[Desktop Entry]\nType=Application\nName=Lexaro\nExec=\"/opt/old "
                  "copy/pellisk\" /hide\n");
    // Built only now, because the mark is checked directly after construction and has to reflect
    // the entry written above.
    RecordedForm f;
    TMainForm& form = *f.form;
    // An entry that starts another copy sets the mark too: that row's Exec names a different path,
    // yet markAtStart is true.
    EXPECT_EQ(Child<QAction>(form, "AutoRun")->isChecked(), row.markAtStart);

    // trigger() on a checkable action flips the mark first and then emits triggered, as a real
    // click in the menu does.
    Child<QAction>(form, "AutoRun")->trigger();
    EXPECT_EQ(Child<QAction>(form, "AutoRun")->isChecked(),
              !row.markAtStart);  // as the click left it
    // Clicking with the mark set deletes the entry, whichever copy it belongs to; clicking with it
    // clear writes one, if some folder takes it.
    EXPECT_EQ(anyEntry(), row.entryAfterClick);
    // The person's own entry only when the machine-wide folder is missing.
    EXPECT_EQ(fs::exists(userEntry), row.folderMissing && row.entryAfterClick);
    if (row.report) {
        // Stops the test here if the count is wrong, since the next lines index the first report.
        ASSERT_EQ(env.reports.size(), 1u);
        EXPECT_EQ(env.reports[0].text, QStringLiteral("Failed to set data for 'Lexaro'"));
        EXPECT_EQ(env.reports[0].kind, MessageKind::Error);
    } else {
        EXPECT_TRUE(env.reports.empty());
    }
    if (row.entryAfterClick) {
        EXPECT_EQ(entryText(), autostart::EntryText("Lexaro", programPath().toStdString()));
    }
    // And back: a second click undoes the first where the folders allow it.
    if (!row.report) {
        // For "another copy's" the first click deletes the foreign entry and this one writes the
        // program's own, so the text compared below is ours and not the old one. For "absent" it
        // is the reverse: the first click wrote the entry and this one removes it.
        Child<QAction>(form, "AutoRun")->trigger();
        EXPECT_EQ(anyEntry(), !row.entryAfterClick);
        if (!row.entryAfterClick) {
            EXPECT_EQ(entryText(), autostart::EntryText("Lexaro", programPath().toStdString()));
        }
    }
}

// The last row is the only one that sets userFolderBlocked; the others leave it at its default of
// false and expect no report.
INSTANTIATE_TEST_SUITE_P(
    Entries, AutoRun,
    ::testing::Values(
        AutoRunRow{"absent", AutoRunRow::None, false, false, true, false},
        AutoRunRow{"ours", AutoRunRow::Ours, false, true, false, false},
        AutoRunRow{"another copy's", AutoRunRow::Other, false, true, false, false},
        AutoRunRow{"machine folder missing", AutoRunRow::None, true, false, true, false},
        AutoRunRow{"no folder takes it", AutoRunRow::None, true, false, false, true, true}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "another copy's" becomes
        // "another_copy_s". The cast is needed because isalnum is undefined for negative char
        // values.
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

// Menu command and tray click share one toggle, so the test mixes them and expects each call to
// flip the visibility left by the one before.
TEST(TrayClick, HidesAVisibleWindowAndBringsAHiddenOneBack) {
    TrayEnvironment env;
    RecordedForm f({"pellisk", "/hide"});
    TMainForm& form = *f.form;
    EXPECT_FALSE(form.isVisible());
    Child<QAction>(form, "ShowHide1")->trigger();
    EXPECT_TRUE(form.isVisible());
    // Qt still reports a minimised window as visible, so the next click hides it instead of
    // restoring it. Only the click after that brings it back, and then in normal size.
    form.showMinimized();
    form.TrayClick();  // visible (minimised) -> hidden
    EXPECT_FALSE(form.isVisible());
    form.TrayClick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    Child<QAction>(form, "ShowHide1")->trigger();
    EXPECT_FALSE(form.isVisible());
}

TEST(AlwaysOnTop, UncheckingDropsTheHintAndKeepsTheWindowShown) {
    TrayEnvironment env;
    RecordedForm f;
    TMainForm& form = *f.form;
    form.show();
    // Taken before the flags change, to show that the window comes back at the same place.
    const QPoint at = form.pos();
    Child<QAction>(form, "AlwaysOnTop")->trigger();
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    // Qt hides a window when setWindowFlags changes its flags, so this holds only if the window is
    // shown again after the change.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.pos(), at);
    Child<QAction>(form, "AlwaysOnTop")->trigger();
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(ExitCommands, CloseTheWindowAndAnnounceTheEnd) {
    TrayEnvironment env;
    // Round 0 uses the tray menu's command and round 1 the tool button. Each round needs a fresh
    // form, because the first command has closed the previous one.
    for (int which = 0; which < 2; ++which) {
        RecordedForm f;
        f.form->show();
        QSignalSpy closed(f.form.get(), &TMainForm::closed);
        if (which == 0)
            Child<QAction>(*f.form, "Exit1")->trigger();
        else
            Child<QToolButton>(*f.form, "ExitButton")->click();
        // Exactly one signal: the end must not be announced twice for one command.
        EXPECT_EQ(closed.count(), 1) << which;
        EXPECT_FALSE(f.form->isVisible()) << which;
    }
}

// Counts the dialog's show events: a second hot key must not show it again.
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        // The comparison adds 1 for a Show event and 0 for anything else.
        shows += e->type() == QEvent::Show;
        // False lets the event go on to the dialog, so counting does not change its behaviour.
        return false;
    }
};

// One dialog object serves the whole test. It is hidden and shown again rather than rebuilt, which
// is why the language picked in the middle can be checked at the end. The main window starts
// hidden and has to stay so throughout.
TEST(HotKey, OpensTheDialogLeavesTheMainWindowAndOnlyRaisesWhenOpen) {
    TrayEnvironment env;
    RecordedForm f({"pellisk", "/hide"});
    TAppTranslate dialog;
    // The form works on a dialog it is handed; without one WMHotKey does nothing, as LazyEngine
    // checks.
    f.form->setAppTranslate(&dialog);
    ShowCounter counter;
    dialog.installEventFilter(&counter);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.size(), QSize(333, 63));
    EXPECT_FALSE(Child<QPushButton>(dialog, "HelpButton")->isVisible());
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    f.form->WMHotKey();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(f.form->isVisible());
    EXPECT_EQ(counter.shows, 1);
    // A pick other than the initial one, so the later checks can tell a kept choice from a reset
    // one.
    Child<LanguagePicker>(dialog, "SourceBox")->setCurrentIndex(4);
    f.form->WMHotKey();
    // Still 1: the second hot key found the dialog open and caused no further Show event.
    EXPECT_EQ(counter.shows, 1);

    // Enter: OK has no job, the dialog stays. Esc hides it.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    Child<QPushButton>(dialog, "OKButton")->click();
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());

    // Again, then Cancel and the close button; the boxes keep their picks.
    for (int way = 0; way < 2; ++way) {
        f.form->WMHotKey();
        EXPECT_TRUE(dialog.isVisible());
        // Each way of closing only hides the dialog, so index 4 from the first opening is still
        // there.
        EXPECT_EQ(Child<LanguagePicker>(dialog, "SourceBox")->currentIndex(), 4);
        if (way == 0)
            Child<QPushButton>(dialog, "CancelButton")->click();
        else
            dialog.close();
        EXPECT_FALSE(dialog.isVisible()) << way;
    }
    EXPECT_FALSE(f.form->isVisible());
}

TEST(HotKeyDialog, EnglishInBothInterfaceLanguages) {
    TrayEnvironment env;
    // The same value gives the main window French captions in StartState; the dialog's title and
    // language names must ignore it.
    env.setInterfaceLanguage(1);
    TAppTranslate dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Interface Translator"));
    EXPECT_EQ(Child<LanguagePicker>(dialog, "SourceBox")->currentText(), QStringLiteral("English"));
    EXPECT_EQ(Child<LanguagePicker>(dialog, "DestinationBox")->currentText(),
              QStringLiteral("German"));
}

// Opening files: Word documents through the shared import, everything else
// loaded as it is.
struct OpenRow {
    // Serves both as the name of the file created on disk, whose extension decides how it is
    // loaded, and as the source of the test name.
    const char* name;
    std::string content;  // empty: the sample Word document
    QString expectStart;
    // True for styled.rtf alone, where the bold run has to survive loading; it tells formatted
    // loading from plain text.
    bool bold;  // the first character keeps a bold format
};

class OpenFile : public ::testing::TestWithParam<OpenRow> {};

TEST_P(OpenFile, LoadsByExtension) {
    const OpenRow& row = GetParam();
    // Only the Word rows need the converter, so the RTF and text rows still run on a machine
    // without it.
    if (row.content.empty() && office::FindConverter().empty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TrayEnvironment env;
    RecordedForm f;
    const fs::path file = env.dir() / row.name;
    if (row.content.empty())
        fs::copy_file(fs::path(LEXARO_TEST_DATA) / "textpane" / "sample.doc", file);
    else
        writeFile(file, row.content);
    // Stands in for the file dialog, which would otherwise wait for a person.
    f.form->setFileToOpenAsker([&](QWidget*) { return QString::fromStdString(file.string()); });
    Child<QToolButton>(*f.form, "OpenButton")->click();
    // The streamed part is evaluated only when the assertion fails, so front() is not reached
    // while the list is empty.
    ASSERT_TRUE(env.reports.empty()) << env.reports.front().text.toStdString();
    const QString text = Child<QTextEdit>(*f.form, "memoText")->toPlainText();
    EXPECT_TRUE(text.startsWith(row.expectStart)) << text.toStdString();
    QTextCursor c(Child<QTextEdit>(*f.form, "memoText")->document());
    // charFormat() describes the character before the cursor, so one step forward makes it report
    // on the first character.
    c.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(c.charFormat().font().bold(), row.bold) << text.toStdString();
    // No temporary RTF file may be left in the working folder, whichever way the file was loaded.
    EXPECT_FALSE(fs::exists(WorkingFolder() / "temp.rtf"));
}

// The three spellings of .doc show that case does not matter. notes.txt starts with an RTF-like
// "{\b", which has to appear as written because the extension is .txt.
INSTANTIATE_TEST_SUITE_P(
    Extensions, OpenFile,
    ::testing::Values(OpenRow{"UPPER.DOC", "", "Lexaro test document", false},
                      OpenRow{"Mixed.Doc", "", "Lexaro test document", false},
                      OpenRow{"lower.doc", "", "Lexaro test document", false},
                      OpenRow{"styled.rtf", "{\\rtf1\\ansi {\\b Bold} plain\\par}", "Bold plain",
                              true},
                      OpenRow{"notes.txt", "{\\b not rtf\nsecond", "{\\b not rtf", false}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST(OpenFile, NoConverterShowsTheMessageAndKeepsTheText) {
    TrayEnvironment env;
    RecordedForm f;
    // A text of its own, so that an import which fails after clearing the editor would be noticed.
    Child<QTextEdit>(*f.form, "memoText")->setPlainText(QStringLiteral("kept"));
    fs::copy_file(fs::path(LEXARO_TEST_DATA) / "textpane" / "sample.doc", env.dir() / "a.doc");
    {
        // PATH names a folder that is not created and LEXARO_SOFFICE gets no value, so an
        // installed converter is not picked up. The click has to happen inside this block, while
        // both overrides are alive.
        ScopedEnv path("PATH", (env.dir() / "nothing").string());
        ScopedEnv soffice("LEXARO_SOFFICE", std::nullopt);
        f.form->setFileToOpenAsker(
            [&](QWidget*) { return QString::fromStdString((env.dir() / "a.doc").string()); });
        Child<QToolButton>(*f.form, "OpenButton")->click();
    }
    ASSERT_EQ(env.reports.size(), 1u);
    EXPECT_EQ(
        env.reports[0].text,
        QStringLiteral("Error importing word document! This option requires MS Word installed."));
    EXPECT_EQ(Child<QTextEdit>(*f.form, "memoText")->toPlainText(), QStringLiteral("kept"));
}

TEST(TextCommands, NewClearsAndPasteInsertsAtTheCaret) {
    TrayEnvironment env;
    RecordedForm f;
    QApplication::clipboard()->setText(QStringLiteral("pasted "));
    QTextCursor c = Child<QTextEdit>(*f.form, "memoText")->textCursor();
    // Position 5 is just after "Type ", so "pasted " lands between it and "your text here...".
    c.setPosition(5);
    Child<QTextEdit>(*f.form, "memoText")->setTextCursor(c);
    Child<QToolButton>(*f.form, "PasteButton")->click();
    EXPECT_EQ(Child<QTextEdit>(*f.form, "memoText")->toPlainText(),
              QStringLiteral("Type pasted your text here..."));
    Child<QToolButton>(*f.form, "NewButton")->click();
    EXPECT_TRUE(Child<QTextEdit>(*f.form, "memoText")->toPlainText().isEmpty());
}

TEST(Save, NothingToSaveOnlyWithoutADocument) {
    TrayEnvironment env;
    RecordedForm f;
    // A browser that has loaded nothing is passed in directly, because the form's own reports a
    // document even before its engine starts.
    RecordingBrowser empty;
    const QString target = QString::fromStdString((env.dir() / "out.html").string());
    f.form->SaveBrowserDocument(empty, target);
    ASSERT_EQ(env.reports.size(), 1u);
    EXPECT_EQ(env.reports[0].text, QStringLiteral("Nothing to save!"));
    EXPECT_FALSE(fs::exists(env.dir() / "out.html"));
    // Cancelled dialog: nothing at all.
    f.form->setFileToSaveAsker([](QWidget*) { return QString(); });
    Child<QToolButton>(*f.form, "SaveButton")->click();
    // Still the one report from the call above; the empty file name of a cancelled dialog adds
    // none.
    EXPECT_EQ(env.reports.size(), 1u);
}

TEST(LazyEngine, StartsOnFirstShowAndLoadsTheBlankPage) {
    TrayEnvironment env;
    RecordingBrowser* recorded = nullptr;
    int made = 0;
    // Counts its calls and keeps the browser it made, so the test can see when the form asks for
    // the engine and what it sends there.
    TMainForm form({"pellisk", "/hide"}, [&](QWidget* parent) {
        ++made;
        auto* b = new RecordingBrowser;
        recorded = b;
        auto* w = new QWidget(parent);
        // BrowserPane carries a bare pointer, so the browser's life is tied to the pane's widget:
        // it is deleted when that widget is destroyed with the form.
        QObject::connect(w, &QObject::destroyed, [b] { delete b; });
        return BrowserPane{w, b};
    });
    EXPECT_EQ(made, 0);
    // The form answers for the blank page by itself, before any engine exists.
    EXPECT_TRUE(form.browser().HasDocument());
    form.WMHotKey();  // no dialog attached: nothing to do, and no engine either
    EXPECT_EQ(made, 0);
    form.TrayClick();
    ASSERT_EQ(made, 1);
    // The address the form had reported until now is sent to the engine once it exists.
    EXPECT_EQ(recorded->navigations, std::vector<std::string>{"about:blank"});
    // The blank page's completion sets the status as any page does.
    EXPECT_EQ(form.statusText(), QStringLiteral("Ready..."));
    form.TrayClick();
    form.TrayClick();
    // Hiding and showing again reuses the first engine; the factory is not called a second time.
    EXPECT_EQ(made, 1);
}

// With the real engine: the blank page saved right after start (engine not
// yet started), and a save that fails.
TEST(SaveWeb, BlankPageRightAfterStartAndAFailedSave) {
    TrayEnvironment env;
    // No factory is passed, so the form makes its own browser; the hidden start keeps it from
    // being started yet.
    TMainForm form({"pellisk", "/hide"});
    ASSERT_FALSE(form.browser().started());
    const fs::path out = env.dir() / "blank.html";
    form.setFileToSaveAsker([&](QWidget*) { return QString::fromStdString(out.string()); });
    // The save has to start the engine by itself, and the file is read straight after, so the
    // click may return only once the page is written.
    Child<QToolButton>(form, "SaveButton")->click();
    EXPECT_TRUE(env.reports.empty()) << env.reports.front().text.toStdString();
    EXPECT_TRUE(form.browser().started());
    const std::string html = readFile(out);
    EXPECT_NE(html.find("<body></body>"), std::string::npos) << html;

    // The folder "no/such" does not exist, so the file cannot be created there. The first save
    // left no report, so the one counted below comes from this attempt.
    form.setFileToSaveAsker(
        [&](QWidget*) { return QString::fromStdString((env.dir() / "no/such/x.html").string()); });
    Child<QToolButton>(form, "SaveButton")->click();
    ASSERT_EQ(env.reports.size(), 1u);
    EXPECT_EQ(env.reports[0].text, QStringLiteral("Operation failed!"));
}
