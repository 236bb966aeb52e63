// The add-in object against the office host's engine behind a recording
// layer: host detection, the bar and button it finds or adds, the text a
// click takes, the protocol's failure results and the lifetime rules.

#include <gtest/gtest.h>

#include "platform/office/hostapp.h"
#include "tests/support/testsupport.h"
#include "tests/wordaddin/recordinghost.h"
#include "wordaddin/outlookevents.h"
#include "wordaddin/testit.h"

using namespace lexaro;
using namespace lexaro::brevant;
using com::ComPtr;
using lexaro::test::CallLog;

namespace {

// Takes the place of the dialogs and keeps the texts in the order they came, so a test can check
// both what was shown and that nothing else was.
class RecordingUi final : public TranslationUi {
public:
    void OpenDialog(const std::string& text) override { dialogs.push_back(text); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> dialogs;
    std::vector<std::string> messages;
};

class AddIn : public testing::Test {
protected:
    void SetUp() override {
        // The add-in's code reaches this object through a plain pointer, so TearDown has to clear
        // it before the fixture and its ui member are destroyed.
        SetTranslationUi(&ui);
        state->document = std::make_shared<office::DocumentModel>();
        state->clipboardText = [] { return std::string("pasted"); };
    }
    void TearDown() override {
        // The add-in goes first, while the host state and the user interface it may use are still
        // there. The host's connections are closed next, and the interface is withdrawn last.
        addin.reset();
        state->closeConnections();
        SetTranslationUi(nullptr);
    }

    // Creates the add-in and connects it as the host does at startup. The result is returned
    // unchecked because some tests expect a failure. The name must be in the state before
    // OnConnection, which reads it to choose the branch.
    HRESULT connect(const std::string& name = "Microsoft Word") {
        state->applicationName = name;
        addin = com::MakeObject<TTestIt>();
        application = test::RecordedApplication(state, log);
        office::CustomArray custom;
        return addin->OnConnection(application.get(), office::ext_cm_Startup, nullptr, &custom);
    }
    HRESULT startupComplete() {
        office::CustomArray custom;
        return addin->OnStartupComplete(&custom);
    }
    HRESULT beginShutdown() {
        office::CustomArray custom;
        return addin->OnBeginShutdown(&custom);
    }
    HRESULT disconnect(office::DisconnectMode mode = office::ext_dm_HostShutdown) {
        office::CustomArray custom;
        return addin->OnDisconnection(mode, &custom);
    }
    // Looks the bar up afresh on each call and gives null when the host has none, so a test can
    // also use it to show that the bar is gone.
    std::shared_ptr<office::BarModel> bar() const { return state->bars.find(kBarName); }
    // A click as the person makes it on the bar's tagged button.
    void click() {
        const auto b = bar();
        // Fails the test if there is no bar. A bar without a tagged button makes no click and no
        // failure, so tests have to check what the click led to.
        ASSERT_TRUE(b);
        for (const auto& c : b->controls)
            if (c->tag == kButtonTag)
                office::ClickButton(state, b, c);
    }
    // The calls made from `from` on, without the bookkeeping of reading them.
    std::vector<std::string> callsSince(std::size_t from) const {
        // Returns a copy, so calls logged later don't change what a test compares.
        return {log->calls.begin() + static_cast<std::ptrdiff_t>(from), log->calls.end()};
    }

