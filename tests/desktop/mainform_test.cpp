/*
 * Drives the main window through its controls and checks what reaches the browser, the address
 * box, the status bar and the report list. A recording browser stands in for a real one, so
 * navigations are only noted and answered with an event. Tests put the language or settings in
 * place first and then call create(), since the window takes them up while it is being built.
 * Later groups cover the language pair, names and layout, and the placement that one window saves
 * on closing and the next one restores.
 */
#include "desktop/mainform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "core/catalogue.h"
#include "desktop/mainformcaptions.h"
#include "tests/support/recordingbrowser.h"
#include "tests/support/windowenvironment.h"
#include "widgets/languagepicker.h"

using namespace lexaro::quorvia;

using namespace lexaro;
using namespace lexaro::test;
using lexaro::test::kServiceUrl;
using lexaro::test::WindowEnvironment;

namespace {

// Records like the recording browser and, like a real one, reports the
// address it actually loads: a bare host name or a file path comes back as a
// full address.
class NormalisingBrowser : public test::RecordingBrowser {
public:
    // Turns off the events of the base class, since Navigate below emits its own with the
    // completed address.
    NormalisingBrowser() { fireEvents = false; }
    void Navigate(const std::string& address) override {
        // Records the address exactly as given, so tests can tell what the window sent from what
        // the browser reported back.
        RecordingBrowser::Navigate(address);
        if (address.starts_with("/"))
            emitBeforeNavigate2("file://" + address);
        else if (address.find("://") == std::string::npos)
            emitBeforeNavigate2("http://" + address + "/");
        else
            emitBeforeNavigate2(address);
    }
};

QString qs(std::string_view s) {
    // A view need not end in a null character, so its size is passed along, converted to the
    // signed type that Qt uses.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The caption of a named control, menu or menu item.
QString captionOf(const QObject* root, const QString& name) {
    // Actions, menus, buttons and labels have no common way to ask for their text, so each type is
    // tried until one has a child with that name.
    if (auto* a = root->findChild<QAction*>(name))
        return a->text();
    if (auto* m = root->findChild<QMenu*>(name))
        return m->title();
    if (auto* b = root->findChild<QAbstractButton*>(name))
        return b->text();
    if (auto* l = root->findChild<QLabel*>(name))
        return l->text();
    // A text instead of an empty string, so that a failed comparison names the control that was
    // not found.
    return QStringLiteral("<no control %1>").arg(name);
}

// Lists only the stored entries; what is currently typed in an editable box is not among them.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

class MainFormTest : public ::testing::Test {
protected:
    void create() {
        // The window asks this function for its browser pane. It gets an empty widget, owned by
        // its parent, and a pointer to the fixture's browser, which the window must not outlive.
        form = std::make_unique<TMainForm>([this](QWidget* parent) {
            return BrowserPane{new QWidget(parent), &browser};
        });
    }
    void showActive() {
        form->show();
        form->activateWindow();
        // A fatal check inside a helper ends only the helper; the calling test goes on and records
        // the failure.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
    }
    // Picks an entry the way a user does with the keyboard, so the box
    // reports it as the user's choice.
    void pick(QComboBox* box, int index) {
        // setCurrentIndex would not count as a choice by the user, so real keys are used: Home
        // goes to entry 0, then one Down per step. The window passes through the pairs in between,
        // and the tests look only at the final state.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentIndex(), index);
    }
    // Changes only the text of the box. Nothing is visited and no entry is added until a button or
    // key follows.
    void type(const QString& text) { Child<QComboBox>(*form, "AddressEdit")->setEditText(text); }

    // Members are destroyed in reverse order, so the form goes first, while the browser it points
    // to and the environment still exist.
    WindowEnvironment env;
    NormalisingBrowser browser;
    std::unique_ptr<TMainForm> form;
};

// --- Interface language ----------------------------------------------------

struct LanguageRow {
    // Without a value, the test hands over no language setting at all.
    std::optional<int> value;
    bool french;
};

class InterfaceLanguage : public MainFormTest, public ::testing::WithParamInterface<LanguageRow> {};

TEST_P(InterfaceLanguage, CaptionsNamesAndSelectionFollowTheValue) {
    // Has to come before create(), because the names in the boxes and the selected pair are
    // settled while the window is built.
    env.setInterfaceLanguage(GetParam().value);
    create();
    const bool french = GetParam().french;

    // Walks the whole caption table, so a new row is checked without a change here, as long as its
    // control exists in the window.
    for (const auto& row : MainFormCaptions)
        EXPECT_EQ(captionOf(form.get(), qs(row.control)), qs(french ? row.french : row.english))
            << row.control;

    QStringList names;
    if (french) {
        for (const auto& n : FrenchNameList()) names << QString::fromStdString(n);
    } else {
        for (auto n : EnglishLanguageNames) names << qs(n);
    }
    EXPECT_EQ(items(Child<LanguagePicker>(*form, "SourceBox")), names);
    EXPECT_EQ(items(Child<LanguagePicker>(*form, "DestinationBox")), names);
    // Both name lists keep the same order, with English at 0 and French at 2. The French interface
    // therefore starts with French to English, the English one with English to French.
    EXPECT_EQ(Child<LanguagePicker>(*form, "SourceBox")->currentIndex(), french ? 2 : 0);
    EXPECT_EQ(Child<LanguagePicker>(*form, "DestinationBox")->currentIndex(), french ? 0 : 2);
    EXPECT_TRUE(Child<QPushButton>(*form, "TranslateBtn")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(*form, "TranslateTextBtn")->isEnabled());

    // Tool bar captions are shown whole, in either language.
    for (QToolButton* b :
         {Child<QToolButton>(*form, "BackButton"), Child<QToolButton>(*form, "ForwardButton"),
          Child<QToolButton>(*form, "SaveButton"), Child<QToolButton>(*form, "CurrencyButton")})
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width() - 8)
            << b->text().toStdString();

    // Never translated.
    EXPECT_EQ(form->windowTitle(), "Lexaro Vazu");
    EXPECT_EQ(Child<QLabel>(*form, "TitleLabel")->text(), "Text Translator");
    // Empty at the start, although the start page has already been opened.
    EXPECT_EQ(form->statusText(), "");

    // The address is appended to the service address as it stands, followed by "&lp=" and the
    // pair, which matches the selection checked above.
    type("http://127.0.0.1/p.html");
    Child<QPushButton>(*form, "TranslateBtn")->click();
    EXPECT_EQ(browser.navigations.back(),
              kServiceUrl + "http://127.0.0.1/p.html&lp=" + (french ? "fr_en" : "en_fr"));
    EXPECT_TRUE(env.reports.empty());
}

// Only the value 1 gives French. 0, unknown numbers and a missing value all give English.
INSTANTIATE_TEST_SUITE_P(Values, InterfaceLanguage,
                         ::testing::Values(LanguageRow{1, true}, LanguageRow{0, false},
                                           LanguageRow{2, false}, LanguageRow{-1, false},
                                           LanguageRow{std::nullopt, false}));

// Looks at the text shown in the closed boxes, where the test above compares list entries and
// indexes.
TEST_F(MainFormTest, FrenchNamesShowInTheBoxes) {
    env.setInterfaceLanguage(1);
    create();
    EXPECT_EQ(Child<LanguagePicker>(*form, "SourceBox")->currentText(),
              QString::fromUtf8("Français"));
    EXPECT_EQ(Child<LanguagePicker>(*form, "DestinationBox")->currentText(), "Anglais");
}

// --- Start -------------------------------------------------------------------

TEST_F(MainFormTest, StartsInTheProgramFolderWithTheEnglishStartPage) {
    // Leaves the program folder first, so the check below can pass only if the window changes the
    // directory itself.
    QDir::setCurrent(QDir::tempPath());
    // French is set on purpose: the start page stays the English one even then.
    env.setInterfaceLanguage(1);
    create();
    const QString programDir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(QDir::currentPath(), programDir);
    ASSERT_FALSE(browser.navigations.empty());
    const std::string start =
        QDir(programDir).filePath("Help/English/core_application.htm").toStdString();
    // The start page has to be the very first navigation, made during construction and before the
    // window is shown.
    EXPECT_EQ(browser.navigations.front(), start);
    EXPECT_TRUE(std::filesystem::is_regular_file(start))
        << "the help pages travel with the program";
    // BeforeNavigate2 of the program's own navigation shows in the box, but
    // only Visit records addresses.
    EXPECT_EQ(Child<QComboBox>(*form, "AddressEdit")->currentText().toStdString(),
              "file://" + start);
    EXPECT_EQ(Child<QComboBox>(*form, "AddressEdit")->count(), 0);
}

TEST_F(MainFormTest, ActivationPutsTheFocusInTheAddressBox) {
    create();
    showActive();
    // The focus may arrive a little after the window becomes active, so the condition is polled
    // for up to 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* f = QApplication::focusWidget();
            // An editable box hands the focus to its inner line edit, so either of the two counts.
            return f == Child<QComboBox>(*form, "AddressEdit") ||
                   f == Child<QComboBox>(*form, "AddressEdit")->lineEdit();
        },
        5000));
}

