// The band object driven through its interfaces as the host drives it, by a
// site that records what the band asks of it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QToolButton>

#include "tests/band/bandpeers.h"
#include "tests/support/windowenvironment.h"

using namespace lexaro;
using namespace lexaro::test;
using namespace lexaro::win;

namespace {

// Starts each test with a band that already has its site, so whatever SetSite made the band ask is
// in the site's record before the test body runs. The form does not come from SetUp; a test that
// needs it calls window() or form().
class BandObject : public testing::Test {
protected:
    void SetUp() override {
        band = NewBand();
        site = com::MakeObject<RecordingSite>();
        ASSERT_EQ(with()->SetSite(site->unknown()), S_OK);
    }
    // Closes the form while the site is still alive. GoogleTest runs this even when SetUp failed,
    // hence the check for a band. A test that has closed the form itself does no harm, since a
    // second CloseDW answers S_OK.
    void TearDown() override {
        if (band)
            deskBand()->CloseDW(0);
    }
    // These four ask the band for the interface anew at each call, as a host would, and the
    // reference lasts only as long as the returned pointer.
    ComPtr<IObjectWithSite> with() { return band.query<IObjectWithSite>(); }
    ComPtr<IDeskBand> deskBand() { return band.query<IDeskBand>(); }
    ComPtr<IInputObject> input() { return band.query<IInputObject>(); }
    ComPtr<IContextMenu> menu() { return band.query<IContextMenu>(); }
    // GetWindow makes the form at its first call and gives the same handle until CloseDW. Some
    // tests therefore call window() as a bare statement, just to have a form.
    HWND window() {
        HWND h = 0;
        EXPECT_EQ(deskBand()->GetWindow(&h), S_OK);
        return h;
    }
    // Goes through window(), so it makes the form too if there is none yet.
    QWidget* form() { return static_cast<QWidget*>(WindowNative(window())); }

    // Declared first so that it is built before the band and site pointers and destroyed after
    // them.
    WindowEnvironment env;
    ComPtr<IUnknown> band;
    ComPtr<RecordingSite> site;
};

}  // namespace

TEST_F(BandObject, SetSiteTakesTheSiteWindowAndAsksForTheBrowser) {
    // Compares the whole record, so an extra call or another order fails as well.
    EXPECT_EQ(site->calls,
              (std::vector<std::string>{"GetWindow",
                                        "QueryService {0002DF05-0000-0000-C000-000000000046} "
                                        "{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}"}));
    // GetSite answers with the site's own interfaces.
    ComPtr<IOleWindow> w;
    EXPECT_EQ(with()->GetSite(IOleWindow::kIid, w.putVoid()), S_OK);
    // Compares addresses. The inner cast picks the site's IOleWindow part, which need not lie at
    // the start of the object when a class has several bases.
    EXPECT_EQ(static_cast<void*>(w.get()),
              static_cast<void*>(static_cast<IOleWindow*>(site.get())));
    // A null site changes nothing.
    EXPECT_EQ(with()->SetSite(nullptr), S_OK);
    ComPtr<IInputObjectSite> still;
    // An answer here shows that the site set in SetUp is still held after SetSite(nullptr).
    EXPECT_EQ(with()->GetSite(IInputObjectSite::kIid, still.putVoid()), S_OK);
    EXPECT_TRUE(still);
}

// Uses a band of its own, because the fixture's band already has a site when the test starts.
TEST(BandSite, GetSiteBeforeSetSiteFailsAndClearsTheOutReference) {
    ComPtr<IObjectWithSite> with = NewBand().query<IObjectWithSite>();
    // Starts as a non-null value that is never followed, so the null seen afterwards must have
    // been written by GetSite.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(with->GetSite(IUnknown::kIid, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
}

// The parameter is the flag of the one interface that the site leaves out.
class SiteMissing : public testing::TestWithParam<unsigned> {};

