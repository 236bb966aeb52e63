// The menu texts' translation through the service's text form, several
// requests at once: results stay in the texts' order, repeats are asked for
// once, and a failure part-way keeps the originals from the failing text on,
// as one request after the other would. Against lexaro-service (marking).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "tray/menureader.h"

using namespace lexaro;
using namespace lexaro::test;

namespace {

// Longer than the service takes for a request head: it is refused.
const std::string kRefused(40000, 'x');

std::string marked(const std::string& text) {
    return "[en_es] " + text;
}

class MenuTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_service = std::make_unique<ServicePeer>(std::vector<std::string>{"--engine", "marking"});
    }
    static void TearDownTestSuite() { s_service.reset(); }
    static std::string url() { return s_service->formUrl(); }
    static inline std::unique_ptr<ServicePeer> s_service;
};

TEST_F(MenuTexts, ManyTextsComeBackInTheirOrderWithRepeatsAnsweredAlike) {
    std::vector<std::string> texts;
    for (int i = 0; i < 60; ++i) texts.push_back("Item " + std::to_string(i % 45));
    const tray::TextTranslation t = tray::TranslateTexts(url(), texts, "en", "es");
    EXPECT_EQ(t.problem, "");
    ASSERT_EQ(t.translations.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(t.translations[i], marked(texts[i])) << i;
}

struct FailureRow {
    const char* name;
    std::vector<std::string> texts;
    std::size_t translatedBefore;  // texts before the first failure
};

void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.name;
}

class MenuTextsFailure : public MenuTexts, public ::testing::WithParamInterface<FailureRow> {};

// Texts after the failing one are already in flight and succeed; they still
// keep their originals, and so does a repeat of a text translated before.
TEST_P(MenuTextsFailure, KeepsTheOriginalsFromTheFailingTextOnAndSaysSo) {
    const FailureRow& row = GetParam();
    const tray::TextTranslation t = tray::TranslateTexts(url(), row.texts, "en", "es");
    ASSERT_EQ(t.translations.size(), row.texts.size());
    for (std::size_t i = 0; i < row.texts.size(); ++i)
        EXPECT_EQ(t.translations[i], i < row.translatedBefore ? marked(row.texts[i]) : row.texts[i])
            << i;
    EXPECT_EQ(t.problem.rfind("Not translated (English to Spanish): ", 0), 0u) << t.problem;
}

std::vector<std::string> withRefusedAt(std::size_t at, std::size_t size) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < size; ++i) texts.push_back("Text " + std::to_string(i));
    texts[at] = kRefused;
    return texts;
}

INSTANTIATE_TEST_SUITE_P(
    PartWay, MenuTextsFailure,
    ::testing::Values(FailureRow{"First", withRefusedAt(0, 12), 0},
                      FailureRow{"Middle", withRefusedAt(5, 30), 5},
                      FailureRow{"Last", withRefusedAt(11, 12), 11},
                      FailureRow{"RepeatAfterTheFailure",
                                 {"Open", "Save", kRefused, "Close", "Open", "Save", "Quit"},
                                 2},
                      FailureRow{"TwoFailuresTheFirstCounts",
                                 {"Open", kRefused, "Close", kRefused + "y", "Quit"},
                                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTexts, AServiceThatCannotBeReachedKeepsEveryOriginal) {
    const RefusingPort nobody;
    const std::vector<std::string> texts = {"File", "Edit", "View", "Help", "About", "File"};
    const tray::TextTranslation t =
        tray::TranslateTexts(nobody.base() + "/x?url=", texts, "en", "es");
    EXPECT_EQ(t.translations, texts);
    EXPECT_EQ(t.problem.rfind("Not translated (English to Spanish): ", 0), 0u) << t.problem;
}

TEST(ShownText, OneBoundedLineOfWellFormedText) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t max;
        std::string shown;
    } rows[] = {
        {"short text as it is", "<b>File</b> &amp;", 40, "<b>File</b> &amp;"},
        {"exactly the bound", "abcd", 4, "abcd"},
        {"cut after the bound", "abcde", 4, "abcd\u2026"},
        {"cut between characters, never inside one", "\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9\u2026"},
        {"line breaks and controls as spaces", "a\nb\r\tc\x1b[2Jd\u2028e", 40, "a b  c [2Jd e"},
        {"bad bytes as replacement characters",
         "a\xff\xc3"
         "b",
         40, "a\ufffd\ufffdb"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(tray::ShownText(r.text, r.max), r.shown);
    }
}

}  // namespace
