/*
 * Drives the application's object model as an add-in would, both by member name through IDispatch
 * and through typed interfaces, and checks that the two agree. The fixture owns an OfficeState
 * shared with the application, so a test can change the state directly and watch the COM side
 * answer, or make a COM call and look at the state. Refusals are compared as result codes, whether
 * they were returned or thrown.
 */
#include <gtest/gtest.h>

#include "platform/office/hostapp.h"

using namespace lexaro;
using namespace lexaro::office;
using com::ComPtr;
using com::IDispatch;
using com::Variant;

namespace {

// Turns a thrown ComError into its code, so that late-bound refusals compare like returned ones.
// S_OK means that nothing was thrown; an exception of another type passes through and fails the
// test.
HRESULT CodeOf(const std::function<void()>& fn) {
    try {
        fn();
        return S_OK;
    } catch (const com::ComError& e) {
        return e.code();
    }
}

class ObjectModel : public testing::Test {
protected:
    void SetUp() override {
        // The application was already made by the member initializers, which run before SetUp. It
        // sees this document only because it looks it up in the shared state.
        state->document = std::make_shared<DocumentModel>();
        state->document->setText("one\ftwo\nmore");
        state->clipboardText = [] { return std::string("pasted"); };
    }
    void TearDown() override { state->closeConnections(); }
    // The pointer is borrowed: the ComPtr made here is gone on return, so the Variant has to keep
    // the object alive. A temporary Variant lasts to the end of the full expression, which is
    // enough for the nested calls below.
    IDispatch* object(const Variant& v) { return v.objectAs<IDispatch>().get(); }