// --- Browsing --------------------------------------------------------------

TEST_F(MainFormTest, VisitAndEnterRecordEachAddressOnceSorted) {
    create();
    showActive();
    enum class Via { Click, Enter };
    struct Step {
        Via via;
        const char* typed;
        QStringList list;
    };
    // The steps share one list. A known address in another case is visited but not added again,
    // and "0.example" goes to the front because digits sort before letters.
    const Step steps[] = {
        {Via::Click, "http://b.example/", {"http://b.example/"}},
        {Via::Enter, "http://A.example/", {"http://A.example/", "http://b.example/"}},
        {Via::Click, "HTTP://B.EXAMPLE/", {"http://A.example/", "http://b.example/"}},
        // The box is read again after Navigate: the address the browser reports goes in.
        {Via::Enter,
         "example.org",
         {"http://A.example/", "http://b.example/", "http://example.org/"}},
        {Via::Enter,
         "http://EXAMPLE.org/",
         {"http://A.example/", "http://b.example/", "http://example.org/"}},
        {Via::Click,
         "http://0.example/",
         {"http://0.example/", "http://A.example/", "http://b.example/", "http://example.org/"}},
    };
    for (const auto& s : steps) {
        type(s.typed);
        // Opening the start page already counted as a navigation, so the steps compare with the
        // number just before them.
        const std::size_t before = browser.navigations.size();
        if (s.via == Via::Click) {
            Child<QPushButton>(*form, "VisitButton")->click();
        } else {
            Child<QComboBox>(*form, "AddressEdit")->setFocus();
            // Sent to the focus widget, because keys typed into an editable box go to its line
            // edit and not to the box.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        ASSERT_EQ(browser.navigations.size(), before + 1) << s.typed;
        // The browser gets "example.org" as typed; only the address it reports back has the scheme
        // and the final slash.
        EXPECT_EQ(browser.navigations.back(), s.typed) << "navigated unchanged";
        EXPECT_EQ(items(Child<QComboBox>(*form, "AddressEdit")), s.list) << s.typed;
    }
    // Other keys are typing, not visiting.
    const std::size_t before = browser.navigations.size();
    Child<QComboBox>(*form, "AddressEdit")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);  // the keypad's Enter visits too
    // Two keys but one navigation: the letter only changes the text, and Enter visits.
    EXPECT_EQ(browser.navigations.size(), before + 1);
    EXPECT_TRUE(env.reports.empty());
}

