// lexaro-browser with the band module registered as a toolbar: a local page
// opened in the real WebEngine, the band shown from the Toolbars menu, and
// Translate making the host's own view load the request from the local
// service on 127.0.0.1. One service and one window serve every case.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "band/ostrelids.h"
#include "browserhost/browserwindow.h"
#include "platform/com/loader.h"
#include "platform/window/window.h"
#include "tests/support/windowenvironment.h"
#include "widgets/webenginebrowser.h"

using namespace lexaro::browserhost;

using namespace lexaro;
using namespace lexaro::test;

namespace {

// Members go in reverse order of declaration: the window first, then the service, then the
// directory it serves, and the window environment last. A new member that leans on another has to
// be declared after it.
struct Shared {
    std::unique_ptr<WindowEnvironment> env;
    TempDir site;
    std::unique_ptr<ServicePeer> service;
    std::string base;
    std::unique_ptr<TBrowserWindow> window;
};
// Set by SetUpTestSuite and null again after TearDownTestSuite, so the helpers below work only
// between the two. The googletest runner calls that pair once for each suite, and AddressBoxes
// inherits it, so that suite gets a service and a window of its own.
Shared* g = nullptr;

// Answers the modal boxes that open while it lives, noting their texts.
class ModalWatcher {
public:
    // A modal box holds up the code that opened it in a nested event loop, so the test can't
    // answer it from its next line. The timer still fires inside that loop, looks every 20 ms for
    // an active message box, notes its text and ends it with result 0.
    ModalWatcher() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                box->done(0);
            }
        });
        m_timer.start(20);
    }
    std::vector<QString> texts;

private:
    QTimer m_timer;
};

class BrowserHost : public testing::Test {
protected:
    // The order matters: the page is on disk before the service starts, the service's address is
    // known before the settings name it, and the settings and the registered module are in place
    // before the window is made.
    static void SetUpTestSuite() {
        g = new Shared;
        g->env = std::make_unique<WindowEnvironment>();
        writeFile(g->site / "page.html",
                  "<html><head><title>Boats</title></head><body><p>Seven wooden boats</p>"
                  "</body></html>\n");
        g->service = std::make_unique<ServicePeer>(
            std::vector<std::string>{"--root", g->site.path().string(), "--engine", "marking"});
        g->base = g->service->base();
        g->env->writeSettings("[Service]\nTranslationServiceUrl=" + g->base +
                              "/babelfish/trurl_pagecontent?url=\n");
        auto module = com::LoadedModule::Load(OSTREL_MODULE);
        module->leaveLoaded();
        ASSERT_EQ(module->registerServer(), S_OK);
        g->window = std::make_unique<TBrowserWindow>();
        g->window->show();
    }
    static void TearDownTestSuite() {
        g->window.reset();
        delete g;
        g = nullptr;
    }
    // The menu entry toggles the band, so a band left over from one case would be hidden, not
    // shown, by the next showBandFromMenu. Cases that hide the band themselves make this a second
    // hide, which has to be harmless.
    void TearDown() override { window().hideBand(band::kOstrelClsid); }

    TBrowserWindow& window() { return *g->window; }
    WebEngineBrowser& view() { return *static_cast<WebEngineBrowser*>(window().browser()); }

    // Opens a page and waits until it has loaded.
    void open(const std::string& address) {
        // The spy is connected before the navigation starts, so that a quick load can't finish
        // unseen. Any loadFinished ends the wait, whatever result it carries.
        QSignalSpy done(&view(), &QWebEngineView::loadFinished);
        window().openAddress(QString::fromStdString(address));
        ASSERT_TRUE(done.wait(30000)) << address;
    }

