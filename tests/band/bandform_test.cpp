// The band form as the band object makes it: layout, colours and captions,
// the pair check, and Translate reading the hosting frame's address box and
// navigating the hosting browser.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include "core/catalogue.h"
#include "tests/band/bandpeers.h"
#include "tests/support/windowenvironment.h"

using namespace lexaro;
using namespace lexaro::test;
using namespace lexaro::win;

namespace {

// The hosting frame as the browser host names its windows; its address box
// answers WM_GETTEXT and counts how often it was read.
struct HostFrame {
    // Builds the chain IEFrame, WorkerW, ReBarWindow32, ComboBoxEx32, each window a direct child
    // of the one before, with the address as the combo's own text. The tests below break one link
    // or the title to show what Translate depends on.
    HostFrame(const std::string& title, const std::string& address) {
        frame = CreateWindowHandle("IEFrame", title);
        const HWND worker = CreateWindowHandle("WorkerW", "", frame);
        rebar = CreateWindowHandle("ReBarWindow32", "", worker);
        combo = CreateWindowHandle("ComboBoxEx32", address, rebar);
        // The procedure counts the read and then hands the message to DefWindowProc, which
        // supplies the text given at creation. It captures this, so a HostFrame has to stay where
        // it was built for as long as its combo window exists.
        SetWindowProc(combo, [this](HWND h, unsigned m, WPARAM w, LPARAM l) {
            if (m == WM_GETTEXT)
                ++reads;
            return DefWindowProc(h, m, w, l);
        });
    }
    ~HostFrame() { DestroyWindowHandle(frame); }
    HWND frame = 0, rebar = 0, combo = 0;
    int reads = 0;
};

class BandForm : public testing::Test {
protected:
    // The settings are written before a test makes its band, and the expected requests are built
    // from the same kService. The address is on the loopback, and RecordingBrowser notes the URL
    // without loading it, so no request leaves the machine.
    void SetUp() override {
        env.writeSettings("[Service]\nTranslationServiceUrl=" + kService + "\n");
    }
    void TearDown() override {
        // The band is null if the test ended before makeForm. CloseDW runs here, while the site
        // and its host widget still exist.
        if (band)
            band.query<IDeskBand>()->CloseDW(0);
    }
    // Makes the band (reading the interface language now) and its form.
    QWidget& makeForm() {
        // SetSite comes before GetWindow because the form is made inside the site's window. A test
        // therefore sets the language, the hosting frame and the browser before it calls makeForm.
        // A second call replaces the band held here, so the earlier one should be closed first.
        band = NewBand();
        band.query<IObjectWithSite>()->SetSite(site->unknown());
        HWND h = 0;
        band.query<IDeskBand>()->GetWindow(&h);
        return *static_cast<QWidget*>(WindowNative(h));
    }
    QToolButton* go() { return Child<QToolButton>(*form(), "GoButton"); }
    QComboBox* box(const char* name) { return Child<QComboBox>(*form(), name); }
    // Asks the band for its window on each call instead of keeping a pointer, so go() and box()
    // follow the band that is current after another makeForm.
    QWidget* form() {
        HWND h = 0;
        band.query<IDeskBand>()->GetWindow(&h);
        return static_cast<QWidget*>(WindowNative(h));
    }

    const std::string kService = "http://127.0.0.1:9/babelfish/trurl_pagecontent?url=";
    WindowEnvironment env;
    // Declared before band so that it is destroyed after it: members go in reverse order, and the
    // band may still hold its site when it is released.
    ComPtr<RecordingSite> site = com::MakeObject<RecordingSite>();
    ComPtr<IUnknown> band;
};

struct Place {
    const char* name;
    QRect geometry;
};

}  // namespace