TEST_F(MainFormTest, VisitRefusedByTheBrowserIsReportedAndNotRecorded) {
    create();
    type("");
    Child<QPushButton>(*form, "VisitButton")->click();
    ASSERT_EQ(env.reports.size(), 1u);
    EXPECT_EQ(env.reports[0].kind, MessageKind::Error);
    EXPECT_TRUE(env.reports[0].text.startsWith("Navigation refused"))
        << env.reports[0].text.toStdString();
    // An address enters the list only after the browser has taken it, so a refused one leaves no
    // entry.
    EXPECT_EQ(Child<QComboBox>(*form, "AddressEdit")->count(), 0);
}

TEST_F(MainFormTest, TranslateUrlTwiceSendsTheServiceAddressTheSecondTime) {
    create();
    // The page has a query of its own with "&", which shows that the address is sent on without
    // being escaped.
    const std::string page = "http://127.0.0.1/page?a=1&b=2";
    type(QString::fromStdString(page));
    Child<QPushButton>(*form, "TranslateBtn")->click();
    const std::string first = kServiceUrl + page + "&lp=en_fr";
    EXPECT_EQ(browser.navigations.back(), first);
    // The box now holds the service address, because the browser reported it as the page being
    // opened. The second click reads the box again and so wraps the service address in another
    // one.
    EXPECT_EQ(Child<QComboBox>(*form, "AddressEdit")->currentText().toStdString(), first);
    Child<QPushButton>(*form, "TranslateBtn")->click();
    EXPECT_EQ(browser.navigations.back(), kServiceUrl + first + "&lp=en_fr");
    EXPECT_EQ(Child<QComboBox>(*form, "AddressEdit")->count(), 0) << "translating records nothing";
    EXPECT_TRUE(env.reports.empty());
}