    // Must stay declared before app, because members are initialized in order and app's
    // initializer uses it.
    std::shared_ptr<OfficeState> state = std::make_shared<OfficeState>();
    ComPtr<word::Application> app = MakeApplication(state);
};

// The members add-ins reach by name give what the early-bound calls give.
TEST_F(ObjectModel, LateBoundMembersMatchTheEarlyBoundOnes) {
    EXPECT_EQ(com::GetProperty(app.get(), "name").toString(), "Microsoft Word");

    const Variant bars = com::GetProperty(app.get(), "CommandBars");
    const Variant bar =
        com::CallMethod(object(bars), "Add", {Variant("Lexaro"), Variant(msoBarFloating)});
    EXPECT_EQ(com::GetProperty(object(bar), "Position").toInt32(), msoBarFloating);
    const Variant controls = com::GetProperty(object(bar), "Controls");
    const Variant button = com::CallMethod(object(controls), "Add", {Variant(msoControlButton)});
    com::PutProperty(object(button), "Tag", Variant("Lexaro"));
    com::PutProperty(object(button), "Caption", Variant("&Lexaro"));
    com::PutProperty(object(button), "Style", Variant(msoButtonCaption));
    com::PutProperty(object(button), "Visible", Variant(true));
    // The first two arguments are passed as left out, so the tag alone selects the button.
    const Variant found = com::CallMethod(
        object(bar), "FindControl", {Variant::missing(), Variant::missing(), Variant("Lexaro")});
    ComPtr<CommandBarButton> early = found.objectAs<CommandBarButton>();
    ASSERT_TRUE(early);
    std::string caption;
    ASSERT_EQ(early->get_Caption(&caption), S_OK);
    EXPECT_EQ(caption, "&Lexaro");
    std::int32_t style = 0;
    early->get_Style(&style);
    EXPECT_EQ(style, msoButtonCaption);
    // No match is a null object, not an error.
    EXPECT_TRUE(com::CallMethod(object(bar), "FindControl",
                                {Variant::missing(), Variant::missing(), Variant("Other")})
                    .toObject() == nullptr);
    // Item by name, without regard to case, through both roads.
    const Variant again = com::CallMethod(object(bars), "Item", {Variant("LEXARO")});
    EXPECT_EQ(com::GetProperty(object(again), "Name").toString(), "Lexaro");
    ComPtr<CommandBars> earlyBars;
    ASSERT_EQ(app->get_CommandBars(earlyBars.put()), S_OK);
    ComPtr<CommandBar> earlyBar;
    EXPECT_EQ(earlyBars->Item(Variant("lexaro"), earlyBar.put()), S_OK);
    // earlyBar was filled by the call above; after the failed lookup it has to be empty and not
    // still point at the old bar.
    EXPECT_EQ(earlyBars->Item(Variant("missing"), earlyBar.put()), DISP_E_BADINDEX);
    EXPECT_FALSE(earlyBar);

    const Variant sections =
        com::GetProperty(object(com::GetProperty(app.get(), "ActiveDocument")), "Sections");
    // The fixture's text holds one \f, hence two sections.
    EXPECT_EQ(com::GetProperty(object(sections), "Count").toInt32(), 2);
    const Variant second = com::CallMethod(object(sections), "Item", {Variant(2)});
    EXPECT_EQ(
        com::GetProperty(object(com::GetProperty(object(second), "Range")), "Text").toString(),
        "two\rmore\r");

    // Comes last because the steps above need the bar. The Variant still holds a reference, so the
    // object can be asked afterwards.
    com::CallMethod(object(bar), "Delete");
    EXPECT_FALSE(state->bars.find("Lexaro"));
    // The bar's object outlives the bar and says so.
    EXPECT_EQ(CodeOf([&] { com::GetProperty(object(bar), "Name"); }), E_FAIL);
}

TEST_F(ObjectModel, RefusalsComeAsResultCodes) {
    const Variant bars = com::GetProperty(app.get(), "CommandBars");
    com::CallMethod(object(bars), "Add", {Variant("Twice")});
    const Variant sections =
        com::GetProperty(object(com::GetProperty(app.get(), "ActiveDocument")), "Sections");
    struct Row {
        const char* label;
        std::function<void()> call;
        HRESULT expected;
    };
    // Each row makes one call that has to be refused. "twice" clashes with "Twice" because bar
    // names ignore case, and 0 and 3 are the nearest indexes outside the valid range 1 to 2.
    const Row rows[] = {
        {"unknown member", [&] { com::GetProperty(app.get(), "Documents"); }, DISP_E_UNKNOWNNAME},
        {"bar name in use", [&] { com::CallMethod(object(bars), "Add", {Variant("twice")}); },
         E_INVALIDARG},
        {"section 0", [&] { com::CallMethod(object(sections), "Item", {Variant(0)}); },
         DISP_E_BADINDEX},
        {"section 3", [&] { com::CallMethod(object(sections), "Item", {Variant(3)}); },
         DISP_E_BADINDEX},
        {"index not a number", [&] { com::CallMethod(object(sections), "Item", {Variant("two")}); },
         DISP_E_TYPEMISMATCH},
        {"required argument left out", [&] { com::CallMethod(object(sections), "Item"); },
         DISP_E_PARAMNOTFOUND},
        {"writing a read-only property",
         [&] { com::PutProperty(app.get(), "Name", Variant("Other")); }, DISP_E_MEMBERNOTFOUND},
    };
    for (const Row& row : rows) EXPECT_EQ(CodeOf(row.call), row.expected) << row.label;
    // The refused write to Name must not have reached the state either.
    EXPECT_EQ(state->applicationName, "Microsoft Word");
}

TEST_F(ObjectModel, WithoutADocumentSelectionAndDocumentFail) {
    // Taken away after the application was made, so the getters have to check for a document at
    // the time of the call.
    state->document.reset();
    ComPtr<word::Selection> selection;
    EXPECT_EQ(app->get_Selection(selection.put()), E_FAIL);
    EXPECT_FALSE(selection);
    ComPtr<word::Document> document;
    EXPECT_EQ(app->get_ActiveDocument(document.put()), E_FAIL);
    EXPECT_EQ(CodeOf([&] { com::GetProperty(app.get(), "Selection"); }), E_FAIL);
    // Command bars do not need a document.
    ComPtr<CommandBars> bars;
    EXPECT_EQ(app->get_CommandBars(bars.put()), S_OK);
}

TEST_F(ObjectModel, TheApplicationAnswersBothHostsInterfaces) {
    ComPtr<outlook::Application> asOutlook =
        ComPtr<word::Application>(app).query<outlook::Application>();
    ASSERT_TRUE(asOutlook);
    // Changed after the interface was obtained: get_Name has to read the state on the call, or it
    // would still answer "Microsoft Word".
    state->applicationName = "Microsoft Outlook";
    std::string name;
    ASSERT_EQ(asOutlook->get_Name(&name), S_OK);
    EXPECT_EQ(name, "Microsoft Outlook");
    auto container = ComPtr<word::Application>(app).query<com::IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<com::IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(outlook::kApplicationEvents, point.put()), S_OK);
    EXPECT_EQ(container->FindConnectionPoint(word::kApplicationEvents, point.put()), S_OK);
    // Button events belong to the buttons, so the application offers no connection point for them,
    // while it does for both hosts' application events.
    EXPECT_EQ(container->FindConnectionPoint(kCommandBarButtonEvents, point.put()),
              CONNECT_E_NOCONNECTION);
}

}  // namespace