TEST_F(BandForm, ControlsSitWhereTheLayoutPutsThem) {
    QWidget& f = makeForm();
    EXPECT_EQ(f.size(), QSize(711, 32));
    EXPECT_EQ(f.maximumHeight(), 59);
    // The form's parent is the widget behind the window that RecordingSite::GetWindow hands out,
    // which shows that the band asked the site for its window.
    EXPECT_EQ(f.parentWidget(), site->host.get());
    const Place places[] = {
        {"WebLabel", QRect(3, 3, 75, 18)},   {"TranslatorLabel", QRect(82, 4, 56, 16)},
        {"Bevel1", QRect(144, 4, 9, 21)},    {"SourceBox", QRect(158, 2, 145, 20)},
        {"ToLabel", QRect(308, 6, 14, 15)},  {"DestinationBox", QRect(326, 2, 145, 20)},
        {"GoButton", QRect(480, 2, 87, 20)}, {"AboutButton", QRect(668, 2, 27, 20)},
    };
    for (const Place& p : places) {
        auto* w = Child<QWidget>(f, p.name);
        EXPECT_EQ(w->geometry(), p.geometry) << p.name;
        // The bevel and the bare trademark label need an accessible name too, since the loop makes
        // no exception for parts without text.
        EXPECT_FALSE(w->accessibleName().isEmpty()) << p.name;
    }
}

TEST_F(BandForm, WordMarkColoursAndFonts) {
    QWidget& f = makeForm();
    auto* web = Child<QLabel>(f, "WebLabel");
    auto* tm = Child<QLabel>(f, "TranslatorLabel");
    EXPECT_EQ(web->text(), QStringLiteral("Lexaro"));
    EXPECT_EQ(web->palette().color(QPalette::WindowText), QColor(82, 91, 116));
    EXPECT_EQ(web->font().pixelSize(), 13);
    EXPECT_EQ(web->font().weight(), QFont::Black);
    EXPECT_EQ(tm->text(), QStringLiteral("\u2122"));
    EXPECT_EQ(tm->palette().color(QPalette::WindowText), QColor(61, 68, 86));
    EXPECT_EQ(tm->font().pixelSize(), 13);
    EXPECT_EQ(Child<QLabel>(f, "ToLabel")->palette().color(QPalette::WindowText),
              QColor(78, 85, 100));
    EXPECT_EQ(go()->palette().color(QPalette::ButtonText), QColor(78, 85, 100));
    EXPECT_EQ(go()->font().pixelSize(), 11);
    // The form's background has to match the button colour of its own palette, whatever that is on
    // the running desktop, so no fixed value is compared.
    EXPECT_EQ(f.palette().color(QPalette::Window), f.palette().color(QPalette::Button));
}

// One interface language and what follows from it. An empty language means that the setting is
// absent, which is a different case from 0. In French the About button sits 20 pixels further
// right, at 688 instead of 668.
struct CaptionRow {
    std::optional<int> language;
    const char* go;
    int aboutLeft;
};

void PrintTo(const CaptionRow& row, std::ostream* os) {
    *os << "language " << (row.language ? std::to_string(*row.language) : "unset");
}

class BandCaptions : public BandForm, public testing::WithParamInterface<CaptionRow> {};

