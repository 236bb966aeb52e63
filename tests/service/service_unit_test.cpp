/*
 * Checks the parts of the service by calling them directly, without starting the program or a web
 * server. Most tests walk a table of inputs and expected results and print the input or the row's
 * name when one fails. The static file tests build temporary folders and ask first for the path a
 * request leads to, then for the whole answer. The last tests cover the page shown when an engine
 * lacks a language pair, first built on its own and then reached through the translation form with
 * a small engine defined here.
 */
#include <gtest/gtest.h>

#include "core/catalogue.h"
#include "service/charset.h"
#include "service/pairpage.h"
#include "service/service.h"
#include "tests/support/testsupport.h"

namespace lexaro::service {
namespace {

namespace fs = std::filesystem;

// Both functions read the same header value but answer separate questions: text/plain still yields
// its charset although it is not HTML.
TEST(ContentTypes, CharsetAndHtml) {
    // Names are matched without regard to case and quotes around the value are dropped. A missing
    // type counts as HTML, text/htmlx shows that a matching beginning is not enough, and a charset
    // value followed by a line break is discarded whole instead of being cut short.
    const struct {
        const char* type;
        const char* charset;
        bool html;
    } rows[] = {
        {"text/html; charset=ISO-8859-1", "ISO-8859-1", true},
        {"TEXT/HTML;Charset=\"utf-8\"", "utf-8", true},
        {"text/html; boundary=x; charset=windows-1252", "windows-1252", true},
        {"text/html", "", true},
        {"", "", true},
        {"application/xhtml+xml; charset=utf-8", "utf-8", true},
        {"text/html; charset=utf-8\r\nSet-Cookie: x", "", true},
        {"text/html; charset=", "", true},
        {"text/plain; charset=utf-8", "utf-8", false},
        {"image/png", "", false},
        {"text/htmlx", "", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CharsetOf(row.type), row.charset) << row.type;
        EXPECT_EQ(IsHtmlContentType(row.type), row.html) << row.type;
    }
}

// One page as bytes, with what the HTTP header said about it and what must come out.
struct CharsetRow {
    const char* name;
    // A std::string and not a C string, because the UTF-16 and UCS-4 rows contain zero bytes and
    // need an explicit length.
    std::string body;
    const char* header;  // the Content-Type's charset
    // The name of the charset really used, in capitals. It may differ from the declared one:
    // latin1 is reported as WINDOWS-1252.
    const char* readAs;
    // The whole converted page. A byte order mark at its start is not part of it.
    std::string utf8;
};

class PageCharset : public ::testing::TestWithParam<CharsetRow> {};

// The page is read in the charset the browser would pick and comes out in
// UTF-8; the markup around the text is unchanged.
TEST_P(PageCharset, ReadAsBrowsersReadIt) {
    const CharsetRow& row = GetParam();
    // The second argument is the bare charset name, as CharsetOf gives it, and is empty when the
    // header named none.
    const Utf8Page page = PageToUtf8(row.body, row.header);
    EXPECT_EQ(page.charset, row.readAs);
    EXPECT_EQ(page.text, row.utf8);
}

// The rows fix an order of precedence: a byte order mark, then the header, then a meta tag near
// the start, then UTF-8 if the bytes are valid, and windows-1252 otherwise. An unknown header name
// falls through to the meta tag. In MetaPastTheFirstKilobyte, 1100 spaces push the tag too far
// down to count, so byte 0xC1 becomes U+00C1 and not the Cyrillic letter koi8-r would give.
INSTANTIATE_TEST_SUITE_P(
    Rows, PageCharset,
    ::testing::Values(
        CharsetRow{"HeaderLatin1", "<p>caf\xe9 \xa9</p>", "ISO-8859-1", "WINDOWS-1252",
                   "<p>caf\u00e9 \u00a9</p>"},
        // Latin-1 is read as windows-1252, as browsers do: 0x93/0x94 are quotes.
        CharsetRow{"HeaderLatin1Quotes", "<p>\x93hi\x94 \x80</p>", "latin1", "WINDOWS-1252",
                   "<p>\u201chi\u201d \u20ac</p>"},
        CharsetRow{"MetaCharset", "<head><meta charset=\"windows-1252\"><p>na\xefve</p>", "",
                   "WINDOWS-1252", "<head><meta charset=\"windows-1252\"><p>na\u00efve</p>"},
        CharsetRow{"MetaHttpEquiv",
                   "<META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=ISO-8859-15'>"
                   "\xa4",
                   "", "ISO-8859-15",
                   "<META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=ISO-8859-15'>"
                   "\u20ac"},
        CharsetRow{"HeaderBeforeMeta", "<meta charset=utf-8>\xe9", "iso-8859-1", "WINDOWS-1252",
                   "<meta charset=utf-8>\u00e9"},
        CharsetRow{"UnknownHeaderPassedOver", "<meta charset=koi8-r>\xc1", "no-such-charset",
                   "KOI8-R", "<meta charset=koi8-r>\u0430"},
        CharsetRow{"MetaPastTheFirstKilobyte", std::string(1100, ' ') + "<meta charset=koi8-r>\xc1",
                   "", "WINDOWS-1252", std::string(1100, ' ') + "<meta charset=koi8-r>\u00c1"},
        CharsetRow{"Utf8Declared", "<p>\u00e9</p>", "utf-8", "UTF-8", "<p>\u00e9</p>"},
        // Said to be UTF-8 but is not: each bad byte is read as U+FFFD.
        CharsetRow{"Utf8DeclaredWithBadBytes", "<p>Run\xb0ing \xc3</p>", "utf-8", "UTF-8",
                   "<p>Run\ufffding \ufffd</p>"},
        // Forms iconv's UTF-8 reader lets through: past U+10FFFF, five-byte,
        // surrogate, overlong. Each ill-formed part is one U+FFFD, as browsers read it.
        CharsetRow{"Utf8DeclaredPastUnicode", "a\xf4\x90\x80\x80|\xf8\x88\x80\x80\x80z", "utf-8",
                   "UTF-8", "a\ufffd\ufffd\ufffd\ufffd|\ufffd\ufffd\ufffd\ufffd\ufffdz"},
        CharsetRow{"Utf8DeclaredSurrogateOverlong", "\xed\xa0\x80|\xc0\xaf|\xe2\x82", "utf-8",
                   "UTF-8", "\ufffd\ufffd\ufffd|\ufffd\ufffd|\ufffd"},
        CharsetRow{"Utf8BomWinsOverHeader", "\xef\xbb\xbf<p>\u00e9</p>", "iso-8859-1", "UTF-8",
                   "<p>\u00e9</p>"},
        CharsetRow{"Utf16Bom", std::string("\xff\xfe<\0p\0>\0\xe9\0", 10), "", "UTF-16LE",
                   "<p>\u00e9"},
        CharsetRow{"Ucs4InMetaPassedOver", "<meta charset=ucs-4><p>\u00e9</p>", "", "UTF-8",
                   "<meta charset=ucs-4><p>\u00e9</p>"},
        // A code point past U+10FFFF that iconv's UCS-4 reader lets through.
        CharsetRow{"Ucs4PastUnicode", std::string("\0\0\0A\0\x11\0\0", 8), "ucs-4", "UCS-4",
                   "A\ufffd\ufffd\ufffd\ufffd"},
        CharsetRow{"Utf16InMetaMeansUtf8", "<meta charset=utf-16><p>\u00e9</p>", "", "UTF-8",
                   "<meta charset=utf-16><p>\u00e9</p>"},
        CharsetRow{"UndeclaredUtf8", "<p>\u65e5\u672c</p>", "", "UTF-8", "<p>\u65e5\u672c</p>"},
        CharsetRow{"UndeclaredOtherBytes", "<p>caf\xe9</p>", "", "WINDOWS-1252",
                   "<p>caf\u00e9</p>"},
        // A byte the charset leaves undefined, and a sequence cut off at the end.
        CharsetRow{"UndefinedBytes", "a\x81z", "windows-1252", "WINDOWS-1252", "a\ufffdz"},
        CharsetRow{"CutOffAtTheEnd", "ab\x82", "shift_jis", "SHIFT_JIS", "ab\ufffd"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST, so it runs in a suite called PageCharset, while the rows above run as
// Rows/PageCharset; a test filter has to name them separately.
TEST(PageCharset, Utf8Validity) {
    // The last string is U+10FFFF, the highest code point there is. Its successor, F4 90 80 80, is
    // among the bad ones below, so the two lists meet exactly at the upper limit. Empty text is
    // valid.
    for (const char* good : {"", "abc", "\u00e9\u65e5\U0001F600", "\xf4\x8f\xbf\xbf"})
        EXPECT_TRUE(IsUtf8(good)) << good;
    // Lone continuation, overlong, surrogate, past U+10FFFF, cut off.
    for (const char* bad : {"\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "a\xe6\x97", "\xff"})
        EXPECT_FALSE(IsUtf8(bad)) << bad;
}

// The type depends on the extension alone, compared without regard to case; the files need not
// exist. A missing or unknown extension gives the general binary type.
TEST(StaticFiles, TypesByExtension) {
    const struct {
        const char* file;
        const char* type;
    } rows[] = {
        {"a.html", "text/html; charset=utf-8"},
        {"a.HTM", "text/html; charset=utf-8"},
        {"a.xml", "application/xml"},
        {"a.css", "text/css; charset=utf-8"},
        {"a.js", "text/javascript; charset=utf-8"},
        {"a.png", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.svg", "image/svg+xml"},
        {"a", "application/octet-stream"},
        {"a.exe", "application/octet-stream"},
    };
    for (const auto& row : rows) EXPECT_EQ(ContentTypeForPath(row.file), row.type) << row.file;
}

// A request path must end up inside the root after dots, backslashes and symbolic links have been
// followed; otherwise there is no file.
TEST(StaticFiles, PathsStayUnderRoot) {
    test::TempDir outside;
    test::TempDir dir;
    // The temporary folder may itself be reached through a symbolic link, so the root is resolved
    // first. The expected paths are built from it and would not compare equal otherwise.
    const fs::path root = fs::weakly_canonical(dir.path());
    fs::create_directories(root / "sub");
    test::writeFile(root / "index.html", "i");
    test::writeFile(root / "sub" / "index.html", "s");
    test::writeFile(outside / "secret.html", "x");
    // A link inside the root to a folder outside it. The path /away/secret.html has no dots at
    // all, so only resolving the link shows where it leads.
    fs::create_symlink(outside.path(), root / "away");

    // A folder leads to its index.html, with or without the final slash. A missing file still gets
    // a path, because this step decides only whether a path is allowed; whether the file exists is
    // settled when it is served. Backslashes count as separators, so /sub\..\..\x climbs out of
    // the root and is refused.
    const struct {
        const char* path;
        std::optional<fs::path> file;
    } rows[] = {
        {"/", root / "index.html"},
        {"/sub/", root / "sub" / "index.html"},
        {"/sub", root / "sub" / "index.html"},
        {"//sub/./index.html", root / "sub" / "index.html"},
        {"/missing.html", root / "missing.html"},
        {"/../etc/passwd", std::nullopt},
        {"/sub/../../x", std::nullopt},
        {"/sub\\..\\..\\x", std::nullopt},
        {"/away/secret.html", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(StaticFilePath(row.path, root), row.file) << row.path;
    // With an empty root nothing may be served, not even a path that looks harmless.
    EXPECT_EQ(StaticFilePath("/index.html", fs::path()), std::nullopt);
}

// Published pages come first; the pages the package ships fill in.
TEST(StaticFiles, RootsAreLookedUpInOrder) {
    test::TempDir published;
    test::TempDir shipped;
    test::writeFile(published / "page.html", "published");
    test::writeFile(published / "both.html", "published");
    test::writeFile(shipped / "both.html", "shipped");
    fs::create_directories(shipped / "lexaro");
    test::writeFile(shipped / "lexaro" / "index.html", "product");
    // The position in the list is the priority, so swapping the two would make /both.html answer
    // "shipped".
    const std::vector<fs::path> roots{published.path(), shipped.path()};
    // /lexaro exists only in the second root and shows that the search goes on past the first. A
    // path that leaves the root gives 403, so it can be told apart from a page found in no root,
    // which gives 404.
    const struct {
        const char* path;
        int status;
        const char* body;  // nullptr: any (an error page)
    } rows[] = {
        {"/page.html", 200, "published"}, {"/both.html", 200, "published"},
        {"/lexaro", 200, "product"},      {"/lexaro/", 200, "product"},
        {"/missing.html", 404, nullptr},  {"/../both.html", 403, nullptr},
    };
    for (const auto& row : rows) {
        const ServiceResponse r = HandleStatic(row.path, roots);
        EXPECT_EQ(r.status, row.status) << row.path;
        if (row.body) {
            EXPECT_EQ(r.body, row.body) << row.path;
        }
    }
    // Without any roots the answer is an ordinary 404, not a failure.
    EXPECT_EQ(HandleStatic("/page.html", {}).status, 404);
    bool help = false;
    std::string error;
    // Repeated --root options add up in the order given, in either spelling, and so carry the
    // lookup order tested above into the options.
    const auto o = ParseCommandLine(
        {"--root", published.path().string(), "--root=" + shipped.path().string()}, error, help);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->roots, roots);
}

// Parses defaults, both spellings of options and bad input in turn. The parser returns no value on
// an error and explains it in the error string.
TEST(CommandLine, OptionsAndErrors) {
    test::TempDir dir;
    std::string error;
    bool help = false;

    // No arguments at all must work. These values are the program's defaults, so changing one
    // there means changing it here too.
    auto o = ParseCommandLine({}, error, help);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->bind, "127.0.0.1");
    EXPECT_EQ(o->port, 8470);
    EXPECT_TRUE(o->roots.empty());
    // 5 MiB, which is 5242880 bytes.
    EXPECT_EQ(o->limits.maxBytes, 5u * 1024 * 1024);
    EXPECT_EQ(o->limits.timeoutMs, 15000);
    EXPECT_EQ(o->limits.maxRedirects, 5);

    // Mixes "--name value" with "--name=value", since both must be accepted in one command line.
    // Zero is valid for the port and for the number of redirects.
    o = ParseCommandLine(
        {"--port", "0", "--bind=0.0.0.0", "--root", dir.path().string(), "--max-bytes", "100",
         "--timeout-ms=2000", "--connect-timeout-ms", "300", "--max-redirects", "0"},
        error, help);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->port, 0);
    EXPECT_EQ(o->bind, "0.0.0.0");
    EXPECT_EQ(o->roots, std::vector<fs::path>{dir.path()});
    EXPECT_EQ(o->limits.maxBytes, 100u);
    EXPECT_EQ(o->limits.timeoutMs, 2000);
    EXPECT_EQ(o->limits.connectTimeoutMs, 300);
    EXPECT_EQ(o->limits.maxRedirects, 0);

    o = ParseCommandLine({"--allow-network", "10.0.0.0/8", "--allow-network=fd00::/8", "--workers",
                          "2", "--queue", "0", "--max-connections", "9", "--max-per-client", "3",
                          "--head-timeout-ms", "700", "--memory-budget-mb", "64"},
                         error, help);
    ASSERT_TRUE(o) << error;
    // Each use of --allow-network adds one entry instead of replacing the last, and the order is
    // kept.
    EXPECT_EQ(o->allowedNetworks, (std::vector<std::string>{"10.0.0.0/8", "fd00::/8"}));
    EXPECT_EQ(o->server.workers, 2u);
    // A queue of 0 is allowed, whereas 0 workers is refused further down.
    EXPECT_EQ(o->server.queue, 0u);
    EXPECT_EQ(o->server.maxConnections, 9u);
    EXPECT_EQ(o->server.maxPerClient, 3u);
    EXPECT_EQ(o->server.headTimeout, std::chrono::milliseconds(700));
    // The option counts megabytes but the field holds bytes: 64 shifted left by 20 is 67108864.
    EXPECT_EQ(o->memoryBudget, std::size_t{64} << 20);

    // The rows sit close to what is valid: 65536 is one past the highest port, 5x starts with a
    // good number, and /40 is longer than the 32 bits of an IPv4 address. A lone --port has no
    // value to read.
    const std::vector<std::vector<std::string>> bad = {{"--port", "65536"},
                                                       {"--port", "x"},
                                                       {"--port"},
                                                       {"--max-bytes", "0"},
                                                       {"--timeout-ms", "-1"},
                                                       {"--root", (dir / "none").string()},
                                                       {"--frobnicate"},
                                                       {"--max-redirects", "5x"},
                                                       {"--allow-network", "intranet"},
                                                       {"--allow-network", "10.0.0.0/40"},
                                                       {"--workers", "0"},
                                                       {"--memory-budget-mb", "0"}};
    for (const auto& args : bad) {
        // Cleared for each row, or a message left from the row before would satisfy the check for
        // this one.
        error.clear();
        EXPECT_FALSE(ParseCommandLine(args, error, help)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
    // Asking for help is not an error: a value is returned and the flag is set, so a caller has to
    // look at the flag before using the options.
    EXPECT_TRUE(ParseCommandLine({"--help"}, error, help));
    EXPECT_TRUE(help);
}

// Both the title and the detail can repeat what the client sent, so both have to be escaped. The
// script tag must appear only in its escaped form.
TEST(ErrorPages, EchoIsEscaped) {
    const ServiceResponse r = ErrorResponse(400, "Bad <pair>", "\"<script>alert(1)</script>\"");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(r.body.find("<title>Bad &lt;pair&gt;</title>"), std::string::npos);
}

// A header as the browser sends it, and the interface language it leads to: 0 for English, 1 for
// French.
struct AcceptLanguageRow {
    const char* header;
    int language;
};

class AcceptLanguage : public ::testing::TestWithParam<AcceptLanguageRow> {};

// French is chosen when its weight is above that of English, or equal and named first; a tag
// without q weighs 1. For "de, en;q=0.2, fr;q=0.7" the comparison is 0.7 against 0.2, so the
// answer is French although English comes earlier.
TEST_P(AcceptLanguage, FrenchOnlyWhenItRanksAboveEnglish) {
    EXPECT_EQ(InterfaceLanguage(GetParam().header), GetParam().language) << GetParam().header;
}

// Whatever does not clearly ask for French ends in English: an empty header, a bare *, a weight of
// 0, a weight that is not a number, and "french", which only begins like the tag fr. Region parts
// such as fr-CA still count as French.
INSTANTIATE_TEST_SUITE_P(
    Headers, AcceptLanguage,
    ::testing::Values(AcceptLanguageRow{"", 0}, AcceptLanguageRow{"en", 0},
                      AcceptLanguageRow{"fr", 1}, AcceptLanguageRow{"fr-CA", 1},
                      AcceptLanguageRow{"FR-fr, en;q=0.8", 1},
                      AcceptLanguageRow{"en-US,en;q=0.9,fr;q=0.8", 0},
                      AcceptLanguageRow{"de-DE, fr;q=0.5", 1},         // French is the closest
                      AcceptLanguageRow{"de, en;q=0.2, fr;q=0.7", 1},  // weights, not order
                      AcceptLanguageRow{"en, fr", 0},                  // equal: the first named
                      AcceptLanguageRow{"fr, en", 1}, AcceptLanguageRow{"fr;q=0, en;q=0.1", 0},
                      AcceptLanguageRow{"fr;q=bad", 0}, AcceptLanguageRow{"french, de", 0},
                      AcceptLanguageRow{"*", 0}));

// One engine's list of pairs and the pieces its page must show. The pair asked for and the
// engine's name are the same for all rows and are set in the test.
struct PairPageRow {
    const char* name;
    int language;
    std::vector<std::string> enginePairs;
    // The order matters here, unlike a simple list of texts to find, because the test moves
    // forward through the page.
    std::vector<std::string> has;  // pieces of the page, in this order
};

void PrintTo(const PairPageRow& row, std::ostream* os) {
    *os << row.name;
}

class PairPage : public ::testing::TestWithParam<PairPageRow> {};

TEST_P(PairPage, NamesPairEngineItsPairsAndTheRemoteEngine) {
    const PairPageRow& row = GetParam();
    // en_de is in none of the rows' lists, so the page always describes a pair the engine really
    // lacks. The status 501 says that the request was understood but this engine cannot serve it.
    const ServiceResponse r =
        PairNotAvailablePage(PairUnavailable("en_de", "apertium", row.enginePairs), row.language);
    EXPECT_EQ(r.status, 501);
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    // Where the next search begins. It moves past each piece found, so a piece that appears only
    // before the previous one counts as missing.
    std::size_t at = 0;
    for (const std::string& piece : row.has) {
        const std::size_t found = r.body.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << piece << "\n"
                                            << r.body;
        at = found + piece.size();
    }
    // Short: a page to read in a small pane, not a manual.
    EXPECT_LT(r.body.size(), 1500u) << r.body;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PairPage,
    ::testing::Values(
        PairPageRow{
            "English",
            0,
            {"en_es", "en_fr", "es_en", "fr_en", "fr_es"},
            {"<html lang=\"en\">", "<title>Language pair not available</title>",
             "<h1 id=\"summary\">English \u2192 German: not available here</h1>", "<b>apertium</b>",
             "English \u2192 French, Spanish; French \u2192 English, Spanish; Spanish \u2192 "
             "English.",
             "--engine apy --apy http://HOST:2737", "ApyAddresses=http://HOST:2737", "[Engine]"}},
        PairPageRow{"French",
                    1,
                    {"en_es", "fr_en"},
                    {"<html lang=\"fr\">", "<title>Paire de langues non disponible</title>",
                     "Anglais \u2192 Allemand\u00a0: non disponible ici",
                     "Le moteur, <b>apertium</b>, traduit",
                     "Anglais \u2192 Espagnole; Fran\u00e7ais \u2192 Anglais.",
                     "--engine apy --apy http://H\u00d4TE:2737", "[Engine]"}},
        PairPageRow{"PairsOutsideTheCatalogueByCode",
                    0,
                    {"ca_es", "en_es"},
                    {"English \u2192 Spanish; ca_es."}},
        PairPageRow{
            "NoPairsAtAll", 0, {}, {"The engine, <b>apertium</b>, has no language pairs."}}),
    [](const auto& info) { return std::string(info.param.name); });

// An engine with two pairs: the translation form answers the pair page in
// the language asked for, whatever else the request holds.
class TwoPairEngine final : public TranslationEngine {
public:
    // The page has to show this name, which proves that it describes the engine passed in.
    std::string name() const override { return "two"; }
    // Leaves out en_de, the pair the test below asks for.
    std::vector<std::string> pairs() const override { return {"en_es", "es_en"}; }
    // The translating methods hand their input back unchanged; they are here because the class
    // must be complete to be created, and the test does not look at their result.
    std::string translatePage(std::string_view page, std::string_view) const override {
        return std::string(page);
    }
    std::string translateText(std::string_view text, std::string_view) const override {
        return std::string(text);
    }
};

TEST(ErrorPages, PairTheEngineLacksInTheLanguageAsked) {
    const TwoPairEngine engine;
    // The address points to port 1, where no page is expected. A 501 instead of a fetch error
    // shows that the missing pair decides the answer, whatever the state of the page.
    const std::string target =
        "/babelfish/trurl_pagecontent?url=http://127.0.0.1:1/a.html&lp=en_de";
    // Called without a language, so this also checks that English is the default.
    const ServiceResponse english = HandleTranslate(target, FetchLimits{}, engine);
    EXPECT_EQ(english.status, 501);
    EXPECT_NE(english.body.find("English \u2192 German: not available"), std::string::npos)
        << english.body;
    EXPECT_NE(english.body.find("<b>two</b>"), std::string::npos) << english.body;
    // The same request with French asked for. Only the language argument differs in effect, so the
    // change in the text must come from it.
    const ServiceResponse french = HandleTranslate(target, FetchLimits{}, engine, {}, kFrench);
    EXPECT_NE(french.body.find("Anglais \u2192 Allemand\u00a0: non disponible"), std::string::npos)
        << french.body;
}

}  // namespace
}  // namespace lexaro::service