TEST_F(MainFormTest, UnreachableServiceIsSaidInStatusBarAndMessage) {
    // Keeps a port that refuses connections for the length of the test. Its number goes into the
    // service address and is expected again in the message.
    const lexaro::test::RefusingPort nobody;
    const int port = nobody.port();
    // Written before create(), so that the window uses this service from its start.
    env.writeSettings("[Service]\nTranslationServiceUrl=http://127.0.0.1:" + std::to_string(port) +
                      "/babelfish/trurl_pagecontent?url=\n");
    create();
    type("http://127.0.0.1/p.html");
    // A copy of the whole list, which already holds the start page. Comparing it afterwards shows
    // that the check of the service comes before any navigation.
    const auto before = browser.navigations;
    Child<QPushButton>(*form, "TranslateBtn")->click();
    EXPECT_EQ(browser.navigations, before) << "nothing is sent to a service that is not there";
    ASSERT_EQ(env.reports.size(), 1u);
    EXPECT_EQ(env.reports[0].kind, MessageKind::Error);
    EXPECT_TRUE(
        env.reports[0].text.contains(QStringLiteral("127.0.0.1:%1) cannot be reached").arg(port)))
        << env.reports[0].text.toStdString();
    // Both places have to carry the same wording, the status bar and the message.
    EXPECT_EQ(form->statusText(), env.reports[0].text);
}

TEST_F(MainFormTest, BrowserEventsReachStatusBarAndAddressBox) {
    create();
    EXPECT_EQ(form->statusText(), "");
    browser.emitStatusText("Opening page http://127.0.0.1/x...");
    EXPECT_EQ(form->statusText(), "Opening page http://127.0.0.1/x...");
    // The box takes over the reported address also when the second argument is false.
    browser.emitBeforeNavigate2("http://127.0.0.1/frame.html", false);
    EXPECT_EQ(Child<QComboBox>(*form, "AddressEdit")->currentText(), "http://127.0.0.1/frame.html");
    // An empty text has to clear the bar, not leave the last message standing.
    browser.emitStatusText("");
    EXPECT_EQ(form->statusText(), "");
}

TEST_F(MainFormTest, BackAndForwardWithoutHistoryReportNothing) {
    create();
    // Counts from here, since creating the window may already have called the browser.
    const std::size_t calls = browser.calls.size();
    Child<QToolButton>(*form, "BackButton")->click();
    Child<QToolButton>(*form, "ForwardButton")->click();
    EXPECT_TRUE(env.reports.empty());
    // Both calls reach the browser although there is nowhere to go, and the user is not bothered
    // with a message about it.
    ASSERT_EQ(browser.calls.size(), calls + 2);
    EXPECT_EQ(browser.calls[calls], "GoBack");
    EXPECT_EQ(browser.calls[calls + 1], "GoForward");

    type("http://127.0.0.1/two.html");
    Child<QPushButton>(*form, "VisitButton")->click();
    Child<QToolButton>(*form, "BackButton")->click();
    // Back from the only page visited leads to the start page, the first navigation of the list.
    EXPECT_EQ(browser.LocationURL(), browser.navigations.front());
    Child<QToolButton>(*form, "ForwardButton")->click();
    EXPECT_EQ(browser.LocationURL(), "http://127.0.0.1/two.html");
    EXPECT_TRUE(env.reports.empty());
}

// --- Language pair ---------------------------------------------------------