    RecordingUi ui;
    std::shared_ptr<office::OfficeState> state = std::make_shared<office::OfficeState>();
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    ComPtr<com::IDispatch> application;
    ComPtr<TTestIt> addin;
};

struct HostRow {
    const char* name;
    HostKind kind;
};

// GoogleTest finds this overload by the type's namespace and prints the name when a row fails,
// where it would otherwise show the bytes of the struct.
void PrintTo(const HostRow& row, std::ostream* os) {
    *os << '"' << row.name << '"';
}

class HostTable : public AddIn, public testing::WithParamInterface<HostRow> {};

TEST_P(HostTable, NameSelectsTheBranch) {
    const HostRow& row = GetParam();
    // The detection is checked on its own first, so a wrong kind shows up here and not just as a
    // missing wrapper further down.
    EXPECT_EQ(DetectHost(row.name), row.kind);
    ASSERT_EQ(connect(row.name), S_OK);
    EXPECT_EQ(log->calls.front(), "Application.Name");
    // Each branch attaches its wrapper to the host and hears its events.
    EXPECT_EQ(addin->wordApp() != nullptr, row.kind == HostKind::Word);
    EXPECT_EQ(addin->outlookApp() != nullptr, row.kind == HostKind::Outlook);
    EXPECT_EQ(state->wordEvents->sinkCount(), row.kind == HostKind::Word ? 1u : 0u);
    EXPECT_EQ(state->outlookEvents->sinkCount(), row.kind == HostKind::Outlook ? 1u : 0u);
    // Only Word gets the bar.
    EXPECT_EQ(startupComplete(), S_OK);
    EXPECT_EQ(bar() != nullptr, row.kind == HostKind::Word);
    EXPECT_EQ(beginShutdown(), S_OK);
    EXPECT_EQ(disconnect(), S_OK);
    // After disconnection neither event source may still hold a sink, whichever branch was taken.
    // One left behind would let the host call into an add-in it has unloaded.
    EXPECT_EQ(state->wordEvents->sinkCount(), 0u);
    EXPECT_EQ(state->outlookEvents->sinkCount(), 0u);
}

// The name needs to contain the word, in any case of its letters. Outlook is tried ahead of Word:
// the last row contains both and must give Outlook.
INSTANTIATE_TEST_SUITE_P(
    Names, HostTable,
    testing::Values(HostRow{"Microsoft Word", HostKind::Word},
                    HostRow{"MICROSOFT WORD", HostKind::Word}, HostRow{"Word", HostKind::Word},
                    HostRow{"LibreOffice Writer (as Word)", HostKind::Word},
                    HostRow{"Microsoft Excel", HostKind::Excel}, HostRow{"", HostKind::Other},
                    HostRow{"Microsoft PowerPoint", HostKind::Other},
                    // Only ASCII letters are folded: the fullwidth form is another name.
                    HostRow{"\xEF\xBC\xB7ORD", HostKind::Other},
                    HostRow{"Microsoft Outlook", HostKind::Outlook},
                    HostRow{"Outlook with Word as its editor", HostKind::Outlook}));

// What start-up complete finds in the host, and the calls it then makes.
struct BarRow {
    const char* what;
    bool barExists;
    bool buttonExists;
    // Compared whole, so order counts and an extra call fails the row. A label starts with the
    // member that returned the object: "Add.FindControl" is called on the bar from
    // CommandBars.Add, but "Add.Tag" is set on the button from Controls.Add.
    std::vector<std::string> calls;
};

void PrintTo(const BarRow& row, std::ostream* os) {
    *os << row.what;
}

class BarTable : public AddIn, public testing::WithParamInterface<BarRow> {};

TEST_P(BarTable, FindsOrAddsTheBarAndTheButton) {
    const BarRow& row = GetParam();
    if (row.barExists) {
        auto b = state->bars.add(kBarName, office::msoBarTop, false);
        // Hidden and docked at the top, both unlike a bar the add-in makes itself, so any change
        // to a bar it found would be seen.
        b->visible = false;
        auto other = state->bars.addControl(*b, office::msoControlButton);
        // A foreign control placed first: the add-in must go by the tag and not take the first
        // button it meets.
        other->tag = "Other";
        if (row.buttonExists) {
            auto c = state->bars.addControl(*b, office::msoControlButton);
            c->tag = kButtonTag;
            // Caption, style and visibility all differ from what a new button gets, which shows
            // that a button found is left as it was.
            c->caption = "Kept";
            c->style = office::msoButtonIcon;
            c->visible = false;
        }
    }
    ASSERT_EQ(connect(), S_OK);
    // Marks the end of the connection's own calls, so the rows list just those made by start-up
    // completion.
    const std::size_t from = log->calls.size();
    ASSERT_EQ(startupComplete(), S_OK);
    EXPECT_EQ(callsSince(from), row.calls);

    ASSERT_EQ(state->bars.bars().size(), 1u);
    const auto b = bar();
    // A bar found keeps its place and visibility; a new one floats.
    EXPECT_EQ(b->position, row.barExists ? office::msoBarTop : office::msoBarFloating);
    EXPECT_EQ(b->visible, !row.barExists);
    std::vector<std::shared_ptr<office::ControlModel>> tagged;
    for (const auto& c : b->controls)
        if (c->tag == kButtonTag)
            tagged.push_back(c);
    // Exactly one: a button left from an earlier run must be reused, or the bar would gain another
    // at every start.
    ASSERT_EQ(tagged.size(), 1u);
    EXPECT_EQ(tagged[0]->caption, row.buttonExists ? "Kept" : "&Lexaro");
    EXPECT_EQ(tagged[0]->style,
              row.buttonExists ? office::msoButtonIcon : office::msoButtonCaption);
    EXPECT_EQ(tagged[0]->visible, !row.buttonExists);
    // A bar that was there holds the "Other" control plus the tagged button, found or added, which
    // makes 2. A new bar holds the button alone.
    EXPECT_EQ(b->controls.size(), row.barExists ? 2u : 1u);

    // Either way its clicks reach the add-in.
    state->document->setText("one two");
    state->document->select(0, 3);
    click();
    EXPECT_EQ(ui.dialogs, std::vector<std::string>{"one"});

    // Shutdown removes the bar and lets the button's events go.
    ASSERT_EQ(beginShutdown(), S_OK);
    // The bar is deleted through the object obtained at startup, hence "Item.Delete()" for a bar
    // found and "Add.Delete()" for one added.
    EXPECT_EQ(log->calls.back(), std::string(row.barExists ? "Item" : "Add") + ".Delete()");
    EXPECT_TRUE(state->bars.bars().empty());
    // The tagged vector still owns the button's model, so its event source can be examined after
    // the bar has been removed.
    EXPECT_EQ(tagged[0]->clicks->sinkCount(), 0u);
}

// The what texts become part of the test names, so they must be unique and keep to letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    HostStates, BarTable,
    testing::Values(
        BarRow{"NoBar",
               false,
               false,
               {"Application.CommandBars", "CommandBars.Item(\"Lexaro\")",
                "CommandBars.Add(\"Lexaro\", 4, missing, missing)",
                "Add.FindControl(missing, missing, \"Lexaro\", missing, missing)", "Add.Controls",
                "Controls.Add(1, missing, missing, missing, missing)", "Add.Tag = \"Lexaro\"",
                "Add.Caption = \"&Lexaro\"", "Add.Style = 2", "Add.Visible = True"}},
        BarRow{"BarWithoutButton",
               true,
               false,
               {"Application.CommandBars", "CommandBars.Item(\"Lexaro\")",
                "Item.FindControl(missing, missing, \"Lexaro\", missing, missing)", "Item.Controls",
                "Controls.Add(1, missing, missing, missing, missing)", "Add.Tag = \"Lexaro\"",
                "Add.Caption = \"&Lexaro\"", "Add.Style = 2", "Add.Visible = True"}},
        BarRow{"BarAndButtonLeftByACrash",
               true,
               true,
               {"Application.CommandBars", "CommandBars.Item(\"Lexaro\")",
                "Item.FindControl(missing, missing, \"Lexaro\", missing, missing)"}}),
    [](const auto& info) { return std::string(info.param.what); });

struct ClickRow {
    const char* what;
    std::string document;  // "\f" separates sections
    // Character positions with the end left out: 6 to 11 in "Hello brave world" is "brave". Equal
    // positions mean that nothing is selected, and the whole document is taken.
    std::size_t selStart, selEnd;
    std::string expected;
};

void PrintTo(const ClickRow& row, std::ostream* os) {
    *os << row.what;
}

class ClickTable : public AddIn, public testing::WithParamInterface<ClickRow> {};

TEST_P(ClickTable, TakesTheSelectionOrTheWholeDocument) {
    const ClickRow& row = GetParam();
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(startupComplete(), S_OK);
    state->document->setText(row.document);
    state->document->select(row.selStart, row.selEnd);
    click();
    // Fatal, since the next line reads the first dialog and would run past the end of an empty
    // list.
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0], row.expected);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(WordApp.lock(), addin->wordApp());
}