    // Shows the band the way a person does: View > Toolbars > &Lexaro.
    QWidget& showBandFromMenu() {
        auto* menu = Child<QMenu>(window(), "ToolbarsMenu");
        // The menu isn't opened on screen, so the signal that goes with opening it is sent by hand
        // before the entries are read.
        emit menu->aboutToShow();
        QAction* entry = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("&Lexaro"))
                entry = a;
        EXPECT_TRUE(entry) << "no &Lexaro in the Toolbars menu";
        if (entry)
            entry->trigger();
        const win::HWND h = window().bandWindow(band::kOstrelClsid);
        EXPECT_NE(h, 0u);
        // The reference is good only until the band is hidden, since hiding destroys the form.
        return *static_cast<QWidget*>(win::WindowNative(h));
    }

    // Clicks Translate with a pair and waits for the host's view to load
    // what the band asked for; returns that address.
    std::string translate(QWidget& bandForm, int target) {
        // Only the target is chosen; the source box keeps its value, which is English in a freshly
        // shown band. The index follows the language table: 1 is de, 2 is fr and 4 is es in the
        // cases below.
        Child<QComboBox>(bandForm, "DestinationBox")->setCurrentIndex(target);
        QSignalSpy done(&view(), &QWebEngineView::loadFinished);
        Child<QToolButton>(bandForm, "GoButton")->click();
        EXPECT_TRUE(done.wait(30000));
        return view().url().toString(QUrl::FullyEncoded).toStdString();
    }

    std::string service() const { return g->base + "/babelfish/trurl_pagecontent?url="; }
};

}  // namespace

TEST_F(BrowserHost, TranslateLoadsTheBandRequestInTheHostsOwnView) {
    open(g->base + "/page.html");
    QWidget& band = showBandFromMenu();
    EXPECT_EQ(band.parentWidget(), Child<QWidget>(window(), "BandArea"));
    EXPECT_EQ(band.size(), QSize(711, 32));
    const std::string sent = translate(band, 4);
    // The scheme, the loopback address and the colon take 7 + 9 + 1 = 17 characters, so substr(17)
    // leaves just the port, whose digits need no escaping.
    EXPECT_EQ(sent, service() + "http%3A%2F%2F127.0.0.1%3A" + g->base.substr(17) +
                        "%2Fpage.html&lp=en_es");
    // The service fetched the page through the band's spelling of it.
    const QString html = view().DocumentHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("[en_es] Seven wooden boats"))) << html.toStdString();
}

struct BoxRow {
    // Also becomes part of the test's name through the generator at the end of the table, so
    // labels must be unique and made of letters and digits.
    const char* label;
    std::string typed;  // "@" stands for the service's own address
    std::string sent;
};

void PrintTo(const BoxRow& row, std::ostream* os) {
    *os << row.label;
}

class AddressBoxes : public BrowserHost, public testing::WithParamInterface<BoxRow> {};

TEST_P(AddressBoxes, TheRequestIsBuiltFromTheAddressBox) {
    QWidget& band = showBandFromMenu();
    std::string typed = GetParam().typed;
    std::string sent = GetParam().sent;
    const std::string port = g->base.substr(17);
    if (auto at = typed.find('@'); at != std::string::npos)
        typed.replace(at, 1, g->base);
    if (auto at = sent.find('@'); at != std::string::npos)
        sent.replace(at, 1, "http%3A%2F%2F127.0.0.1%3A" + port);
    // Typed, not loaded: the band reads the box as it stands.
    Child<QComboBox>(window(), "AddressBox")->setEditText(QString::fromStdString(typed));
    EXPECT_EQ(translate(band, 2), service() + sent + "&lp=en_fr");
}