TEST_F(MainFormTest, TranslateButtonsFollowThePairTheUserPicks) {
    create();
    showActive();
    enum Box { Source, Target };
    struct Step {
        Box box;
        int index;
        bool enabled;  // source/target after the step in the comment
    };
    // Each step changes one box and keeps the other, starting from en_fr. In this table the
    // enabled pairs have English on exactly one side: ru_en and en_ja work, while ru_fr, ja_ja and
    // en_en do not.
    const Step steps[] = {
        {Target, 0, false},   // en_en
        {Target, 2, true},    // en_fr
        {Source, 7, false},   // ru_fr
        {Target, 0, true},    // ru_en
        {Source, 2, true},    // fr_en
        {Target, 11, false},  // fr_ja
        {Source, 0, true},    // en_ja
        {Source, 11, false},  // ja_ja
        {Target, 0, true},    // ja_en
        {Source, 10, true},   // zt_en
        {Target, 12, false},  // zt_ko
    };
    for (const auto& s : steps) {
        pick(s.box == Source ? Child<LanguagePicker>(*form, "SourceBox")
                             : Child<LanguagePicker>(*form, "DestinationBox"),
             s.index);
        // Both translate buttons depend on the same pair, so they have to change together.
        EXPECT_EQ(Child<QPushButton>(*form, "TranslateBtn")->isEnabled(), s.enabled)
            << s.box << " " << s.index;
        EXPECT_EQ(Child<QPushButton>(*form, "TranslateTextBtn")->isEnabled(), s.enabled)
            << s.box << " " << s.index;
    }
    // A selection made by the program is not a change by the user.
    pick(Child<LanguagePicker>(*form, "DestinationBox"), 0);
    // Confirms zt_en as the starting point, or the check after the change by the program would
    // prove nothing.
    ASSERT_TRUE(Child<QPushButton>(*form, "TranslateBtn")->isEnabled());
    // The pair is now zt_zt, which would disable the buttons if a user had picked it. QComboBox
    // sends activated() only for the user's choice, so they stay as they were.
    Child<LanguagePicker>(*form, "DestinationBox")->setCurrentIndex(10);
    EXPECT_TRUE(Child<QPushButton>(*form, "TranslateBtn")->isEnabled());
    EXPECT_TRUE(env.reports.empty());
}

// --- Names and layout ------------------------------------------------------

TEST_F(MainFormTest, EveryControlHasItsNameAndAnAccessibleName) {
    // With French set, the control names below still have to be the same ones; only captions and
    // accessible names follow the language.
    env.setInterfaceLanguage(1);
    create();
    const char* widgets[] = {"BackButton",
                             "ForwardButton",
                             "SaveButton",
                             "SourceLabel",
                             "SourceBox",
                             "labelTo",
                             "TargetLabel",
                             "DestinationBox",
                             "CurrencyButton",
                             "AddressLabel",
                             "AddressEdit",
                             "VisitButton",
                             "TranslateBtn",
                             "OpenBtn",
                             "TranslateTextBtn",
                             "Source",
                             "IE",
                             "Status",
                             "StatusPanel",
                             "ToolBar",
                             "LanguagePanel",
                             "AddressBar",
                             "TextPanel",
                             "TitleLabel",
                             "TitleLine",
                             "File1",
                             "Tools1",
                             "Help1",
                             "MainMenu",
                             "MainPanel"};
    for (const char* name : widgets) {
        auto* w = form->findChild<QWidget*>(QLatin1String(name));
        // Fatal, because the next line uses the pointer; the name in the message tells which
        // control is missing.
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    }
    EXPECT_FALSE(form->accessibleName().isEmpty());
    // Menu items are QAction objects and not widgets, so the search above cannot find them.
    for (const char* name :
         {"SaveMenu", "PrintMenu", "Exit1", "ConvertMenu", "CenterMenu", "Index1", "About1"}) {
        auto* a = form->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->text().isEmpty()) << name;
        EXPECT_FALSE(a->icon().isNull()) << name << " has its 16x16 picture";
    }
    // The French labels name the boxes for a screen reader.
    EXPECT_EQ(Child<LanguagePicker>(*form, "SourceBox")->accessibleName(),
              QString::fromUtf8("Langue de Départ"));
    EXPECT_EQ(Child<QComboBox>(*form, "AddressEdit")->accessibleName(), "Adresse");
}