TEST_P(SiteMissing, ASiteWithoutOneOfTheFourInterfacesIsRefused) {
    WindowEnvironment env;
    // Clears a single bit of the full set, so each run lacks one interface and offers the other
    // three.
    auto site = com::MakeObject<RecordingSite>(kOffersAll & ~GetParam());
    ComPtr<IObjectWithSite> with = NewBand().query<IObjectWithSite>();
    EXPECT_EQ(with->SetSite(site->unknown()), E_NOINTERFACE);
    void* out = nullptr;
    // A refused site must not be kept: GetSite fails just as it does on a band that never had one.
    EXPECT_EQ(with->GetSite(IUnknown::kIid, &out), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(EachInterface, SiteMissing,
                         testing::Values(kOffersInputSite, kOffersWindow, kOffersCommandTarget,
                                         kOffersServices));

// Checks the parent twice, by window handle and by Qt widget, since the form must hang in both
// trees.
TEST_F(BandObject, GetWindowMakesTheFormAChildOfTheSiteWindowOnceAndHooksOnce) {
    const HWND first = window();
    ASSERT_TRUE(IsWindow(first));
    EXPECT_EQ(GetParent(first), site->window);
    EXPECT_EQ(GetClassName(first), "TBandForm");
    EXPECT_EQ(form()->parentWidget(), site->host.get());
    EXPECT_EQ(window(), first);  // the same handle the second time
    // One hook: a click notice reaches the site once.
    SendMessage(first, WM_PARENTNOTIFY, WM_LBUTTONDOWN, 0);
    // By now window() has run three times, once of them inside form(). Had each run added a hook,
    // this one notice would have been reported more than once.
    EXPECT_EQ(site->focusChanges, (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(input()->HasFocusIO(), S_OK);
    // The hook passes messages on to the form's own procedure.
    EXPECT_TRUE(SetWindowText(first, "changed"));
    // The new text can be read back only if the hook let the message through instead of swallowing
    // it.
    EXPECT_EQ(GetWindowText(first), "changed");
}

TEST_F(BandObject, ClickOnAControlClaimsTheFocusThroughTheSite) {
    window();
    // The click goes to a control inside the form, not to the form itself, so the band has to
    // notice clicks on its children too.
    auto* box = Child<QComboBox>(*form(), "SourceBox");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    // The button that changed is the left one, but the set of buttons still held is empty, as it
    // is after a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &release);
    // A press may open the box's list. It is closed before the ASSERT below, which would leave the
    // test at once on failure.
    box->hidePopup();
    // Press and release together must give one report. ASSERT, because the first entry is read
    // next.
    ASSERT_EQ(site->focusChanges, (std::vector<std::int32_t>{-1}));
    // The object the site is told about is the band itself.
    EXPECT_EQ(site->focusObjects[0], band.get());
    EXPECT_EQ(input()->HasFocusIO(), S_OK);
}

TEST_F(BandObject, ShowDWSetsTheFocusFlagAndTellsTheSiteButLeavesTheFormAlone) {
    QWidget* f = form();
    // isVisibleTo asks whether the form would show if the host were shown, so the comparison holds
    // even while the host itself is hidden.
    const bool visibleBefore = f->isVisibleTo(site->host.get());
    EXPECT_EQ(deskBand()->ShowDW(1), S_OK);
    EXPECT_EQ(input()->HasFocusIO(), S_OK);
    EXPECT_EQ(deskBand()->ShowDW(0), S_OK);
    EXPECT_EQ(input()->HasFocusIO(), S_FALSE);
    // Focus gained is reported as -1, although ShowDW was given 1, and focus lost as 0.
    EXPECT_EQ(site->focusChanges, (std::vector<std::int32_t>{-1, 0}));
    EXPECT_EQ(f->isVisibleTo(site->host.get()), visibleBefore);
}

TEST_F(BandObject, CloseDWDestroysTheFormAndAFreshGetWindowMakesANewOne) {
    const HWND first = window();
    EXPECT_EQ(deskBand()->CloseDW(0), S_OK);
    EXPECT_FALSE(IsWindow(first));
    // No event loop runs between CloseDW and this line, so the form must be deleted within the
    // call; a deletion put off with deleteLater would still be found here.
    EXPECT_TRUE(site->host->findChildren<QWidget*>(QStringLiteral("TBandForm")).isEmpty());
    EXPECT_EQ(deskBand()->CloseDW(0), S_OK);  // nothing left to close
    EXPECT_NE(window(), first);
}

// Pins the exact answer of each operation, since a host can tell E_NOTIMPL from an S_OK that does
// nothing. Out values start with a known content to show whether the band wrote to them.
TEST_F(BandObject, UnimplementedOperations) {
    RECT border;
    EXPECT_EQ(deskBand()->ResizeBorderDW(&border, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(deskBand()->ContextSensitiveHelp(1), E_NOTIMPL);
    auto persist = band.query<IPersistStreamInit>();
    ASSERT_TRUE(persist);
    std::uint64_t size = 5;
    EXPECT_EQ(persist->GetSizeMax(&size), E_NOTIMPL);
    // Still the starting value: GetSizeMax fails without touching it.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(persist->InitNew(), E_NOTIMPL);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // Load and Save succeed with a null stream, so neither may use the stream it is given.
    EXPECT_EQ(persist->Load(nullptr), S_OK);
    EXPECT_EQ(persist->Save(nullptr, 1), S_OK);
    CLSID clsid{};
    EXPECT_EQ(band.query<IPersist>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, band::kOstrelClsid);
    char buffer[8] = "unused";
    std::uint32_t reserved = 0;
    EXPECT_EQ(menu()->GetCommandString(0, 0, &reserved, buffer, sizeof buffer), S_OK);
    // GetCommandString reports success yet leaves the caller's buffer as it was.
    EXPECT_STREQ(buffer, "unused");
}

// `withForm` tells whether GetWindow runs before GetBandInfo, because the sizes reported depend on
// the form being there.
struct BandInfoRow {
    std::uint32_t mask;
    bool withForm;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failure would show the row as raw bytes.
void PrintTo(const BandInfoRow& row, std::ostream* os) {
    *os << "mask " << row.mask << (row.withForm ? " with form" : " without form");
}

// BandObject is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class BandInfo : public BandObject, public testing::WithParamInterface<BandInfoRow> {};

TEST_P(BandInfo, FillsEveryMemberWhateverTheMaskAndDropsTheBackgroundBit) {
    if (GetParam().withForm)
        window();
    // Without a form, the minimum width and the actual size are 0, while the minimum height stays
    // 24.
    const int width = GetParam().withForm ? 711 : 0;
    const int height = GetParam().withForm ? 32 : 0;
    DESKBANDINFO info;
    info.dwMask = GetParam().mask;
    info.wszTitle[0] = u'T';
    // A value the band has to overwrite, unlike the title set above, which has to survive.
    info.dwModeFlags = 0x77;
    EXPECT_EQ(deskBand()->GetBandInfo(42, 1, &info), S_OK);
    EXPECT_EQ(info.ptMinSize.x, width);
    EXPECT_EQ(info.ptMinSize.y, 24);
    EXPECT_EQ(info.ptMaxSize.x, 22);
    EXPECT_EQ(info.ptMaxSize.y, 24);
    EXPECT_EQ(info.ptIntegral.x, 1);
    EXPECT_EQ(info.ptIntegral.y, 1);
    EXPECT_EQ(info.ptActual.x, width);
    EXPECT_EQ(info.ptActual.y, height);
    EXPECT_EQ(info.dwModeFlags, DBIMF_NORMAL);
    // The other mask bits come back unchanged: 0x7F returns as 0x3F, and DBIM_BKCOLOR alone
    // returns as 0.
    EXPECT_EQ(info.dwMask, GetParam().mask & ~DBIM_BKCOLOR);
    EXPECT_EQ(info.wszTitle[0], u'T');  // never written
}

// Mask 0 asks for nothing and still gets every size filled in. The last row is the one without a
// form.
INSTANTIATE_TEST_SUITE_P(Masks, BandInfo,
                         testing::Values(BandInfoRow{0, true}, BandInfoRow{0x7F, true},
                                         BandInfoRow{DBIM_BKCOLOR, true},
                                         BandInfoRow{DBIM_ACTUAL | DBIM_TITLE, false}));

// Sets the same flag that ShowDW and a click set, but silently. The message pointer may be null.
TEST_F(BandObject, UIActivateIOSetsAndClearsTheFocusFlag) {
    window();
    EXPECT_EQ(input()->UIActivateIO(1, nullptr), S_OK);
    EXPECT_EQ(input()->HasFocusIO(), S_OK);
    EXPECT_EQ(input()->UIActivateIO(0, nullptr), S_OK);
    EXPECT_EQ(input()->HasFocusIO(), S_FALSE);
    EXPECT_TRUE(site->focusChanges.empty());  // the site is not told here
}

// `delivered` lists, in order, the messages the target window should receive; it is empty where
// the key is left to the host with S_FALSE.
struct AcceleratorRow {
    unsigned message;
    WPARAM key;
    HRESULT result;
    std::vector<unsigned> delivered;
};

void PrintTo(const AcceleratorRow& row, std::ostream* os) {
    *os << "message " << row.message << " key " << row.key;
}

class Accelerators : public BandObject, public testing::WithParamInterface<AcceleratorRow> {};

TEST_P(Accelerators, TabGoesBackToTheHostEverythingElseIsDispatched) {
    // A window unrelated to the band, whose form is never made here: the message must go to the
    // window it names.
    const HWND target = CreateWindowHandle("Edit", "");
    std::vector<unsigned> delivered;
    SetWindowProc(target, [&](HWND, unsigned m, WPARAM, LPARAM) {
        delivered.push_back(m);
        return 0;
    });
    MSG msg{target, GetParam().message, GetParam().key, 0, 0, {}};
    EXPECT_EQ(input()->TranslateAcceleratorIO(&msg), GetParam().result);
    EXPECT_EQ(delivered, GetParam().delivered);
    // Destroyed after the comparison, so that messages sent by the destruction cannot end up in
    // the list compared. The checks above are EXPECTs, so this line is reached even when they
    // fail.
    DestroyWindowHandle(target);
}

// Tab is handed back for key down, key up and character alike. Pressing 'A' also yields a
// character, which arrives before the key message itself; 0x25 yields none, and neither does
// releasing 'A'.
INSTANTIATE_TEST_SUITE_P(Keys, Accelerators,
                         testing::Values(AcceleratorRow{WM_KEYDOWN, VK_TAB, S_FALSE, {}},
                                         AcceleratorRow{WM_KEYUP, VK_TAB, S_FALSE, {}},
                                         AcceleratorRow{WM_CHAR, VK_TAB, S_FALSE, {}},
                                         AcceleratorRow{
                                             WM_KEYDOWN, 'A', S_OK, {WM_CHAR, WM_KEYDOWN}},
                                         AcceleratorRow{WM_KEYDOWN, 0x25, S_OK, {WM_KEYDOWN}},
                                         AcceleratorRow{WM_KEYUP, 'A', S_OK, {WM_KEYUP}}));

TEST_F(BandObject, QueryContextMenuInsertsThreeItemsAtTheIndexWhateverTheFlags) {
    for (std::uint32_t flags : {CMF_NORMAL, CMF_DEFAULTONLY}) {
        const HMENU m = CreatePopupMenu();
        AppendMenu(m, MF_STRING, 1, "host first");
        AppendMenu(m, MF_STRING, 2, "host last");
        // Index 1 lies between the two host items, and 100 is the first command id. The result is
        // the number of ids used: 100, 101 and 102 make 3.
        EXPECT_EQ(menu()->QueryContextMenu(m, 1, 100, 100, flags), 3);
        std::vector<std::pair<unsigned, std::string>> items;
        for (const MenuItem& item : GetMenuItems(m)) items.emplace_back(item.id, item.text);
        // ASSERT, because the entries are read by index below.
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items[0], std::make_pair(1u, std::string("host first")));
        EXPECT_EQ(items[1], std::make_pair(100u, std::string("Update Bandinfo")));
        EXPECT_EQ(items[2].first, 101u);
        // Only asks for some text here, while the first and third captions are fixed word for
        // word.
        EXPECT_FALSE(items[2].second.empty());
        EXPECT_EQ(items[3], std::make_pair(102u, std::string("About...")));
        EXPECT_EQ(items[4], std::make_pair(2u, std::string("host last")));
        DestroyMenu(m);
    }
}

// `menuBuilt` tells whether QueryContextMenu ran first. `verb` counts only when `stringVerb` is
// false.
struct InvokeRow {
    const char* name;
    bool menuBuilt;
    bool stringVerb;
    std::uintptr_t verb;
    HRESULT result;
};

void PrintTo(const InvokeRow& row, std::ostream* os) {
    *os << row.name;
}

class Invoke : public BandObject, public testing::WithParamInterface<InvokeRow> {};

// A verb is either an offset into the menu or a pointer to a string, told apart by whether
// anything is set above the low word. Valid offsets are 0 to 2, and only once the menu has been
// built.
TEST_P(Invoke, RefusesStringVerbsAndOffsetsOutsideTheMenu) {
    if (GetParam().menuBuilt) {
        const HMENU m = CreatePopupMenu();
        menu()->QueryContextMenu(m, 0, 1, 10, 0);
        // The menu is gone before the command is invoked, so the band must not rely on its handle
        // afterwards.
        DestroyMenu(m);
    }
    static const char verb[] = "open";
    CMINVOKECOMMANDINFO info;
    info.verb = GetParam().stringVerb ? reinterpret_cast<std::uintptr_t>(verb) : GetParam().verb;
    EXPECT_EQ(menu()->InvokeCommand(&info), GetParam().result);
    // A refused verb must not have reached the site. What an accepted one sends is checked in a
    // test of its own below.
    if (com::Failed(GetParam().result))
        EXPECT_TRUE(site->execs.empty());
}

// 0x00010000 has a low word of 0, a valid offset by itself, so the high word must be checked too.
// 0xFFFF is -1 as a signed 16-bit number and would pass a signed check of the upper bound alone.
// The names become parts of test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Bounds, Invoke,
    testing::Values(InvokeRow{"OffsetZeroBeforeAnyMenu", false, false, 0, E_FAIL},
                    InvokeRow{"OffsetTwoBeforeAnyMenu", false, false, 2, E_FAIL},
                    InvokeRow{"StringVerb", true, true, 0, E_FAIL},
                    InvokeRow{"HighWordSet", true, false, 0x00010000, E_FAIL},
                    InvokeRow{"OffsetThree", true, false, 3, E_FAIL},
                    InvokeRow{"LowWordMinusOne", true, false, 0xFFFF, E_FAIL},
                    InvokeRow{"UpdateBandinfo", true, false, 0, S_OK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BandObject, UpdateBandinfoAsksTheSiteWithTheLastBandId) {
    window();
    DESKBANDINFO info;
    // Called only to give the band its id, 7, which must come back in the command's argument
    // below.
    deskBand()->GetBandInfo(7, 0, &info);
    const HMENU m = CreatePopupMenu();
    menu()->QueryContextMenu(m, 0, 1, 10, 0);
    DestroyMenu(m);
    CMINVOKECOMMANDINFO invoke;
    // An offset, not a command id: the menu was built from id 1, so ids 1, 2 and 3 stand for verbs
    // 0, 1 and 2.
    invoke.verb = 0;
    EXPECT_EQ(menu()->InvokeCommand(&invoke), S_OK);
    ASSERT_EQ(site->execs.size(), 1u);
    EXPECT_EQ(site->execs[0].group, CGID_DeskBand);
    EXPECT_EQ(site->execs[0].command, DBID_BANDINFOCHANGED);
    EXPECT_EQ(site->execs[0].options, 0u);
    // The type is checked as well as the value, since a host reads the argument by its variant
    // type.
    EXPECT_EQ(site->execs[0].in.type(), com::VarType::Int32);
    EXPECT_EQ(site->execs[0].in.toInt32(), 7);
    EXPECT_TRUE(site->execs[0].outWasEmpty);
}

TEST_F(BandObject, SecondItemNavigatesTheHostToTheConfiguredPage) {
    // SetUp has already made the band and set its site, so the address must be read later than
    // that for this test to pass.
    env.writeSettings("[Service]\nBandMenuUrl=http://127.0.0.1:9/lexaro/band\n");
    window();
    const HMENU m = CreatePopupMenu();
    menu()->QueryContextMenu(m, 0, 1, 10, 0);
    DestroyMenu(m);
    CMINVOKECOMMANDINFO invoke;
    invoke.verb = 1;
    EXPECT_EQ(menu()->InvokeCommand(&invoke), S_OK);
    EXPECT_EQ(site->browser->navigations,
              (std::vector<std::string>{"http://127.0.0.1:9/lexaro/band"}));
    EXPECT_TRUE(site->browser->sameZeroArguments);
}

TEST_F(BandObject, AboutItemShowsTheBandObjectsVersion) {
    window();
    const HMENU m = CreatePopupMenu();
    menu()->QueryContextMenu(m, 0, 1, 10, 0);
    DestroyMenu(m);
    // Made before InvokeCommand, because a modal box holds that call until it is closed.
    ModalWatcher watcher;
    CMINVOKECOMMANDINFO invoke;
    invoke.verb = 2;
    EXPECT_EQ(menu()->InvokeCommand(&invoke), S_OK);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("Band Objects ver. 1.1"));
}

// Works without the fixture, whose band would be one more live object beside those counted here.
TEST(BandModule, CanUnloadOnlyWhenNoBandAndNoFactoryIsAlive) {
    auto module = com::LoadedModule::Load(OSTREL_MODULE);
    module->leaveLoaded();  // the test program's other copy stays in use
    {
        // The inner scope bounds the lifetimes: at its end both bands and then the factory are
        // released.
        ComPtr<com::IClassFactory> factory;
        ASSERT_EQ(
            module->getClassObject(band::kOstrelClsid, com::IClassFactory::kIid, factory.putVoid()),
            S_OK);
        // No band exists yet, so the factory alone must keep the module loaded.
        EXPECT_EQ(module->canUnloadNow(), S_FALSE);
        ComPtr<IUnknown> band;
        ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::kIid, band.putVoid()), S_OK);
        ComPtr<IUnknown> other;
        ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::kIid, other.putVoid()), S_OK);
        EXPECT_NE(band.get(), other.get());  // a new object for every request
    }
    // S_OK needs every reference given back; one leaked by the factory or a band would keep the
    // answer at S_FALSE.
    EXPECT_EQ(module->canUnloadNow(), S_OK);
}