// The address is escaped up to its query: in "p:/q r" the colon becomes %3A, the slash %2F and the
// space %20, while the part from ? on goes through as typed, & included. A # turns into %23 and so
// stays part of the address sent. An empty box still makes a request, with nothing between url=
// and &lp=.
INSTANTIATE_TEST_SUITE_P(
    Rows, AddressBoxes,
    testing::Values(BoxRow{"ColonSlashSpace", "p:/q r", "p%3A%2Fq%20r"},
                    BoxRow{"QueryKept", "@/page.html?x=1&y=2", "@%2Fpage.html?x=1&y=2"},
                    BoxRow{"Empty", "", ""},
                    BoxRow{"FragmentTranslated", "@/page.html#part", "@%2Fpage.html%23part"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BrowserHost, FragmentAddressIsTranslatedWithItsPair) {
    QWidget& band = showBandFromMenu();
    Child<QComboBox>(window(), "AddressBox")
        ->setEditText(QString::fromStdString(g->base + "/page.html#part"));
    translate(band, 1);  // English to German
    EXPECT_TRUE(view().DocumentHtml().contains(QStringLiteral("[en_de] Seven wooden boats")));
}

TEST_F(BrowserHost, OfflineWarnsWithoutReadingTheAddressOrNavigating) {
    open(g->base + "/page.html");
    QWidget& band = showBandFromMenu();
    // Count reads of the address box by whoever makes them.
    const win::HWND frame = window().frameWindow();
    const win::HWND worker = win::FindWindowEx(frame, 0, "WorkerW", nullptr);
    const win::HWND rebar = win::FindWindowEx(worker, 0, "ReBarWindow32", nullptr);
    const win::HWND combo = win::FindWindowEx(rebar, 0, "ComboBoxEx32", nullptr);
    ASSERT_NE(combo, 0u);
    int reads = 0;
    // The replacement counts WM_GETTEXT, the message that asks a window for its text, and leaves
    // the answer to the default procedure. It refers to the local reads, so the saved procedure
    // goes back before any ASSERT can end the case.
    win::WindowProc saved =
        win::SetWindowProc(combo, [&](win::HWND h, unsigned m, win::WPARAM w, win::LPARAM l) {
            reads += m == win::WM_GETTEXT;
            return win::DefWindowProc(h, m, w, l);
        });
    const QUrl before = view().url();
    ScopedEnv offline("LEXARO_CONNECTION", "offline");
    // Made before the click, which doesn't return until the box has been answered.
    ModalWatcher watcher;
    Child<QToolButton>(band, "GoButton")->click();
    win::SetWindowProc(combo, saved);
    ASSERT_EQ(watcher.texts.size(), 1u);
    EXPECT_EQ(watcher.texts[0],
              QStringLiteral("Could not establish connection with server. Please check your "
                             "internet connection and try again."));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(view().url(), before);
}

TEST_F(BrowserHost, FrenchInterface) {
    g->env->setInterfaceLanguage(1);
    QWidget& band = showBandFromMenu();
    // The setting is needed only while the band is made: the texts checked below are French
    // although it has been cleared. Clearing it here also keeps it from the cases that follow.
    g->env->setInterfaceLanguage(std::nullopt);
    EXPECT_EQ(Child<QToolButton>(band, "GoButton")->text(), QStringLiteral("Traduire"));
    EXPECT_EQ(Child<QToolButton>(band, "AboutButton")->x(), 688);
    // French is the preset target. The literal is split because a hex escape takes in every hex
    // digit after it, and the "a" of "ais" is one.
    EXPECT_EQ(Child<QComboBox>(band, "DestinationBox")->currentText(),
              QString::fromUtf8("Fran\xc3\xa7"
                                "ais"));
}

TEST_F(BrowserHost, ToolbarsMenuChecksTheShownBandAndHidingClosesIt) {
    QWidget& band = showBandFromMenu();
    // Turns null when the form is destroyed, whereas the reference band dangles after the hide and
    // must not be used from then on.
    QPointer<QWidget> form(&band);
    auto* menu = Child<QMenu>(window(), "ToolbarsMenu");
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* entry = menu->actions().front();
    EXPECT_TRUE(entry->isChecked());
    entry->trigger();  // unchecks: hide
    EXPECT_FALSE(window().isBandShown(band::kOstrelClsid));
    EXPECT_TRUE(form.isNull());  // CloseDW destroyed the form
    EXPECT_FALSE(Child<QWidget>(window(), "BandArea")->isVisible());
}

TEST_F(BrowserHost, ContextMenuRunsTheBandsCommands) {
    showBandFromMenu();
    std::unique_ptr<QMenu> menu(window().buildBandContextMenu(band::kOstrelClsid));
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("Update Bandinfo"));
    EXPECT_EQ(texts[2], QStringLiteral("About..."));
    EXPECT_EQ(texts[3], QStringLiteral("&Close Toolbar"));
    const int before = window().bandInfoRequests();
    // This indexes the full list, separators included. Positions 0 and 2 agree with texts as long
    // as no separator stands before "About..."; the closing entry is fetched with back() for that
    // reason.
    menu->actions()[0]->trigger();
    EXPECT_EQ(window().bandInfoRequests(), before + 1);
    {
        ModalWatcher watcher;
        menu->actions()[2]->trigger();
        ASSERT_EQ(watcher.texts.size(), 1u);
        EXPECT_EQ(watcher.texts[0], QStringLiteral("Band Objects ver. 1.1"));
    }
    menu->actions().back()->trigger();
    EXPECT_FALSE(window().isBandShown(band::kOstrelClsid));
}

TEST_F(BrowserHost, RightClickOnTheBandOpensItsMenu) {
    QWidget& band = showBandFromMenu();
    auto* label = Child<QWidget>(band, "WebLabel");
    QStringList shown;
    QTimer closer;
    // The open menu keeps sendEvent below from returning, so the timer, started beforehand, reads
    // the entries and closes the menu from inside the nested event loop.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : popup->actions())
                if (!a->isSeparator())
                    shown << a->text();
            popup->close();
        }
    });
    closer.start(20);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &click);
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("Update Bandinfo"), QStringLiteral("Lexaro on the Web"),
                           QStringLiteral("About..."), QStringLiteral("&Close Toolbar")}));
    EXPECT_TRUE(window().isBandShown(band::kOstrelClsid));  // closing the menu chose nothing
}

