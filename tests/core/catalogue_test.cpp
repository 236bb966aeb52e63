/*
 * Holds the language tables and the pair rule against values written out by hand, then checks how
 * the interface language is read from the registry. The pair check walks every source and target
 * index, turns both into codes and compares the answer with a set built separately from the list
 * under test. The registry cases each work on a scoped hive, so no row sees a value left by
 * another. The last case reads through a child process, because file permissions can be tested
 * only as a user they apply to.
 */
#include "core/catalogue.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/testsupport.h"

using namespace lexaro;

namespace {

// The pairs the service accepts, written out by source language so that the
// table below is checked against an independent statement of the rule.
std::set<std::string> expectedPairs() {
    // Twelve pairs start from English and seven from French; six languages go to both English and
    // French, and five to English alone: 12 + 7 + 12 + 5 = 36.
    std::set<std::string> out;
    const std::vector<std::string> all = {"en", "de", "fr", "it", "es", "pt", "nl",
                                          "ru", "el", "zh", "zt", "ja", "ko"};
    for (const auto& t : all)
        if (t != "en")
            out.insert("en_" + t);
    for (const auto& t : {"nl", "en", "de", "el", "it", "pt", "es"})
        out.insert(std::string("fr_") + t);
    for (const auto& s : {"nl", "de", "el", "it", "pt", "es"}) {
        out.insert(std::string(s) + "_en");
        out.insert(std::string(s) + "_fr");
    }
    for (const auto& s : {"zh", "zt", "ja", "ko", "ru"}) out.insert(std::string(s) + "_en");
    return out;
}

}  // namespace

TEST(Catalogue, AllSourceTargetCombinationsAgainstTheAcceptedPairs) {
    const auto expected = expectedPairs();
    ASSERT_EQ(expected.size(), 36u);
    int supported = 0;
    for (int s = 0; s < kLanguageCount; ++s) {
        for (int t = 0; t < kLanguageCount; ++t) {
            const std::string pair = PairCode(LanguageCode(s), LanguageCode(t));
            // The rule accepts fragments of the list too, so a code of the wrong length could pass
            // for a supported pair.
            ASSERT_EQ(pair.size(), 5u);
            const bool want = expected.count(pair) == 1;
            EXPECT_EQ(IsPairSupported(pair), want) << pair;
            // Counts the expected pairs, not the answers: reaching 36 shows that the code table
            // can spell each pair in the set, which a mistyped code would prevent.
            supported += want;
        }
    }
    EXPECT_EQ(supported, 36);
}

TEST(Catalogue, SupportedPairsTextIsExactlyTheListInOrder) {
    EXPECT_EQ(std::string(SupportedPairs),
              "zh_en,zt_en,en_zh,en_zt,en_nl,en_fr,en_de,en_el,en_it,en_ja,en_ko,en_pt,en_ru,en_es,"
              "nl_en,nl_fr,"
              "fr_nl,fr_en,fr_de,fr_el,fr_it,fr_pt,fr_es,de_en,de_fr,el_en,el_fr,it_en,it_fr,ja_en,"
              "ko_en,pt_en,"
              "pt_fr,ru_en,es_en,es_fr");
}

TEST(Catalogue, SubstringRuleOnOddCodes) {
    // "n_f" is accepted because it lies inside "en_fr", and "en" because many pairs contain it.
    // The empty code is refused although a plain substring search finds it in any text, and
    // "EN_FR" fails because case counts.
    struct Row {
        const char* code;
        bool supported;
    } rows[] = {
        {"en_fr", true}, {"ja_fr", false}, {"ru_fr", false}, {"fr_ja", false},
        {"en_ja", true}, {"ja_en", true},  {"en_en", false}, {"", false},
        {"zt_en", true}, {"en", true},  // a fragment still matches
        {"n_f", true},   {"e_x", false},   {"EN_FR", false},
    };
    for (const auto& r : rows) EXPECT_EQ(IsPairSupported(r.code), r.supported) << r.code;
}

