/*
 * Checks how a text is picked by language: French for the value 1 and English for any other,
 * whether the language is passed in or read from the registry.
 */
#include "core/phrasebook.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>

#include "tests/support/testsupport.h"

using namespace lexaro;

namespace {

constexpr Phrase kGreeting{"Good morning", "Bonjour"};

constexpr std::array<CaptionRow, 2> kTable = {{
    {"Exit1", "Exit", "Fermer"},
    {"Help1", "Help", "Aide"},
}};

}  // namespace

// The odd values matter: 2, -1 and the lowest int must fall back to English, so the choice can't
// be a test for non-zero.
TEST(Phrase, FrenchOnlyForValueOne) {
    struct Row {
        int language;
        std::string_view expected;
    } rows[] = {
        {1, "Bonjour"},       {0, "Good morning"},       {2, "Good morning"},
        {-1, "Good morning"}, {INT_MIN, "Good morning"},
    };
    for (const auto& r : rows) EXPECT_EQ(kGreeting.in(r.language), r.expected) << r.language;
}

// Each use reads the setting anew: a change shows at the next text.
TEST(Phrase, SayReadsTheInterfaceLanguageAtEachUse) {
    // One hive serves all rows, so going from 1 to 0 and back to 1 would expose a remembered
    // language.
    test::ScopedRegistry hive;
    struct Row {
        std::optional<int> value;
        std::string_view expected;
    } rows[] = {
        {std::nullopt, "Good morning"},
        {1, "Bonjour"},
        {0, "Good morning"},
        {1, "Bonjour"},
        {2, "Good morning"},
    };
    for (const auto& r : rows) {
        test::SetInterfaceLanguage(r.value);
        EXPECT_EQ(Say(kGreeting), r.expected) << (r.value ? *r.value : -99);
    }
}

// The name must match exactly: "exit1" doesn't find "Exit1". An unknown or empty name gives an
// empty text, not an error.
TEST(CaptionRow, LooksUpTheControlInTheLanguage) {
    struct Row {
        std::string_view control;
        int language;
        std::string_view expected;
    } rows[] = {
        {"Exit1", 0, "Exit"}, {"Exit1", 1, "Fermer"}, {"Help1", 2, "Help"},
        {"Help1", 1, "Aide"}, {"Status", 1, ""},      {"", 0, ""},
        {"exit1", 0, ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CaptionIn(kTable, r.control, r.language), r.expected)
            << r.control << " " << r.language;
}