TEST_F(BrowserHost, ClickClaimsTheFocusAndTabReturnsItToTheHost) {
    QWidget& band = showBandFromMenu();
    auto* box = Child<QComboBox>(band, "SourceBox");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), box->mapToGlobal(QPointF(4, 4)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    // A press on a combo box opens its list; it is closed again so that the Tab below is a matter
    // for the box alone.
    box->hidePopup();
    EXPECT_TRUE(window().bandHasFocus());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(box, &tab);
    EXPECT_FALSE(window().bandHasFocus());
}

TEST_F(BrowserHost, TabFromTheAddressBoxActivatesTheBand) {
    QWidget& band = showBandFromMenu();
    window().activateWindow();
    // Qt hands keyboard focus to a widget only within the active window, so the focus checks would
    // mean nothing before this wait has succeeded.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    auto* address = Child<QComboBox>(window(), "AddressBox");
    address->setFocus();
    QTest::keyClick(address->lineEdit(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Child<QWidget>(band, "SourceBox"));
    // And Tab inside the band hands the focus back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(address->hasFocus());
    EXPECT_FALSE(window().bandHasFocus());
}

TEST_F(BrowserHost, EachWindowHasItsOwnBand) {
    open(g->base + "/page.html");
    QWidget& first = showBandFromMenu();
    TBrowserWindow second;
    second.show();
    second.showBand(band::kOstrelClsid);
    const win::HWND other = second.bandWindow(band::kOstrelClsid);
    ASSERT_NE(other, 0u);
    EXPECT_NE(other, window().bandWindow(band::kOstrelClsid));
    auto* secondForm = static_cast<QWidget*>(win::WindowNative(other));
    EXPECT_NE(secondForm, &first);
    EXPECT_EQ(secondForm->window(), &second);
    // The second window's band navigates the second window only.
    auto& secondView = *static_cast<WebEngineBrowser*>(second.browser());
    QSignalSpy done(&secondView, &QWebEngineView::loadFinished);
    const QUrl firstUrl = view().url();
    // Typed into the second window's box only. The request expected below carries this text, so it
    // also shows that a band reads the address of the window it sits in.
    Child<QComboBox>(second, "AddressBox")->setEditText(QStringLiteral("p:/q r"));
    Child<QToolButton>(*secondForm, "GoButton")->click();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(secondView.url().toString(QUrl::FullyEncoded).toStdString(),
              service() + "p%3A%2Fq%20r&lp=en_fr");
    EXPECT_EQ(view().url(), firstUrl);
}