TEST_P(BandCaptions, InterfaceLanguageChoosesCaptionsAndAboutPlace) {
    // This has to come before makeForm, because the band reads the language when it is created.
    env.setInterfaceLanguage(GetParam().language);
    QWidget& f = makeForm();
    EXPECT_EQ(go()->text(), QString::fromUtf8(GetParam().go));
    EXPECT_EQ(Child<QToolButton>(f, "AboutButton")->x(), GetParam().aboutLeft);
    EXPECT_EQ(box("SourceBox")->currentIndex(), 0);
    EXPECT_EQ(box("DestinationBox")->currentIndex(), 2);
    // An empty optional never equals 1, so the unset row falls in with 0 and 2 and expects the
    // English names.
    const bool french = GetParam().language == 1;
    const auto names = FrenchNameList();
    for (const char* name : {"SourceBox", "DestinationBox"}) {
        // Stops the test on a wrong count, so that item 2 is known to exist before its text is
        // compared.
        ASSERT_EQ(box(name)->count(), 13);
        EXPECT_EQ(box(name)->itemText(2).toStdString(),
                  french ? names[2] : std::string(EnglishLanguageNames[2]));
    }
    // The starting pair, index 0 to index 2, is a supported one, so the button is enabled before
    // anything is chosen.
    EXPECT_TRUE(go()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Languages, BandCaptions,
                         testing::Values(CaptionRow{std::nullopt, "Translate", 668},
                                         CaptionRow{0, "Translate", 668},
                                         CaptionRow{2, "Translate", 668},
                                         CaptionRow{1, "Traduire", 688}));

// Source and target are item positions in the two boxes, not language codes.
struct PairRow {
    int source;
    int target;
    bool enabled;
};

void PrintTo(const PairRow& row, std::ostream* os) {
    *os << row.source << " to " << row.target;
}

class BandPairs : public BandForm, public testing::WithParamInterface<PairRow> {};

TEST_P(BandPairs, TranslateIsEnabledExactlyForSupportedPairs) {
    makeForm();
    // From an unsupported pair first, so each row shows the change it makes.
    box("SourceBox")->setCurrentIndex(12);
    // Both boxes at 12 form a pair of a language with itself, which disables the button. Without
    // this start the row 0 to 2 would prove nothing, since that is the pair a new form already
    // shows.
    box("DestinationBox")->setCurrentIndex(12);
    ASSERT_FALSE(go()->isEnabled());
    // The boxes change one after the other, so row 0 to 2 passes through 0 to 12 on its way. The
    // check follows the second change and sees the final pair.
    box("SourceBox")->setCurrentIndex(GetParam().source);
    box("DestinationBox")->setCurrentIndex(GetParam().target);
    EXPECT_EQ(go()->isEnabled(), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Pairs, BandPairs,
                         testing::Values(PairRow{0, 2, true}, PairRow{2, 0, true},
                                         PairRow{4, 2, true}, PairRow{2, 2, false},
                                         PairRow{1, 4, false}, PairRow{10, 0, true},
                                         PairRow{0, 10, true}, PairRow{11, 1, false}));

// The label is also used as the suffix of the test's name, so it has to be unique and made of
// letters and digits.
struct AddressRow {
    const char* label;
    std::string address;
    std::string sent;  // what follows "?url=" up to "&lp="
};

void PrintTo(const AddressRow& row, std::ostream* os) {
    *os << row.label;
}

class BandTranslate : public BandForm, public testing::WithParamInterface<AddressRow> {};

TEST_P(BandTranslate, NavigatesTheHostingBrowserToTheEncodedRequest) {
    ScopedEnv online("LEXARO_CONNECTION", "online");
    HostFrame frame("A page", GetParam().address);
    site->browser->frame = frame.frame;
    makeForm();
    box("DestinationBox")->setCurrentIndex(4);  // English to Spanish
    go()->click();
    // Comparing the whole list also proves that one click navigates exactly once.
    EXPECT_EQ(site->browser->navigations,
              (std::vector<std::string>{kService + GetParam().sent + "&lp=en_es"}));
    EXPECT_TRUE(site->browser->sameZeroArguments);
    // One read per click: the address is taken in a single WM_GETTEXT.
    EXPECT_EQ(frame.reads, 1);
}

// The rows fix the encoding: colon, slash, space and # are escaped, while ?, = and & pass through.
// A percent sign is escaped as well, so an address that already holds %20 is sent with %2520. Text
// of 300 characters arrives as its first 254.
INSTANTIATE_TEST_SUITE_P(
    Addresses, BandTranslate,
    testing::Values(AddressRow{"ColonSlashSpace", "p:/q r", "p%3A%2Fq%20r"},
                    AddressRow{"QueryKept", "http://h/a?x=1&y=2", "http%3A%2F%2Fh%2Fa?x=1&y=2"},
                    AddressRow{"Empty", "", ""},
                    AddressRow{"FragmentSent", "http://h/p#part", "http%3A%2F%2Fh%2Fp%23part"},
                    AddressRow{"PercentKept", "http://h/a%20b", "http%3A%2F%2Fh%2Fa%2520b"},
                    AddressRow{"LongTextCut", std::string(300, 'a'), std::string(254, 'a')}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(BandForm, FrameWithAnotherTitleGivesAnEmptyAddress) {
    ScopedEnv online("LEXARO_CONNECTION", "online");
    HostFrame frame("A page", "http://h/");
    // The browser's window is a frame of another title: no frame matches.
    const HWND other = CreateWindowHandle("IEFrame", "Another page");
    site->browser->frame = other;
    makeForm();
    go()->click();
    // An address that can't be found does not stop the request: it goes out with nothing after
    // "?url=" and the starting pair, en_fr.
    EXPECT_EQ(site->browser->navigations, (std::vector<std::string>{kService + "&lp=en_fr"}));
    EXPECT_EQ(frame.reads, 0);
    DestroyWindowHandle(other);
}

TEST_F(BandForm, OfTwoFramesWithOneTitleTheFirstIsRead) {
    ScopedEnv online("LEXARO_CONNECTION", "online");
    HostFrame first("Same", "http://first/");
    HostFrame second("Same", "http://second/");
    // The browser reports the second frame, yet the expected address is the first one's. The frame
    // is looked up by its title and not by the handle, so creation order decides between equal
    // titles.
    site->browser->frame = second.frame;
    makeForm();
    go()->click();
    EXPECT_EQ(site->browser->navigations,
              (std::vector<std::string>{kService + "http%3A%2F%2Ffirst%2F&lp=en_fr"}));
}

TEST_F(BandForm, FrameWithoutItsBarsGivesAnEmptyAddress) {
    ScopedEnv online("LEXARO_CONNECTION", "online");
    const HWND frame = CreateWindowHandle("IEFrame", "Bare");
    const HWND worker = CreateWindowHandle("WorkerW", "", frame);
    // The address box one level too deep: only direct children count.
    const HWND rebar = CreateWindowHandle("ReBarWindow32", "", worker);
    // This extra window between the rebar and the combo is the one difference from the chain
    // HostFrame builds.
    const HWND inner = CreateWindowHandle("Inner", "", rebar);
    CreateWindowHandle("ComboBoxEx32", "http://deep/", inner);
    site->browser->frame = frame;
    makeForm();
    go()->click();
    EXPECT_EQ(site->browser->navigations, (std::vector<std::string>{kService + "&lp=en_fr"}));
    DestroyWindowHandle(frame);
}

TEST_F(BandForm, OfflineWarnsAndNeitherReadsTheAddressNorNavigates) {
    ScopedEnv offline("LEXARO_CONNECTION", "offline");
    env.setInterfaceLanguage(1);  // the text is the same in French
    HostFrame frame("A page", "http://h/");
    site->browser->frame = frame.frame;
    makeForm();
    // The watcher has to exist before the click. The box runs its own event loop inside click(),
    // and the watcher's timer closes it from there; without it the test would hang.
    ModalWatcher watcher;
    go()->click();
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text,
              QStringLiteral("Could not establish connection with server. Please check your "
                             "internet connection and try again."));
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(site->browser->navigations.empty());
    // No read at all means that the connection is checked before the address box is looked up.
    EXPECT_EQ(frame.reads, 0);
}

TEST_F(BandForm, WithoutABrowserTranslateDoesNothing) {
    ScopedEnv online("LEXARO_CONNECTION", "online");
    // With no browser the site answers QueryService with E_NOINTERFACE. Translate then ends
    // quietly, without a message box.
    site->browser.reset();
    makeForm();
    ModalWatcher watcher;
    go()->click();
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(BandForm, AFailingBrowserIsReportedAndTheBandStaysUsable) {
    ScopedEnv online("LEXARO_CONNECTION", "online");
    HostFrame frame("A page", "http://h/");
    site->browser->frame = frame.frame;
    // The browser records the address before it returns this result, so the failed attempt counts
    // as a navigation too.
    site->browser->navigateResult = E_FAIL;
    makeForm();
    {
        ModalWatcher watcher;
        go()->click();
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
        // The message names the call that failed.
        EXPECT_TRUE(watcher.boxes[0].text.contains(QStringLiteral("Navigate")));
    }
    site->browser->navigateResult = S_OK;
    go()->click();
    // Two entries, the failed attempt and the one after it: the error left the button working.
    EXPECT_EQ(site->browser->navigations.size(), 2u);
}

TEST_F(BandForm, AboutButtonOpensTheBandAboutBoxTitledInTheInterfaceLanguage) {
    for (int language : {0, 1}) {
        // The band is made anew in each round because a band keeps the language it read at its
        // creation.
        env.setInterfaceLanguage(language);
        makeForm();
        ModalWatcher watcher;
        Child<QToolButton>(*form(), "AboutButton")->click();
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].title,
                  language == 1 ? QStringLiteral("A Propos") : QStringLiteral("About"));
        // Closes this round's band before the next makeForm replaces it. TearDown closes the last
        // one a second time, so CloseDW has to accept being called twice.
        band.query<IDeskBand>()->CloseDW(0);
    }
}
