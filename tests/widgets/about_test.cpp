// The about box: its design, the web-site link in both variants, the shell's
// results, and the band's boxes freeing themselves.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "tests/widgets/abouttestsupport.h"
#include "widgets/aboutform.h"

using namespace lexaro;
using namespace lexaro::test;

namespace {

// Shared base of the suites below. GoogleTest builds a new fixture for each test, so reports and
// recorded calls do not leak from one test to the next, only between the rounds of a loop inside
// one test.
class AboutTest : public ::testing::Test {
protected:
    ShellExecuteFn recorder(int result) {
        return [this, result](WindowHandle owner, const std::string& file,
                              const std::string& params, const std::string& dir) {
            calls.push_back({owner, file, params, dir});
            return result;
        };
    }
    // Qt carries out deleteLater only when a DeferredDelete event is delivered, and a test body
    // runs no event loop of its own. The null receiver delivers the pending ones for all objects
    // at once.
    static void flushDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AboutEnvironment env;
    // Calls in the order they were made. Nothing empties the list within a test, so a loop that
    // expects one call per round has to clear it.
    std::vector<ShellCall> calls;
};

// ---------------------------------------------------------------------------
// Design

struct Place {
    const char* name;
    // Position and size relative to the parent widget, in the order x, y, width, height.
    QRect geometry;
};

TEST_F(AboutTest, ControlsSitWhereDesigned) {
    TAboutForm box;
    const Place places[] = {{"IconImage", {16, 8, 64, 64}},
                            {"NameLabel", {96, 8, 174, 20}},
                            {"Label2", {200, 30, 67, 13}},
                            {"LinkLabel", {106, 54, 165, 13}},
                            {"OkButton", {104, 118, 75, 25}}};
    // The same checks run before and after show(), because showing a widget can polish its style
    // or activate a layout and so move or resize controls that were right when created.
    for (bool shown : {false, true}) {
        if (shown)
            box.show();
        SCOPED_TRACE(shown ? "shown" : "created");
        EXPECT_EQ(box.size(), QSize(282, 155));
        // Equal minimum and maximum sizes are how Qt expresses a fixed size.
        EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "a dialog border does not resize";
        for (const Place& p : places) {
            // The lookup asks for QWidget so that labels and the button are all found by the same
            // call. The assertion after it must stop the test, since the pointer is dereferenced
            // next.
            auto* w = box.findChild<QWidget*>(QString::fromLatin1(p.name));
            ASSERT_NE(w, nullptr) << p.name;
            EXPECT_EQ(w->geometry(), p.geometry) << p.name;
            EXPECT_FALSE(w->accessibleName().isEmpty()) << p.name;
        }
    }
}

TEST_F(AboutTest, CaptionsFontsAndLooks) {
    TAboutForm box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(box.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(box.font().pixelSize(), 11);
    EXPECT_EQ(box.palette().color(QPalette::Window), box.palette().color(QPalette::Button));

    EXPECT_FALSE(Child<QLabel>(box, "IconImage")->pixmap().isNull());
    // The size is taken in device-independent pixels: a 128 by 128 pixmap with a pixel ratio of 2
    // also counts as 64 by 64, so the check holds on high-density screens.
    EXPECT_EQ(Child<QLabel>(box, "IconImage")->pixmap().deviceIndependentSize().toSize(),
              QSize(64, 64));

    EXPECT_EQ(Child<QLabel>(box, "NameLabel")->text(), QStringLiteral("Lexaro"));
    EXPECT_EQ(Child<QLabel>(box, "NameLabel")->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(Child<QLabel>(box, "NameLabel")->font().pixelSize(), 16);
    EXPECT_TRUE(Child<QLabel>(box, "NameLabel")->font().bold());
    // Alignment is a set of flags. Testing the one bit leaves the vertical alignment free.
    EXPECT_TRUE(Child<QLabel>(box, "NameLabel")->alignment() & Qt::AlignRight);

    EXPECT_EQ(Child<QLabel>(box, "Label2")->text(), QStringLiteral("v 2.0"));
    EXPECT_TRUE(Child<QLabel>(box, "Label2")->alignment() & Qt::AlignRight);

    // The host of ProductWebSiteUrl, without scheme, port or path.
    EXPECT_EQ(Child<QLabel>(box, "LinkLabel")->text(), QStringLiteral("www.lexaro.example"));
    const QFont link = Child<QLabel>(box, "LinkLabel")->font();
    EXPECT_EQ(link.family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(link.pixelSize(), 11);
    EXPECT_TRUE(link.bold());
    EXPECT_TRUE(link.underline());
    EXPECT_EQ(Child<QLabel>(box, "LinkLabel")->palette().color(QPalette::WindowText),
              QColor(0, 0, 255));
    EXPECT_EQ(Child<QLabel>(box, "LinkLabel")->cursor().shape(), Qt::PointingHandCursor);

    EXPECT_EQ(Child<QPushButton>(box, "OkButton")->text(), QStringLiteral("OK"));
    EXPECT_FALSE(Child<QPushButton>(box, "OkButton")->icon().isNull());
    EXPECT_TRUE(Child<QPushButton>(box, "OkButton")->isDefault());
    // Only the Tab bit has to be missing; a policy that takes focus by click would still pass.
    EXPECT_FALSE(Child<QPushButton>(box, "OkButton")->focusPolicy() & Qt::TabFocus)
        << "passed over by the Tab key";
}

TEST_F(AboutTest, CentredOnTheDesktop) {
    TAboutForm box;
    box.show();
    // The available geometry leaves out areas such as task bars, and the frame geometry used below
    // includes the title bar and borders, so it is the whole window that must be centred.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = box.frameGeometry().center() - screen.center();
    // The tolerance is the sum of both distances and absorbs rounding of odd sizes: an offset of
    // 1,1 passes, 2,1 does not.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

TEST_F(AboutTest, OkButtonStaysAnchoredToTheBottom) {
    TAboutForm box;
    // The box grows from 155 to 200, that is by 45, so the button's top moves from 118 to 163. The
    // gap below it stays 12: 155 - 118 - 25 before and 200 - 163 - 25 after.
    box.setFixedSize(282, 200);
    box.show();
    EXPECT_EQ(Child<QPushButton>(box, "OkButton")->geometry(), QRect(104, 163, 75, 25));
}

struct OkCase {
    const char* name;
    std::function<void(TAboutForm&)> press;
};
// GoogleTest finds this overload by argument type and prints the case name; without it a failure
// would show the raw bytes of the struct. The other PrintTo functions serve the same end.
void PrintTo(const OkCase& c, std::ostream* os) {
    *os << c.name;
}

class AboutOkTest : public AboutTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(AboutOkTest, ClosesWithModalResultOk) {
    TAboutForm box;
    // exec() blocks, so the press has to be queued beforehand; a zero timer fires once the modal
    // loop runs. With the box as context the timer is dropped if the box goes first.
    QTimer::singleShot(0, &box, [&] { GetParam().press(box); });
    EXPECT_EQ(box.exec(), 1);
    EXPECT_FALSE(box.isVisible());
}

// Click goes to the button, while Enter is sent to the box itself and so depends on the box
// passing it on to its default button. The case names become part of the test names, which allow
// no spaces.
INSTANTIATE_TEST_SUITE_P(
    Ways, AboutOkTest,
    ::testing::Values(OkCase{"Click",
                             [](TAboutForm& b) {
                                 QTest::mouseClick(Child<QPushButton>(b, "OkButton"),
                                                   Qt::LeftButton);
                             }},
                      OkCase{"Enter", [](TAboutForm& b) { QTest::keyClick(&b, Qt::Key_Return); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The web-site link

struct LinkCase {
    const char* name;
    AboutVariant variant;
    // An empty optional stands for a machine on which no language value is set.
    std::optional<int> machineLanguage;
    // Handed to the constructor. The Band rows follow it; the Desktop rows must ignore it.
    int bandLanguage;
    bool english;  // "/en" added
};
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class AboutLinkTest : public AboutTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(AboutLinkTest, OpensTheSiteForTheLanguage) {
    const LinkCase& c = GetParam();
    env.setInterfaceLanguage(c.machineLanguage);
    // Created on the heap because a Band box deletes itself. The QPointer turns null when that
    // happens, which makes the later checks possible without touching a dead object.
    QPointer<TAboutForm> box = new TAboutForm(nullptr, c.variant, c.bandLanguage);
    box->setShellExecute(recorder(42));
    box->show();
    // Read before the click, as the box may no longer exist afterwards.
    const auto owner = static_cast<WindowHandle>(box->winId());
    QTest::mouseClick(Child<QLabel>(*box, "LinkLabel"), Qt::LeftButton);

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, kSiteUrl + (c.english ? "/en" : ""));
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[0].parameters, "");
    EXPECT_EQ(calls[0].directory, "");
    EXPECT_TRUE(env.reports.empty());
    // Guards against a box already gone; one that still exists here must at least be hidden.
    if (box) {
        EXPECT_FALSE(box->isVisible());
    }
    flushDeletes();
    EXPECT_EQ(box.isNull(), c.variant == AboutVariant::Band);
    // Frees the Desktop box. For a Band box the pointer is null by now, and deleting null does
    // nothing.
    delete box.data();
}

// Language 0, or no value at all, gives the address with "/en"; 1, 2 and -1 give the plain one.
// The first two Band rows set machine and band against each other: machine 1 with band 0 must
// yield "/en". DesktopNoValue passes 1 to the constructor and still expects English.
INSTANTIATE_TEST_SUITE_P(
    Languages, AboutLinkTest,
    ::testing::Values(LinkCase{"DesktopEnglish", AboutVariant::Desktop, 0, 0, true},
                      LinkCase{"DesktopFrench", AboutVariant::Desktop, 1, 0, false},
                      LinkCase{"DesktopTwo", AboutVariant::Desktop, 2, 0, false},
                      LinkCase{"DesktopMinusOne", AboutVariant::Desktop, -1, 0, false},
                      LinkCase{"DesktopNoValue", AboutVariant::Desktop, std::nullopt, 1, true},
                      LinkCase{"BandGivenEnglishOnAFrenchMachine", AboutVariant::Band, 1, 0, true},
                      LinkCase{"BandGivenFrenchOnAnEnglishMachine", AboutVariant::Band, 0, 1,
                               false},
                      LinkCase{"BandGivenTwo", AboutVariant::Band, 0, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutTest, DesktopReadsTheLanguageAtEachClick) {
    env.setInterfaceLanguage(1);
    TAboutForm box;
    box.setShellExecute(recorder(42));
    // Changed after construction and before the first click, so a box that kept the language it
    // found when built would open the plain address and fail.
    env.setInterfaceLanguage(0);
    box.show();
    QTest::mouseClick(Child<QLabel>(box, "LinkLabel"), Qt::LeftButton);
    env.setInterfaceLanguage(1);
    // Following the link closed the box, so it has to be shown again for the second click.
    box.show();
    QTest::mouseClick(Child<QLabel>(box, "LinkLabel"), Qt::LeftButton);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].file, kSiteUrl + "/en");
    EXPECT_EQ(calls[1].file, kSiteUrl);
}

// The link is not for the mouse alone: Tab reaches it, Enter and Space follow
// it, and assistive tools see a link named by its caption with a press action.
TEST_F(AboutTest, TheLinkIsFollowedByKeyboardAndAssistiveTools) {
    struct Way {
        const char* name;
        std::function<void(TAboutForm&, QLabel*)> follow;
    } ways[] = {
        {"Tab then Enter",
         [](TAboutForm& box, QLabel* link) {
             // The key goes to the box, whose focus is on OK at this point, and must move it to
             // the link. The next key is then sent to the link directly.
             QTest::keyClick(&box, Qt::Key_Tab);
             EXPECT_TRUE(link->hasFocus());
             QTest::keyClick(link, Qt::Key_Return);
         }},
        {"Tab then Space",
         [](TAboutForm& box, QLabel* link) {
             QTest::keyClick(&box, Qt::Key_Tab);
             EXPECT_TRUE(link->hasFocus());
             QTest::keyClick(link, Qt::Key_Space);
         }},
        {"press action",
         [](TAboutForm&, QLabel* link) {
             QAccessibleInterface* a = QAccessible::queryAccessibleInterface(link);
             // An assertion that fails inside this lambda leaves only the lambda. The test goes on
             // and then also fails on the number of calls.
             ASSERT_NE(a, nullptr);
             EXPECT_EQ(a->role(), QAccessible::Link);
             EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("www.lexaro.example"));
             EXPECT_TRUE(a->state().focusable);
             ASSERT_NE(a->actionInterface(), nullptr);
             ASSERT_TRUE(a->actionInterface()->actionNames().contains(
                 QAccessibleActionInterface::pressAction()));
             a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The recorder is shared by the three rounds; without this the second round would count
        // two calls.
        calls.clear();
        TAboutForm box;
        box.setShellExecute(recorder(42));
        box.show();
        // hasFocus() is true only in the active window, so the focus checks need to wait for
        // activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        // At opening Enter still belongs to OK.
        EXPECT_TRUE(Child<QPushButton>(box, "OkButton")->hasFocus());
        way.follow(box, Child<QLabel>(box, "LinkLabel"));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].file, kSiteUrl + "/en");
        EXPECT_FALSE(box.isVisible());
    }
}

struct ResultCase {
    int result;
    const char* message;  // nullptr: the box closes without a word
};
void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << c.result;
}

class AboutResultTest : public AboutTest, public ::testing::WithParamInterface<ResultCase> {};

// The shell is asked exactly once in either case; the result alone decides between an error report
// with the box left open and a silent close.
TEST_P(AboutResultTest, ListedErrorsAreShownAndKeepTheBoxOpen) {
    const ResultCase& c = GetParam();
    TAboutForm box;
    box.setShellExecute(recorder(c.result));
    box.show();
    QTest::mouseClick(Child<QLabel>(box, "LinkLabel"), Qt::LeftButton);
    ASSERT_EQ(calls.size(), 1u);
    if (c.message) {
        ASSERT_EQ(env.reports.size(), 1u);
        EXPECT_EQ(env.reports[0].kind, MessageKind::Error);
        EXPECT_EQ(env.reports[0].text, QString::fromUtf8(c.message));
        EXPECT_TRUE(box.isVisible());
    } else {
        EXPECT_TRUE(env.reports.empty());
        EXPECT_FALSE(box.isVisible());
    }
}

// The row with 4 shows that the box goes by listed codes and not by a range: 4 is as low as the
// reported 0, 2 and 31, yet it closes the box like 33 and 42.
INSTANTIATE_TEST_SUITE_P(
    Results, AboutResultTest,
    ::testing::Values(
        ResultCase{31, "There is no application associated with the given filename extension."},
        ResultCase{2, "The specified file was not found."},
        ResultCase{0, "The operating system is out of memory or resources."},
        ResultCase{4, nullptr}, ResultCase{33, nullptr}, ResultCase{42, nullptr}),
    [](const auto& info) { return "Result" + std::to_string(info.param.result); });

// The real shell behind the link: openers found through BROWSER or PATH.
struct RealLinkCase {
    const char* name;
    // Runs before the box is built and arranges which opener, if any, can be found.
    std::function<void(AboutEnvironment&)> setUp;
    int language;
    const char* message;  // nullptr: opened, the box closes
};
void PrintTo(const RealLinkCase& c, std::ostream* os) {
    *os << c.name;
}

class AboutRealShellTest : public AboutTest, public ::testing::WithParamInterface<RealLinkCase> {};

// No recorder is set here, so the click runs the box's own shell function, and the outcome is read
// from the environment instead of calls.
TEST_P(AboutRealShellTest, LinkThroughTheDesktopOpener) {
    const RealLinkCase& c = GetParam();
    c.setUp(env);
    env.setInterfaceLanguage(c.language);
    TAboutForm box;
    box.show();
    QTest::mouseClick(Child<QLabel>(box, "LinkLabel"), Qt::LeftButton);
    if (c.message) {
        ASSERT_EQ(env.reports.size(), 1u);
        EXPECT_EQ(env.reports[0].text, QString::fromUtf8(c.message));
        EXPECT_TRUE(box.isVisible());
    } else {
        EXPECT_TRUE(env.reports.empty());
        EXPECT_FALSE(box.isVisible());
        // Stops the test when no opener ran, since the optional is dereferenced next.
        ASSERT_TRUE(env.recorded().has_value());
        // Comparing whole lists also proves that the address was the only string recorded.
        EXPECT_EQ(*env.recorded(), Strings{kSiteUrl + (c.language == 0 ? "/en" : "")});
    }
}

// An opener that is found but exits with 3 must lead to the same message as having none; the one
// installed with 0 counts as success.
INSTANTIATE_TEST_SUITE_P(
    Openers, AboutRealShellTest,
    ::testing::Values(
        RealLinkCase{"XdgOpen", [](AboutEnvironment& e) { e.installXdgOpen(0); }, 0, nullptr},
        RealLinkCase{"Browser",
                     [](AboutEnvironment& e) {
                         // The recorder lies in the environment's bin directory while BROWSER
                         // holds just its bare name, so the name has to be looked up.
                         e.writeRecorder(e.dir() / "bin" / "webber", 0);
                         ::setenv("BROWSER", "webber", 1);
                     },
                     1, nullptr},
        RealLinkCase{"NoOpener", [](AboutEnvironment&) {}, 0,
                     "There is no application associated with the given filename extension."},
        RealLinkCase{"OpenerFindsNoTool", [](AboutEnvironment& e) { e.installXdgOpen(3); }, 0,
                     "There is no application associated with the given filename extension."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Lifetime

struct CloseCase {
    const char* name;
    std::function<void(TAboutForm&)> close;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class AboutLifetimeTest : public AboutTest, public ::testing::WithParamInterface<CloseCase> {};

// Each way of closing is tried on both variants, so freeing must depend on the variant and not on
// how the box was closed.
TEST_P(AboutLifetimeTest, BandBoxFreesItselfDesktopBoxStays) {
    for (AboutVariant variant : {AboutVariant::Band, AboutVariant::Desktop}) {
        SCOPED_TRACE(variant == AboutVariant::Band ? "band" : "desktop");
        QPointer<TAboutForm> box = new TAboutForm(nullptr, variant, 0);
        // Needed by the Link way, which would otherwise reach the real shell; 42 is a result that
        // closes the box.
        box->setShellExecute(recorder(42));
        box->show();
        GetParam().close(*box);
        flushDeletes();
        if (variant == AboutVariant::Band) {
            EXPECT_TRUE(box.isNull());
        } else {
            ASSERT_FALSE(box.isNull());
            EXPECT_FALSE(box->isVisible());
            // A Desktop box stays with its creator, so the test frees it.
            delete box.data();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AboutLifetimeTest,
    ::testing::Values(CloseCase{"OkButton",
                                [](TAboutForm& b) {
                                    QTest::mouseClick(Child<QPushButton>(b, "OkButton"),
                                                      Qt::LeftButton);
                                }},
                      CloseCase{"TitleBar", [](TAboutForm& b) { b.close(); }},
                      CloseCase{"Link",
                                [](TAboutForm& b) {
                                    QTest::mouseClick(Child<QLabel>(b, "LinkLabel"),
                                                      Qt::LeftButton);
                                }},
                      CloseCase{"Modal",
                                [](TAboutForm& b) {
                                    // Queued before exec(), which does not return until the box is
                                    // closed; the click then happens inside the modal loop.
                                    QTimer::singleShot(0, Child<QPushButton>(b, "OkButton"), [&b] {
                                        Child<QPushButton>(b, "OkButton")->click();
                                    });
                                    b.exec();
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