TEST(Catalogue, CodesNamesAndFlagsLineUp) {
    EXPECT_EQ(LanguageCode(9), "zh");
    EXPECT_EQ(LanguageCode(10), "zt");
    EXPECT_EQ(LanguageCode(8), "el");
    // Valid indexes run from 0 to 12, and the neighbours on both sides must throw.
    EXPECT_THROW(LanguageCode(13), std::out_of_range);
    EXPECT_THROW(LanguageCode(-1), std::out_of_range);
    EXPECT_EQ(EnglishLanguageNames[5], "Portugese");
    // The French names exactly as the catalogue's table spells them, odd
    // spellings ("Espagnole") included.
    const std::vector<std::string> french = {"Anglais",
                                             "Allemand",
                                             "Fran\xC3\xA7"
                                             "ais",
                                             "Italien",
                                             "Espagnole",
                                             "Portugais",
                                             "Hollandais",
                                             "Russe",
                                             "Grec",
                                             "Chinois (Simplifi\xC3\xA9)",
                                             "Chinois (Traditionnel)",
                                             "Japanais",
                                             "Cor\xC3\xA9"
                                             "en"};
    const auto fr = FrenchNameList();
    EXPECT_EQ(std::vector<std::string>(fr.begin(), fr.end()), french);
    // LF separated, no CR, no final LF.
    std::string_view text = FrenchLanguageNames;
    // Thirteen names need twelve separators.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_NE(text.back(), '\n');
}

// GetLanguage over the values a machine hive can hold.
TEST(GetLanguage, ReadsTheMachineValue) {
    // With no value, createKey tells a key without the value from no key at all. Only a DWORD
    // counts, so a string "1" or a QWORD 1 gives 0; 0xffffffff comes back as the signed -1.
    struct Row {
        const char* what;
        std::optional<reg::RegValue> value;
        bool createKey;
        int expected;
    } rows[] = {
        {"French", reg::RegValue::dword(1), true, 1},
        {"English", reg::RegValue::dword(0), true, 0},
        {"two", reg::RegValue::dword(2), true, 2},
        {"minus one", reg::RegValue::dword(0xffffffffu), true, -1},
        {"missing key", std::nullopt, false, 0},
        {"missing value", std::nullopt, true, 0},
        {"string value", reg::RegValue::sz("1"), true, 0},
        {"qword value", reg::RegValue::qword(1), true, 0},
    };
    for (const auto& r : rows) {
        test::ScopedRegistry hive;
        if (r.createKey) {
            reg::Registry w;
            w.setRoot(reg::Root::LocalMachine);
            ASSERT_TRUE(w.openKey("SOFTWARE\\Velmora\\Lexaro", true));
            if (r.value)
                w.writeValue("Language", *r.value);
        }
        EXPECT_EQ(GetLanguage(), r.expected) << r.what;
    }
}

TEST(GetLanguage, ReadsAMachineHiveTheUserMayNotWrite) {
    test::ScopedRegistry hive;
    test::SetInterfaceLanguage(1);
    // Run the reading in a child without write rights on the hive: as a
    // plain user would on an installed system.
    std::filesystem::permissions(hive.dir() / "machine.reg",
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
    std::filesystem::permissions(
        hive.dir(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                        std::filesystem::perms::others_exec | std::filesystem::perms::group_read |
                        std::filesystem::perms::others_read);
    // Dropped before the fork, since the child starts with a copy of this process's memory and is
    // meant to read the hive from disk.
    reg::ResetCache();
    pid_t pid = fork();
    if (pid == 0) {
        // Root isn't held back by permission bits, so the child first gives up all three of its
        // user ids. Status 3 tells a failure to do so from a wrong language, which gives 1.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        // _exit ends the child without running the exit handlers and test runner it copied from
        // the parent.
        _exit(GetLanguage() == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a user without write access must still get French";
}
