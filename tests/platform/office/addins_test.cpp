/*
 * Runs the add-in manager against the tests' module and compares the module's record, the
 * manager's reports and the state of the host's model. The fixture registers the module and writes
 * its add-in entry; start() then builds an application object and a manager over the shared state
 * and loads what is due. Behaviours travel to the module through the environment and its calls
 * come back through a file, so behave() has to precede the step it should affect. Clicks and
 * Outlook events are raised on the model and reach the module through its sinks. The last test
 * covers the stored add-in list without a host.
 */
#include "platform/office/addins.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/com/loader.h"
#include "platform/office/hostapp.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/testmodule.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
using namespace lexaro::office;
using com::ComPtr;
using com::Variant;

namespace {

// A host as lexaro-office builds it, without its window, driving the tests'
// module; the module writes each call it receives into a record file.
class Host : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(com::LoadedModule::Load(TEST_ADDIN)->registerServer(), S_OK);
        // A default entry that loads at start; a test may call install() again to replace it,
        // since the ProgID is the same.
        install(kLoadAtStartup);
        state->document = std::make_shared<DocumentModel>();
        // Reads the member at the time of the paste, so a test can fill the clipboard after
        // start().
        state->clipboardText = [this] { return clipboard; };
    }
    // Runs while the manager and the loader still exist; the fixture's members are destroyed only
    // afterwards.
    void TearDown() override { state->closeConnections(); }

    void install(std::uint32_t loadBehavior) {
        WriteAddinEntry({test::kTestAddinProgId, "Test add-in", "Records calls", loadBehavior});
    }
    // Replaces the whole list and does not add to it. emplace ends the previous ScopedEnv before
    // it makes the new one.
    void behave(const std::string& list) { m_behaviour.emplace("LEXARO_TEST_ADDIN", list); }

    // May be called repeatedly in one test: emplace destroys the previous manager first. Reports
    // and the record file are not cleared here. Passing false stops before the start-up complete
    // call.
    AddinManager& start(bool complete = true) {
        manager.emplace(loader, ComPtr<com::IDispatch>(MakeApplication(state)),
                        [this](const std::string& m) { reports.push_back(m); });
        manager->startup();
        if (complete)
            manager->startupComplete();
        return *manager;
    }

    // Reads the file afresh on each call. LoadBehaviour relies on a file that was never written
    // giving no lines.
    std::vector<std::string> record() const {
        std::vector<std::string> lines;
        std::istringstream in(test::readFile(recordFile));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::shared_ptr<BarModel> bar(const char* name) const { return state->bars.find(name); }

    test::ScopedRegistry registry;
    test::TempDir temp;
    // Built from temp and used by recordEnv, so the three declarations must keep this order.
    std::filesystem::path recordFile = temp / "record.txt";
    test::ScopedEnv recordEnv{"LEXARO_TEST_RECORD", recordFile.string()};
    std::optional<test::ScopedEnv> m_behaviour;
    std::shared_ptr<OfficeState> state = std::make_shared<OfficeState>();
    // Declared before the manager, which is therefore destroyed first and never outlives the
    // loader it was given.
    com::Loader loader;
    std::optional<AddinManager> manager;
    std::vector<std::string> reports;
    std::string clipboard;
};

// The first line of a connection made at start-up, with mode=1. A later connection by the user
// shows mode=0.
const std::string kConnect = "OnConnection mode=1 host=Microsoft Word addin=LexaroTest.TestAddin";