// Paragraph breaks arrive as "\r". A selection is passed on as it stands, so 2 to 6 of
// "one\ntwo\nthree" gives "e\rtw", while a whole document has "\r" for its section breaks too and
// one more at its end.
INSTANTIATE_TEST_SUITE_P(
    Documents, ClickTable,
    testing::Values(ClickRow{"Selection", "Hello brave world", 6, 11, "brave"},
                    ClickRow{"SelectionAcrossParagraphs", "one\ntwo\nthree", 2, 6, "e\rtw"},
                    // Three sections, nothing selected: joined exactly as Word gives them.
                    ClickRow{"ThreeSections", "first\fsecond part\nmore\fthird", 3, 3,
                             "first\rsecond part\rmore\rthird\r"},
                    ClickRow{"BeyondLatin1",
                             "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE4\xB8\xAD\xE6\x96\x87 "
                             "\xF0\x9F\x98\x80",
                             0, 0,
                             "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE4\xB8\xAD\xE6\x96\x87 "
                             "\xF0\x9F\x98\x80\r"}),
    [](const auto& info) { return std::string(info.param.what); });

// The selection has to be read anew at each click, and the handler has to stay attached after the
// first one: 0 to 5 gives "alpha", 6 to 10 gives "beta".
TEST_F(AddIn, TwoClicksOpenTwoDialogs) {
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(startupComplete(), S_OK);
    state->document->setText("alpha beta");
    state->document->select(0, 5);
    click();
    state->document->select(6, 10);
    click();
    EXPECT_EQ(ui.dialogs, (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(AddIn, AClickWithoutADocumentShowsAMessageAndNeverFailsTheHost) {
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(startupComplete(), S_OK);
    state->document.reset();
    const auto b = bar();
    const auto button = b->controls.front();
    std::vector<com::Variant> args{com::Variant(), com::Variant(false)};
    // Fired at the event source directly, because click() would not hand back the result. The host
    // must get S_OK even though the click found no document, and the person is told through a
    // message instead.
    EXPECT_EQ(button->clicks->fire(office::kClickEvent, args), S_OK);
    EXPECT_TRUE(ui.dialogs.empty());
    EXPECT_EQ(ui.messages, std::vector<std::string>{NoDocumentText(0)});
}

TEST_F(AddIn, AfterDisconnectionWithoutShutdownClicksGoNowhere) {
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(startupComplete(), S_OK);
    // Held here so that its sink count can be compared before and after the add-in is unloaded.
    const auto button = bar()->controls.front();
    ASSERT_EQ(button->clicks->sinkCount(), 1u);
    // The person unloads the add-in: bar and button stay in the host.
    ASSERT_EQ(disconnect(office::ext_dm_UserClosed), S_OK);
    EXPECT_EQ(button->clicks->sinkCount(), 0u);
    EXPECT_TRUE(bar());
    EXPECT_TRUE(WordApp.expired());
    addin.reset();  // released: a click must not reach it
    state->document->setText("text");
    // The bar is still in the host, so this click does reach the button. With its sink gone there
    // is nobody to open a dialog.
    click();
    EXPECT_TRUE(ui.dialogs.empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AddIn, AReleasedAddInLeavesDialogsAnEmptyWordApp) {
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(startupComplete(), S_OK);
    state->document->setText("text");
    click();
    ASSERT_FALSE(WordApp.expired());
    ASSERT_EQ(beginShutdown(), S_OK);
    ASSERT_EQ(disconnect(), S_OK);
    // The fixture still holds the add-in at this point, so it is the disconnection that lets the
    // Word wrapper go and not the end of the add-in object.
    EXPECT_TRUE(WordApp.expired());
}

// Each protocol call catches what goes wrong inside it and answers with a
// failure result; nothing is thrown at the host.
struct FailureRow {
    const char* what;
    // Written as the call log labels it, without arguments: "Add.Delete" is the Delete of a bar
    // that CommandBars.Add returned.
    const char* failing;  // member made to fail
    int call;             // 0 OnConnection, 1 OnStartupComplete, 2 OnBeginShutdown
};

void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.what;
}

class FailureTable : public AddIn, public testing::WithParamInterface<FailureRow> {};

TEST_P(FailureTable, ReturnsAFailureResult) {
    const FailureRow& row = GetParam();
    // Set before connecting, because the first row has to fail inside OnConnection. In the other
    // rows the earlier protocol calls must still succeed, as the assertions between them check.
    log->failing.insert(row.failing);
    const HRESULT connected = connect();
    if (row.call == 0) {
        EXPECT_EQ(connected, DISP_E_EXCEPTION);
        return;
    }
    ASSERT_EQ(connected, S_OK);
    const HRESULT started = startupComplete();
    if (row.call == 1) {
        EXPECT_TRUE(com::Failed(started)) << com::DescribeResult(started);
        return;
    }
    ASSERT_EQ(started, S_OK);
    // Delete fails, so the bar is still in the host, and the loop below can go through its
    // controls.
    EXPECT_TRUE(com::Failed(beginShutdown()));
    // The button's events went all the same.
    for (const auto& c : bar()->controls) EXPECT_EQ(c->clicks->sinkCount(), 0u);
}

// CommandBars.Item has no row here because its failure is an expected answer: it means there is no
// bar yet, and the add-in goes on to add one.
INSTANTIATE_TEST_SUITE_P(Members, FailureTable,
                         testing::Values(FailureRow{"Name", "Application.Name", 0},
                                         FailureRow{"CommandBars", "Application.CommandBars", 1},
                                         FailureRow{"BarsAdd", "CommandBars.Add", 1},
                                         FailureRow{"FindControl", "Add.FindControl", 1},
                                         FailureRow{"Caption", "Add.Caption", 1},
                                         FailureRow{"Delete", "Add.Delete", 2}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(AddIn, AFailingBarLookupIsNotAnError) {
    // The host's Item answers an unknown name with an error, as Office does.
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(startupComplete(), S_OK);
    // The first two calls read the application's name and its CommandBars, which puts the lookup
    // third. No bar was prepared, so it fails and the bar checked next is a new one.
    EXPECT_EQ(log->calls[2], "CommandBars.Item(\"Lexaro\")");
    EXPECT_TRUE(bar());
}

TEST_F(AddIn, OutlookEventsReachOnlyAssignedHandlers) {
    ASSERT_EQ(connect("Microsoft Outlook"), S_OK);
    TOutlookApplication* outlook = addin->outlookApp();
    ASSERT_TRUE(outlook);
    int quits = 0;
    outlook->OnQuit = [&] { ++quits; };
    outlook->OnItemSend = [](com::IDispatch*, com::Variant& cancel) {
        cancel = com::Variant(true);
    };
    com::Variant cancel(false);
    // Passed by reference, so the value the handler assigns lands in the local cancel variable,
    // which is how the host learns that sending is to be stopped.
    std::vector<com::Variant> send{com::Variant(), com::Variant::byRef(&cancel)};
    EXPECT_EQ(state->outlookEvents->fire(office::outlook::kItemSend, send), S_OK);
    EXPECT_TRUE(cancel.toBool());
    std::vector<com::Variant> none;
    // No handler is assigned for new mail. The event must still be answered with S_OK, and the
    // count of 1 below shows that it did not end up in the quit handler.
    EXPECT_EQ(state->outlookEvents->fire(office::outlook::kNewMail, none), S_OK);
    EXPECT_EQ(state->outlookEvents->fire(office::outlook::kQuit, none), S_OK);
    EXPECT_EQ(quits, 1);
}

}  // namespace
