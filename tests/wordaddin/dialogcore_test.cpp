// The dialog's decisions without its window: the twelve-language boxes and
// the pairs they enable, its texts, and Return against the office host's
// engine.

#include "wordaddin/dialogcore.h"

#include <gtest/gtest.h>

#include "platform/office/hostapp.h"
#include "tests/support/recordingbrowser.h"
#include "wordaddin/testit.h"

using namespace lexaro;
using namespace lexaro::brevant;

namespace {

// Items are positions in this list, so 0 is en and 11 is ko. Both neighbours of that range, 12 and
// -1, must throw std::out_of_range instead of reading past the list.
TEST(DialogLanguages, TwelveEntriesWithoutTraditionalChinese) {
    const char* codes[] = {"en", "de", "fr", "it", "es", "pt", "nl", "ru", "el", "zh", "ja", "ko"};
    for (int item = 0; item < 12; ++item) EXPECT_EQ(DialogLanguageCode(item), codes[item]);
    EXPECT_THROW(DialogLanguageCode(12), std::out_of_range);
    EXPECT_THROW(DialogLanguageCode(-1), std::out_of_range);
}

// The numbers are item positions as DialogLanguageCode takes them, not language codes: {1, 3}
// means de to it.
struct PairRow {
    int from, to;
    bool enabled;
};

class DialogPairs : public testing::TestWithParam<PairRow> {};

TEST_P(DialogPairs, TranslateIsEnabledExactlyForSupportedPairs) {
    EXPECT_EQ(DialogPairSupported(GetParam().from, GetParam().to), GetParam().enabled);
}

// Support is not chained through English: {10, 2} (ja to fr) is refused although {10, 0} (ja to
// en) and {0, 2} (en to fr) are both allowed. Direction is part of the pair, so the two orders
// have rows of their own. Item -1 answers false here, while DialogLanguageCode(-1) throws.
INSTANTIATE_TEST_SUITE_P(Pairs, DialogPairs,
                         testing::Values(PairRow{0, 2, true},      // en_fr, the start pair
                                         PairRow{0, 11, true},     // en_ko
                                         PairRow{0, 10, true},     // en_ja
                                         PairRow{10, 0, true},     // ja_en
                                         PairRow{9, 0, true},      // zh_en
                                         PairRow{1, 3, false},     // de_it
                                         PairRow{0, 0, false},     // en_en
                                         PairRow{10, 2, false},    // ja_fr
                                         PairRow{2, 10, false},    // fr_ja
                                         PairRow{-1, 2, false}));  // no entry chosen

// Holds the interface language number and the three texts expected for it; non-ASCII text is
// written as UTF-8 bytes.
struct TextRow {
    int language;
    const char* translate;
    const char* ret;
    const char* ready;
};

class DialogTexts : public testing::TestWithParam<TextRow> {};

TEST_P(DialogTexts, ByInterfaceLanguage) {
    const TextRow& row = GetParam();
    EXPECT_EQ(TranslateCaption(row.language), row.translate);
    EXPECT_EQ(ReturnCaption(row.language), row.ret);
    EXPECT_EQ(ReadyText(row.language), row.ready);
}

// Language 1 gives the French texts; 2 gives the same English ones as 0, so a number without texts
// of its own does not end in an empty caption.
INSTANTIATE_TEST_SUITE_P(Languages, DialogTexts,
                         testing::Values(TextRow{0, "Translate", "Return", "Ready..."},
                                         TextRow{2, "Translate", "Return", "Ready..."},
                                         TextRow{1, "Traduire", "Copier", "Pr\xC3\xAAt..."}));

// Return against the host: a Word wrapper attached to its Application.
class Return : public testing::Test {
protected:
    // Selects bytes 4 to 6 of "Say hi now", which is "hi", and leaves the wrapper connected to an
    // Application built on the same state that the tests inspect.
    void SetUp() override {
        state->document = std::make_shared<office::DocumentModel>();
        state->document->setText("Say hi now");
        state->document->select(4, 6);
        // A paste takes its text from the fixture's string, read at the time of the call. The
        // lambda holds this, so the state must not ask for clipboard text once the fixture is
        // gone.
        state->clipboardText = [this] { return clipboard; };
        word = std::make_shared<TWordApplication>();
        word->ConnectTo(com::ComPtr<com::IDispatch>(office::MakeApplication(state)).get());
        browser.fireEvents = false;
    }
    // The wrapper lets go of the Application first, then the state closes what connections remain.
    void TearDown() override {
        word.reset();
        state->closeConnections();
    }
    std::shared_ptr<office::OfficeState> state = std::make_shared<office::OfficeState>();
    std::shared_ptr<TWordApplication> word;
    test::RecordingBrowser browser;
    std::string clipboard = "bonjour";
};

// The whole call list is compared, so a changed order or an extra browser command fails the test
// as well.
TEST_F(Return, PastesThePageInPlaceOfTheSelection) {
    browser.Navigate("http://127.0.0.1:1/page");
    EXPECT_EQ(ReturnToWord(browser, word), ReturnOutcome::Pasted);
    EXPECT_EQ(browser.calls, (std::vector<std::string>{"Navigate http://127.0.0.1:1/page",
                                                       "ExecWB 17 1", "ExecWB 12 1"}));
    // "Say " + "bonjour" + " now": the blanks around the selection stay, and the document's text
    // ends with a paragraph mark that setText was not given.
    EXPECT_EQ(state->document->text(), "Say bonjour now\r");
}

TEST_F(Return, WithoutASelectionInsertsAtTheCaret) {
    browser.Navigate("http://127.0.0.1:1/page");
    // An empty range is a caret. Position 3 lies between "Say" and the blank, so the text goes in
    // there and "hi" is kept.
    state->document->select(3, 3);
    EXPECT_EQ(ReturnToWord(browser, word), ReturnOutcome::Pasted);
    EXPECT_EQ(state->document->text(), "Saybonjour hi now\r");
}

// Without a Navigate there is no page to copy, so neither the browser nor the document may be
// touched, and the person gets a text saying why.
TEST_F(Return, BeforeAnyPageDoesNothing) {
    EXPECT_EQ(ReturnToWord(browser, word), ReturnOutcome::NothingShown);
    EXPECT_TRUE(browser.calls.empty());
    EXPECT_EQ(state->document->text(), "Say hi now\r");
    EXPECT_FALSE(ReturnStatusText(ReturnOutcome::NothingShown, 0).empty());
}

TEST_F(Return, AfterTheAddInLetWordGoSaysTheDocumentIsGone) {
    browser.Navigate("http://127.0.0.1:1/page");
    // ReturnToWord is handed a weak pointer, so holding it does not keep the wrapper alive.
    // Resetting word drops the fixture's owning reference, and the call then finds the pointer
    // expired.
    const std::weak_ptr<TWordApplication> handedOver = word;
    word.reset();
    EXPECT_EQ(ReturnToWord(browser, handedOver), ReturnOutcome::DocumentGone);
    // The one recorded call is the test's own Navigate.
    EXPECT_EQ(browser.calls.size(), 1u);  // nothing copied
    EXPECT_NE(ReturnStatusText(ReturnOutcome::DocumentGone, 0),
              ReturnStatusText(ReturnOutcome::DocumentGone, 1));
}

// One way for the return to fail: what names the test, and an empty execFailure lets the browser
// commands succeed.
struct RefusalRow {
    const char* what;
    bool readOnly;
    bool noDocument;
    const char* execFailure;
};

// Return already derives from testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class ReturnRefused : public Return, public testing::WithParamInterface<RefusalRow> {};

TEST_P(ReturnRefused, IsSwallowedAndLeavesTheDocument) {
    const RefusalRow& row = GetParam();
    browser.Navigate("http://127.0.0.1:1/page");
    state->document->setReadOnly(row.readOnly);
    browser.execFailure = row.execFailure;
    // Keeps the document alive for the check below, since the NoDocument row resets the state's
    // pointer to it.
    const auto kept = state->document;
    if (row.noDocument)
        state->document.reset();
    EXPECT_EQ(ReturnToWord(browser, word), ReturnOutcome::Failed);
    EXPECT_EQ(kept->text(), "Say hi now\r");
    // Failed has no status text, unlike NothingShown.
    EXPECT_TRUE(ReturnStatusText(ReturnOutcome::Failed, 0).empty());
}

// The what strings become the test name suffixes, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, ReturnRefused,
                         testing::Values(RefusalRow{"ReadOnly", true, false, ""},
                                         RefusalRow{"NoDocument", false, true, ""},
                                         RefusalRow{"CopyFails", false, false, "copy refused"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