TEST_F(Host, DrivesTheWholeProtocolInOrderAndUnloads) {
    start();
    EXPECT_TRUE(manager->isConnected(test::kTestAddinProgId));
    EXPECT_TRUE(loader.isLoaded(TEST_ADDIN));
    manager->shutdown();
    EXPECT_EQ(record(), (std::vector<std::string>{kConnect, "OnStartupComplete", "OnBeginShutdown",
                                                  "OnDisconnection mode=0"}));
    EXPECT_FALSE(manager->isConnected(test::kTestAddinProgId));
    // Zero shows that shutdown let go of the module as well as the add-in.
    EXPECT_EQ(loader.loadedCount(), 0u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Host, QuittingBeforeStartupCompleteSkipsOnlyThatCall) {
    start(false);
    manager->shutdown();
    EXPECT_EQ(record(),
              (std::vector<std::string>{kConnect, "OnBeginShutdown", "OnDisconnection mode=0"}));
    EXPECT_EQ(loader.loadedCount(), 0u);
}

TEST_F(Host, HandsItsApplicationNameToTheAddin) {
    for (const char* name : {"Microsoft Word", "MICROSOFT WORD", "Word", "Microsoft Excel",
                             "Microsoft Outlook", "Outlook with Word"}) {
        // The module appends, so without this the first line would still be the one from the
        // previous name.
        std::filesystem::remove(recordFile);
        state->applicationName = name;
        start();
        manager->shutdown();
        ASSERT_FALSE(record().empty());
        EXPECT_EQ(record()[0],
                  std::string("OnConnection mode=1 host=") + name + " addin=LexaroTest.TestAddin");
    }
}

struct LoadCase {
    std::uint32_t loadBehavior;
    bool loaded;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << "LoadBehavior " << c.loadBehavior;
}

class LoadBehaviour : public Host, public testing::WithParamInterface<LoadCase> {};

// An entry that does not load must still be listed by the manager, so the size and the friendly
// name are checked for each row.
TEST_P(LoadBehaviour, OnlyStartupEntriesLoadAtStart) {
    install(GetParam().loadBehavior);
    start();
    EXPECT_EQ(manager->isConnected(test::kTestAddinProgId), GetParam().loaded);
    EXPECT_EQ(!record().empty(), GetParam().loaded);
    ASSERT_EQ(manager->addins().size(), 1u);
    EXPECT_EQ(manager->addins()[0].entry.friendlyName, "Test add-in");
}

// Of these values only 3 loads the add-in; 1 and 2, the two bits it is made of, do not do so
// alone.
INSTANTIATE_TEST_SUITE_P(Rows, LoadBehaviour,
                         testing::Values(LoadCase{0, false}, LoadCase{1, false}, LoadCase{2, false},
                                         LoadCase{3, true}, LoadCase{16, false}));

// A failed connection ends the protocol after its one call: neither start-up nor shutdown calls
// follow. A failure in OnStartupComplete leaves the add-in connected, so it still gets both
// shutdown calls. A returned E_FAIL and a thrown exception lead to the same report.
TEST_F(Host, ErrorsOfTheAddinAreReportedAndNeverThrown) {
    struct Row {
        const char* behaviour;
        std::vector<std::string> calls;
        const char* report;
    };
    const Row rows[] = {
        {"fail-connection", {kConnect}, "OnConnection failed: E_FAIL"},
        {"throw-connection", {kConnect}, "OnConnection failed: E_FAIL"},
        {"throw-startup",
         {kConnect, "OnStartupComplete", "OnBeginShutdown", "OnDisconnection mode=0"},
         "OnStartupComplete failed: E_FAIL"},
    };
    for (const Row& row : rows) {
        // Record and reports outlive a row, so both are cleared before the next start; otherwise
        // the exact comparisons below would see earlier rows.
        std::filesystem::remove(recordFile);
        reports.clear();
        behave(row.behaviour);
        start();
        manager->shutdown();
        EXPECT_EQ(record(), row.calls) << row.behaviour;
        ASSERT_EQ(reports.size(), 1u) << row.behaviour;
        EXPECT_NE(reports[0].find(row.report), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("Test add-in"), std::string::npos) << reports[0];
        EXPECT_EQ(loader.loadedCount(), 0u) << row.behaviour;
    }
}

TEST_F(Host, AMissingModuleIsReported) {
    reg::Registry r;
    r.setRoot(reg::Root::ClassesRoot);
    ASSERT_TRUE(
        r.openKey("CLSID\\" + com::FormatGuid(test::kTestAddinClsid) + "\\InprocServer32", false));
    // Redirects the class that SetUp registered, so the ProgID and class id still resolve and it
    // is the loading of the module that fails.
    r.writeString("", "/nonexistent/libgone.so");
    start();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("cannot be loaded"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("/nonexistent/libgone.so"), std::string::npos) << reports[0];
}

TEST_F(Host, TheAddinsButtonHearsClicksAndReadsTheDocument) {
    behave("bar,cancel");
    // Two form feeds make three sections: "one", "two" with "more", and "three". In the recorded
    // text each break and the newline appear as a carriage return, and one more ends the document.
    state->document->setText("one\ftwo\nmore\fthree");
    start();
    const auto testBar = bar("Test");
    ASSERT_TRUE(testBar);
    EXPECT_EQ(testBar->position, msoBarFloating);
    ASSERT_EQ(testBar->controls.size(), 1u);
    const auto button = testBar->controls[0];
    EXPECT_EQ(button->tag, "Test");
    EXPECT_EQ(button->caption, "&Test");
    EXPECT_EQ(button->style, msoButtonCaption);
    EXPECT_TRUE(button->visible);

    // Nothing selected: the sections' texts, joined as Word gives them.
    EXPECT_TRUE(state->bars.click(*button, nullptr));  // the add-in set the cancel flag
    // Characters 4 to 6 are "two", as the form feed takes position 3; the end position is
    // exclusive.
    state->document->select(4, 7);
    ClickButton(state, testBar, button);
    manager->shutdown();
    EXPECT_FALSE(bar("Test"));  // removed at shutdown
    const auto calls = record();
    // Connection, start-up complete, button added, two clicks, begin shutdown and disconnection
    // make seven. The first click passed no control, so its tag is empty.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[2], "Button added");
    EXPECT_EQ(calls[3], "Click tag= text=one\\rtwo\\rmore\\rthree\\r");
    EXPECT_EQ(calls[4], "Click tag=Test text=two");
    // The test still holds the button, so this shows that the add-in cut its connection and did
    // not merely lose the control.
    EXPECT_EQ(button->clicks->sinkCount(), 0u);
    EXPECT_EQ(loader.loadedCount(), 0u);
}

TEST_F(Host, AnExistingBarAndTaggedButtonAreReused) {
    behave("bar");
    // Set up before start() with a position, caption and style that differ from the add-in's own,
    // so any overwriting would show.
    const auto existing = state->bars.add("Test", msoBarTop, false);
    const auto control = state->bars.addControl(*existing, msoControlButton);
    control->tag = "Test";
    control->caption = "Kept";
    control->style = msoButtonIcon;
    start();
    EXPECT_EQ(state->bars.bars().size(), 1u);
    ASSERT_EQ(existing->controls.size(), 1u);
    EXPECT_EQ(control->caption, "Kept");
    EXPECT_EQ(control->style, msoButtonIcon);
    EXPECT_EQ(record()[2], "Button reused");
    ClickButton(state, existing, control);
    // An empty document still has its final paragraph mark, so the recorded text is not empty.
    EXPECT_EQ(record().back(), "Click tag=Test text=\\r");
    manager->shutdown();
}

TEST_F(Host, PasteReplacesTheSelectionUnlessReadOnly) {
    behave("bar,paste");
    state->document->setText("Hello world");
    start();
    const auto testBar = bar("Test");
    ASSERT_TRUE(testBar);
    clipboard = "there\nfriend";
    // Characters 6 to 10 are "world". The pasted newline becomes a carriage return, and the
    // document's final mark stays after "friend".
    state->document->select(6, 11);
    ClickButton(state, testBar, testBar->controls[0]);
    EXPECT_EQ(state->document->text(), "Hello there\rfriend\r");
    EXPECT_EQ(record().back(), "Paste S_OK (0x00000000)");

    // The refusal comes back as the result of Paste, which the add-in records, and the text must
    // stay as it was.
    state->document->setReadOnly(true);
    state->document->select(0, 5);
    ClickButton(state, testBar, testBar->controls[0]);
    EXPECT_EQ(state->document->text(), "Hello there\rfriend\r");
    EXPECT_EQ(record().back(), "Paste E_ACCESSDENIED (0x80070005)");
    manager->shutdown();
}

// Unloading by the user sends no OnBeginShutdown, and that is the call in which the add-in deletes
// its bar.
TEST_F(Host, UserUnloadDisconnectsWithoutShutdown) {
    behave("bar");
    start();
    const auto testBar = bar("Test");
    ASSERT_TRUE(testBar);
    EXPECT_TRUE(manager->disconnect(test::kTestAddinProgId));
    EXPECT_EQ(record().back(), "OnDisconnection mode=1");
    EXPECT_EQ(loader.loadedCount(), 0u);
    // The bar stays; its button no longer reaches the released add-in.
    ASSERT_TRUE(bar("Test"));
    // A click on the remaining button must add no line, so the counts before and after are
    // compared.
    const auto before = record().size();
    ClickButton(state, testBar, testBar->controls[0]);
    EXPECT_EQ(record().size(), before);
    // Loaded again by the person: connected after start-up, no start-up call.
    EXPECT_TRUE(manager->connect(test::kTestAddinProgId));
    EXPECT_EQ(record().back(),
              "OnConnection mode=0 host=Microsoft Word addin=LexaroTest.TestAddin");
    manager->shutdown();
}

TEST_F(Host, OutlookEventsReachTheAddinAndTheCancelFlagComesBack) {
    behave("outlook");
    state->applicationName = "Microsoft Outlook";
    start();
    ASSERT_EQ(state->outlookEvents->sinkCount(), 1u);
    // The event carries a reference to this variable, so the handler's write shows here after
    // fire() returns.
    Variant cancel(false);
    std::vector<Variant> args{Variant("mail"), Variant::byRef(&cancel)};
    state->outlookEvents->fire(outlook::kItemSend, args);
    EXPECT_TRUE(cancel.toBool());
    // This event has no arguments; the handler must record its id without touching the second one.
    std::vector<Variant> none;
    state->outlookEvents->fire(outlook::kStartup, none);
    manager->shutdown();
    EXPECT_EQ(state->outlookEvents->sinkCount(), 0u);
    const auto calls = record();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Outlook event 61442"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Outlook event 61446"), calls.end());
}

