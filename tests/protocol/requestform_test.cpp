/*
 * Checks that a page address and a language pair survive the trip through a request address. Table
 * rows feed request targets to ParseRequestForm and compare the two optional fields it returns.
 * Further tests compare the band spelling byte for byte, then send both spellings through builder
 * and parser in turn. The last one throws generated addresses at the parser. Throughout, the pair
 * is what follows the last "&lp=", so a page address may hold the form's own field names.
 */
#include "protocol/requestform.h"

#include <gtest/gtest.h>

#include <random>

namespace lexaro::protocol {
namespace {

// For both optional fields, nullopt means that the target lacks the field, while an empty string
// means that it is there without a value.
struct FormRow {
    const char* name;
    std::string target;
    std::optional<std::string> address;
    std::optional<std::string> pair;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FormRow& row, std::ostream* os) {
    *os << row.name;
}

class RequestFormTest : public ::testing::TestWithParam<FormRow> {};

TEST_P(RequestFormTest, ReadsAddressAndPair) {
    const FormRow& row = GetParam();
    const RequestForm form = ParseRequestForm(row.target);
    EXPECT_EQ(form.address, row.address);
    EXPECT_EQ(form.pair, row.pair);
}

// Ends right behind "url=", so a row can append its address as a client would, with no escaping in
// between.
const std::string P = "/babelfish/trurl_pagecontent?url=";
const std::string kService = "http://127.0.0.1:8470/babelfish/trurl_pagecontent?url=";

// In address_holds_lp the text ends in "&lp=de_en&lp=fr_en": the last mark splits it, fr_en is the
// pair and the earlier one stays in the address. When the address starts in the band spelling,
// "http%3A%2F%2F", its %3A and %2F are decoded; a plain address keeps its %2F. %23 becomes "#" in
// both, and "%2523" becomes "%23", so an escaped mark and a real fragment stay distinct. Elsewhere
// escapes such as %3F remain. "url=" counts only at the start of a field, so "xurl=" is not taken
// for it.
INSTANTIATE_TEST_SUITE_P(
    Rows, RequestFormTest,
    ::testing::Values(
        FormRow{"plain", P + "http://h/p.html&lp=en_fr", "http://h/p.html", "en_fr"},
        FormRow{"query_with_ampersand", P + "http://h/p?a=1&b=2&lp=en_de", "http://h/p?a=1&b=2",
                "en_de"},
        FormRow{"address_holds_lp", P + "http://h/p?x=1&lp=de_en&lp=fr_en",
                "http://h/p?x=1&lp=de_en", "fr_en"},
        FormRow{"band_spelling", P + "http%3A%2F%2Fh%3A81%2Fa%20b.html&lp=en_fr",
                "http://h:81/a%20b.html", "en_fr"},
        FormRow{"band_lower_case_escapes", P + "http%3a%2f%2fh%2fx&lp=en_fr", "http://h/x",
                "en_fr"},
        FormRow{"band_keeps_other_escapes", P + "http%3A%2F%2Fh%2Fq%3Fa%3D%26&lp=en_fr",
                "http://h/q%3Fa%3D%26", "en_fr"},
        FormRow{"plain_keeps_escaped_slash", P + "http://h/a%2Fb&lp=en_fr", "http://h/a%2Fb",
                "en_fr"},
        FormRow{"band_pieces_of_spec_example", P + "p%3A%2Fq%20r&lp=en_fr", "p:/q%20r", "en_fr"},
        FormRow{"raw_space_escaped", P + "http://h/a b&lp=en_fr", "http://h/a%20b", "en_fr"},
        FormRow{"non_ascii_escaped", P + "http://h/\xc3\xa9&lp=en_fr", "http://h/%C3%A9", "en_fr"},
        FormRow{"surrounding_blanks_trimmed", P + "  http://h/ &lp=en_fr", "http://h/", "en_fr"},
        FormRow{"empty_address", P + "&lp=en_fr", "", "en_fr"},
        FormRow{"no_pair", P + "http://h/p", "http://h/p", std::nullopt},
        FormRow{"fragment_dropped_by_browser", P + "http%3A%2F%2Fh%2Fp", "http://h/p",
                std::nullopt},
        FormRow{"escaped_fragment_mark", P + "http://h/p%23sec&lp=en_fr", "http://h/p#sec",
                "en_fr"},
        FormRow{"escaped_percent_before_fragment", P + "http://h/s?q=C%2523%23top&lp=en_fr",
                "http://h/s?q=C%23#top", "en_fr"},
        FormRow{"band_escaped_fragment_mark", P + "http%3A%2F%2Fh%2Fp%23s&lp=en_fr", "http://h/p#s",
                "en_fr"},
        FormRow{"empty_pair", P + "http://h/&lp=", "http://h/", ""},
        FormRow{"no_url", "/babelfish/trurl_pagecontent?lp=en_fr", std::nullopt, std::nullopt},
        FormRow{"no_query", "/babelfish/trurl_pagecontent", std::nullopt, std::nullopt},
        FormRow{"url_not_first", "/babelfish/trurl_pagecontent?x=1&url=http://h/&lp=en_fr",
                "http://h/", "en_fr"},
        FormRow{"url_inside_other_name", "/b?xurl=http://h/&lp=en_fr", std::nullopt, std::nullopt},
        FormRow{"bare_query", "url=http://h/&lp=ja_en", "http://h/", "ja_en"},
        FormRow{"empty", "", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TranslateRequest, BandEncodingOfThePageAddress) {
    const struct {
        const char* page;
        // Holds just the part behind kService. Colon, slash and blank are escaped, while "?", "&",
        // "=" and the backslash go through as they are.
        const char* expected;
    } rows[] = {
        {"p:/q r", "p%3A%2Fq%20r&lp=en_fr"},
        {"http://h/p?a=1&b=2", "http%3A%2F%2Fh%2Fp?a=1&b=2&lp=en_fr"},
        {"", "&lp=en_fr"},
        // "#" would cut off the pair; "%" keeps an escape apart from it.
        {"http://h/p#s", "http%3A%2F%2Fh%2Fp%23s&lp=en_fr"},
        {"http://h/s?q=C%23#t", "http%3A%2F%2Fh%2Fs?q=C%2523%23t&lp=en_fr"},
        {"a=b&c\\d", "a=b&c\\d&lp=en_fr"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(BuildBandRequestAddress(kService, r.page, "en_fr"), kService + r.expected)
            << r.page;
}

// Clients build the form and the service reads it: whatever the page
// address holds, either spelling reads back as that address and pair.
TEST(RequestFormRoundTrip, BuiltAddressesReadBack) {
    const std::string origin = "http://127.0.0.1:8470";
    const struct {
        const char* page;
        // Differs from page where a byte may not stand raw in an address: blanks, double quotes
        // and non-ASCII bytes come back as escapes.
        const char* address;  // as the service reads it
    } rows[] = {
        {"http://h/p.html", "http://h/p.html"},
        {"http://h/p?a=1&b=2", "http://h/p?a=1&b=2"},
        {"http://h/p?x=1&lp=de_en", "http://h/p?x=1&lp=de_en"},
        {"http://h/p?url=x&lp=", "http://h/p?url=x&lp="},
        {"http://h/p#top", "http://h/p#top"},
        {"http://h/s?q=C%23", "http://h/s?q=C%23"},
        {"http://h/s?q=C%23#top", "http://h/s?q=C%23#top"},
        {"http://h/a%2Fb%3A", "http://h/a%2Fb%3A"},
        {"http://h/a b c.html", "http://h/a%20b%20c.html"},
        {"http://h/a%20b", "http://h/a%20b"},
        {"http://h/caf\xc3\xa9?q=\xe6\x97\xa5", "http://h/caf%C3%A9?q=%E6%97%A5"},
        {"https://h:8080/x?a=\"q\"", "https://h:8080/x?a=%22q%22"},
        {"", ""},
    };
    const struct {
        const char* name;
        // Both builders must keep this signature, so that one loop can run the same rows through
        // either.
        std::string (*build)(std::string_view, std::string_view, std::string_view);
    } builders[] = {{"plain", BuildRequestAddress}, {"band", BuildBandRequestAddress}};
    for (const auto& builder : builders) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(builder.name) + ": " + row.page);
            const std::string built = builder.build(ServicePrefix(origin), row.page, "zt_en");
            // Has to stop the test on a mismatch: with a result shorter than the origin, the
            // substr below would throw.
            ASSERT_EQ(built.substr(0, origin.size()), origin);
            // The parser is given path and query without the origin, the way an HTTP request line
            // carries them.
            const std::string target = built.substr(origin.size());
            ASSERT_EQ(target.substr(0, kRequestPath.size()), kRequestPath);
            const RequestForm form = ParseRequestForm(target);
            EXPECT_EQ(form.address, row.address);
            // Holds also for the page ending in "&lp=": the target then ends in "&lp=&lp=zt_en",
            // and only the last mark splits.
            EXPECT_EQ(form.pair, "zt_en");
        }
    }
}

// "n_fr," and "en_fr,fr_en" are pieces that a plain substring search in a comma-separated list
// could accept. Upper case is refused as well.
TEST(ServicePair, WholeEntriesOnly) {
    const struct {
        const char* pair;
        bool ok;
    } rows[] = {{"en_fr", true},  {"zt_en", true},       {"es_fr", true},  {"en_en", false},
                {"fr_ja", false}, {"en", false},         {"n_fr,", false}, {"EN_FR", false},
                {"", false},      {"en_fr,fr_en", false}};
    for (const auto& row : rows) EXPECT_EQ(IsServicePair(row.pair), row.ok) << row.pair;
}

// Whatever a client appends, the service recovers the pair it appended last
// and an address that fetches the same page.
TEST(RequestFormProperty, LastPairWinsForAnyAddress) {
    // The fixed seed repeats the same addresses in each run, so a failure can be reproduced.
    // Taking remainders directly avoids the library's distributions, whose results differ between
    // implementations.
    std::mt19937 rng(20240601);
    // Mostly the characters that the form gives a meaning, including the letters of "&lp=", plus a
    // blank, a control byte and a byte outside ASCII.
    const std::string alphabet = "ab/:?&=#% .lp_\x01\xff";
    for (int i = 0; i < 5000; ++i) {
        std::string address;
        // Lengths run from 0 to 39. An empty address must still be reported as present.
        const int len = static_cast<int>(rng() % 40);
        for (int k = 0; k < len; ++k) address += alphabet[rng() % alphabet.size()];
        const RequestForm form = ParseRequestForm(P + address + "&lp=en_fr");
        ASSERT_TRUE(form.address.has_value()) << address;
        EXPECT_EQ(form.pair, "en_fr") << address;
        // The parser must agree with NormalizePageAddress on addresses that were never escaped by
        // a builder.
        EXPECT_EQ(*form.address, NormalizePageAddress(address)) << address;
        for (char c : *form.address) {
            // Where char is signed, 0xFF would be negative and slip under the lower bound for the
            // wrong reason. The range leaves 0x21 to 0x7E.
            const auto b = static_cast<unsigned char>(c);
            EXPECT_TRUE(b > 0x20 && b < 0x7F) << "unescaped byte in " << *form.address;
        }
    }
}

}  // namespace
}  // namespace lexaro::protocol