TEST_F(MainFormTest, LayoutAsDesigned) {
    create();
    // The first start opens maximised, so the window is brought to its normal state before it gets
    // the design size.
    form->showNormal();
    form->resize(680, 500);
    // Sizes are final only after the window has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (QToolButton* b :
         {Child<QToolButton>(*form, "BackButton"), Child<QToolButton>(*form, "ForwardButton"),
          Child<QToolButton>(*form, "SaveButton"), Child<QToolButton>(*form, "CurrencyButton")}) {
        EXPECT_EQ(b->size(), QSize(64, 44)) << b->objectName().toStdString();
        EXPECT_EQ(b->iconSize(), QSize(24, 24));
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
    EXPECT_EQ(Child<QWidget>(*form, "TextPanel")->width(), 240);
    EXPECT_TRUE(Child<QLabel>(*form, "TitleLabel")->font().bold());
    EXPECT_EQ(Child<QLabel>(*form, "TitleLabel")->font().pixelSize(), 13);
    EXPECT_EQ(form->font().pixelSize(), 11);
    for (QPushButton* b :
         {Child<QPushButton>(*form, "VisitButton"), Child<QPushButton>(*form, "TranslateBtn"),
          Child<QPushButton>(*form, "OpenBtn"), Child<QPushButton>(*form, "TranslateTextBtn")})
        EXPECT_TRUE(b->isFlat()) << b->objectName().toStdString();
    EXPECT_TRUE(Child<QComboBox>(*form, "AddressEdit")->isEditable());
    EXPECT_FALSE(Child<LanguagePicker>(*form, "SourceBox")->isEditable());
    EXPECT_EQ(Child<QTextEdit>(*form, "Source")->horizontalScrollBarPolicy(),
              Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Child<QTextEdit>(*form, "Source")->lineWrapMode(), QTextEdit::WidgetWidth);
    // The tool bar sits above the address bar, the address bar above the column.
    EXPECT_LT(Child<QToolBar>(*form, "ToolBar")->geometry().bottom(),
              form->centralWidget()->geometry().top() + 1);
    EXPECT_LT(Child<QWidget>(*form, "AddressBar")->geometry().bottom(),
              Child<QWidget>(*form, "TextPanel")->geometry().top());
    EXPECT_GT(Child<QWidget>(*form, "IE")->geometry().left(),
              Child<QWidget>(*form, "TextPanel")->geometry().right());

    // The address box takes the width; Visit and Translate URL stay at the right edge.
    const int boxBefore = Child<QComboBox>(*form, "AddressEdit")->width();
    // The distance is measured before resizing, so the check does not depend on the margins chosen
    // in the layout.
    const int gapBefore = Child<QWidget>(*form, "AddressBar")->width() -
                          Child<QPushButton>(*form, "TranslateBtn")->geometry().right();
    form->resize(1000, 500);
    // Gives the pending resize and layout events time to run; otherwise the old widths could be
    // measured.
    QTest::qWait(0);
    QApplication::processEvents();
    // 1000 - 680 = 320: the box takes all of the extra width, while the buttons and the text
    // column keep theirs.
    EXPECT_EQ(Child<QComboBox>(*form, "AddressEdit")->width() - boxBefore, 320);
    EXPECT_EQ(Child<QWidget>(*form, "AddressBar")->width() -
                  Child<QPushButton>(*form, "TranslateBtn")->geometry().right(),
              gapBefore);
    EXPECT_EQ(Child<QWidget>(*form, "TextPanel")->width(), 240);
}

// --- Placement -------------------------------------------------------------

TEST_F(MainFormTest, FirstStartIsCentredThenMaximised) {
    create();
    // The window is not shown in this test, so the state must already be set by the constructor.
    EXPECT_TRUE(form->windowState().testFlag(Qt::WindowMaximized));
    QRect expected(0, 0, 680, 500);
    // Worked out from the screen in use, so the test holds for any screen size.
    expected.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    // normalGeometry() is the place the window returns to when it is no longer maximised;
    // geometry() would not tell that here.
    EXPECT_EQ(form->normalGeometry(), expected);
}

class PlacementRestart : public MainFormTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlacementRestart, PlacementSurvivesARestart) {
    const bool maximised = GetParam();
    // Differs from the first-start size of 680 by 500, so a window that ignored the saved file
    // could not pass.
    const QRect normal(33, 44, 700, 520);
    create();
    // The normal geometry is set while the window is not maximised, because that is the rectangle
    // to be saved.
    form->showNormal();
    form->setGeometry(normal);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    if (maximised) {
        // Maximising afterwards must not replace the saved normal rectangle with that of the whole
        // screen.
        form->showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }, 5000));
    }
    Child<QAction>(*form, "Exit1")->trigger();  // closes the window, as the title bar does
    EXPECT_FALSE(form->isVisible());
    // Destroys the first window before the second one is created, so nothing but the file can
    // carry the placement over.
    form.reset();
    ASSERT_TRUE(QFile::exists(env.formIni()));

    create();
    // Checked once before show() and again after it, since showing the window must not undo the
    // restored state.
    EXPECT_EQ(form->windowState().testFlag(Qt::WindowMaximized), maximised);
    EXPECT_EQ(form->normalGeometry(), normal);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->isMaximized(), maximised);
    // A maximised window fills the screen, so its current geometry can be compared with the saved
    // one only in the normal state.
    if (!maximised) {
        EXPECT_EQ(form->geometry(), normal);
    }
}

INSTANTIATE_TEST_SUITE_P(States, PlacementRestart, ::testing::Values(false, true));

}  // namespace
