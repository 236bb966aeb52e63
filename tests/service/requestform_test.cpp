/*
 * Checks how a request target is read into a page address and a language pair, how an address is
 * sorted by scheme, and how a raw request line is divided between the HTTP library and the
 * handlers. The parameterized tables turn each row into one test named after its first field, so
 * those names must be unique in a table and hold only letters, digits and underscores. The
 * property tests draw pseudo-random input from fixed seeds, so a failing round comes back on the
 * next run.
 */
#include "service/requestform.h"

#include <gtest/gtest.h>

#include <random>

namespace lexaro::service {
namespace {

// The optionals keep a missing part apart from an empty one: an address with no "&lp=" after it
// expects nullopt for the pair, while "&lp=" with nothing behind it expects an empty string.
struct FormRow {
    const char* name;
    std::string target;
    std::optional<std::string> address;
    std::optional<std::string> pair;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type; without it a failure would print the row's raw bytes.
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

const std::string P = "/babelfish/trurl_pagecontent?url=";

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

struct ClassRow {
    const char* name;
    std::string address;
    AddressKind kind;
    std::string scheme;
    std::string url;
};

void PrintTo(const ClassRow& row, std::ostream* os) {
    *os << row.name;
}

class ClassifyTest : public ::testing::TestWithParam<ClassRow> {};

TEST_P(ClassifyTest, SortsByScheme) {
    const ClassRow& row = GetParam();
    const ClassifiedAddress c = ClassifyAddress(row.address);
    EXPECT_EQ(c.kind, row.kind);
    EXPECT_EQ(c.scheme, row.scheme);
    EXPECT_EQ(c.url, row.url);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClassifyTest,
    ::testing::Values(
        ClassRow{"http", "http://h/p", AddressKind::Web, "http", "http://h/p"},
        ClassRow{"https_upper", "HTTPS://h/", AddressKind::Web, "https", "HTTPS://h/"},
        ClassRow{"host_only", "example.org/a", AddressKind::NoScheme, "", "http://example.org/a"},
        ClassRow{"host_port", "localhost:8080/x", AddressKind::NoScheme, "",
                 "http://localhost:8080/x"},
        ClassRow{"host_port_only", "h:81", AddressKind::NoScheme, "", "http://h:81"},
        ClassRow{"scheme_relative", "//h/p", AddressKind::NoScheme, "", "http://h/p"},
        ClassRow{"file", "file:///etc/passwd", AddressKind::OtherScheme, "file", ""},
        ClassRow{"ftp", "ftp://127.0.0.1/x", AddressKind::OtherScheme, "ftp", ""},
        ClassRow{"javascript", "javascript:alert(1)", AddressKind::OtherScheme, "javascript", ""},
        ClassRow{"mailto", "mailto:a@b", AddressKind::OtherScheme, "mailto", ""},
        ClassRow{"band_example", "p:/q%20r", AddressKind::OtherScheme, "p", ""},
        ClassRow{"empty", "", AddressKind::Empty, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain search in a comma-separated list such as "en_fr,fr_en" would accept the empty string,
// "en", "n_fr," and the two joined pairs; these rows demand a match with one whole entry, in the
// same letter case.
TEST(ServicePair, WholeEntriesOnly) {
    const struct {
        const char* pair;
        bool ok;
    } rows[] = {{"en_fr", true},  {"zt_en", true},       {"es_fr", true},  {"en_en", false},
                {"fr_ja", false}, {"en", false},         {"n_fr,", false}, {"EN_FR", false},
                {"", false},      {"en_fr,fr_en", false}};
    for (const auto& row : rows) EXPECT_EQ(IsServicePair(row.pair), row.ok) << row.pair;
}

// The library gets the path alone; the handlers get the target as received.
TEST(RequestLine, LibraryGetsThePathAlone) {
    const std::string longQuery = "/translate?q=" + std::string(30000, 'a') + "&langpair=en|es";
    const struct {
        std::string line;
        std::string accepted;
        std::string target;
    } rows[] = {
        {"GET /a?b HTTP/1.1\r\n", "GET /a HTTP/1.1\r\n", "/a?b"},
        {"GET /f?url=http://h/p?x=1&y=2&lp=en_fr HTTP/1.1\r\n", "GET /f HTTP/1.1\r\n",
         "/f?url=http://h/p?x=1&y=2&lp=en_fr"},
        {"GET /f?url=http://h/a b&lp=en_fr HTTP/1.0\n", "GET /f HTTP/1.0\r\n",
         "/f?url=http://h/a b&lp=en_fr"},
        {"GET /a b/c?x HTTP/1.1\r\n", "GET /a%20b/c HTTP/1.1\r\n", "/a b/c?x"},
        {"GET /a%3Fb?c HTTP/1.1\r\n", "GET /a%3Fb HTTP/1.1\r\n", "/a%3Fb?c"},
        {"GET " + longQuery + " HTTP/1.1\r\n", "GET /translate HTTP/1.1\r\n", longQuery},
        {"GARBAGE\r\n", "GARBAGE\r\n", ""},
        {"", "\r\n", ""},
    };
    // The target runs up to the space before the HTTP version, so blanks inside it survive there,
    // while the path given to the library has them as %20. An escaped %3F does not start the
    // query. A bare "\n" ending becomes "\r\n", and a line without a target leaves the target
    // empty.
    for (const auto& row : rows) {
        const RequestLine r = AcceptableRequestLine(row.line);
        EXPECT_EQ(r.accepted, row.accepted) << row.line;
        EXPECT_EQ(r.target, row.target) << row.line;
    }
}

// Whatever a client appends, the service recovers the pair it appended last
// and an address that fetches the same page.
TEST(RequestFormProperty, LastPairWinsForAnyAddress) {
    std::mt19937 rng(20240601);
    // These characters can spell "&lp=" and stray "%" signs inside the address, and the last two
    // are a control and a non-ASCII byte; a parser that split at the first "&lp=" would fail here.
    const std::string alphabet = "ab/:?&=#% .lp_\x01\xff";
    for (int i = 0; i < 5000; ++i) {
        std::string address;
        const int len = static_cast<int>(rng() % 40);
        for (int k = 0; k < len; ++k) address += alphabet[rng() % alphabet.size()];
        const RequestForm form = ParseRequestForm(P + address + "&lp=en_fr");
        ASSERT_TRUE(form.address.has_value()) << address;
        EXPECT_EQ(form.pair, "en_fr") << address;
        EXPECT_EQ(*form.address, NormalizePageAddress(address)) << address;
        for (char c : *form.address) {
            const auto b = static_cast<unsigned char>(c);
            EXPECT_TRUE(b > 0x20 && b < 0x7F) << "unescaped byte in " << *form.address;
        }
    }
}

TEST(RequestFormProperty, TotalOnArbitraryBytes) {
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::string target;
        const int len = static_cast<int>(rng() % 200);
        for (int k = 0; k < len; ++k) target += static_cast<char>(rng() % 256);
        // Random bytes rarely spell "url=", so rounds 0, 3, 6 and so on get the real prefix and
        // reach the address code. Those results are not compared: returning without a crash or an
        // exception is enough.
        if (i % 3 == 0)
            target = P + target;
        const RequestForm form = ParseRequestForm(target);
        if (form.address)
            (void)ClassifyAddress(*form.address);
        const RequestLine line = AcceptableRequestLine(target);
        // With fewer than two bytes the subtraction wraps round and substr throws, so an accepted
        // line that is too short fails as well.
        EXPECT_EQ(line.accepted.substr(line.accepted.size() - 2), "\r\n");
    }
}

}  // namespace
}  // namespace lexaro::service