TEST_F(Host, NoDocumentMeansTheAddinGetsAnErrorNotACrash) {
    behave("bar");
    state->document.reset();
    start();
    const auto testBar = bar("Test");
    ASSERT_TRUE(testBar);
    // A failed object-model call becomes an exception inside the add-in's click handler. The click
    // has to return normally all the same, with false because nothing set the cancel flag.
    EXPECT_FALSE(state->bars.click(*testBar->controls[0], nullptr));
    manager->shutdown();
}

TEST(AddinList, ReadsWritesAndRemovesEntries) {
    test::ScopedRegistry registry;
    EXPECT_TRUE(ReadAddinList().empty());
    WriteAddinEntry({"B.Second", "Second", "two", 2});
    WriteAddinEntry({"A.First", "First", "one", 3});
    // Written as B then A and expected back as A then B, so the list does not follow the order of
    // writing.
    const auto list = ReadAddinList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].progId, "A.First");
    EXPECT_EQ(list[0].loadBehavior, 3u);
    EXPECT_EQ(list[1].description, "two");
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::CurrentUser);
    ASSERT_TRUE(r.openKeyReadOnly("Software\\Microsoft\\Office\\Word\\Addins\\A.First"));
    EXPECT_EQ(r.readValue("LoadBehavior")->type, reg::ValueType::Dword);
    EXPECT_TRUE(RemoveAddinEntry("A.First"));
    // A second removal finds nothing and returns false without throwing.
    EXPECT_FALSE(RemoveAddinEntry("A.First"));
    EXPECT_FALSE(RemoveAddinEntry(".."));
    // A backslash separates levels in a registry path, so a ProgID containing one is refused. The
    // count below shows that no entry was left behind: only B.Second remains.
    EXPECT_THROW(WriteAddinEntry({"bad\\name", "", "", 3}), std::invalid_argument);
    EXPECT_EQ(ReadAddinList().size(), 1u);
}

}  // namespace
