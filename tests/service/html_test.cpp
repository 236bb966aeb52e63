/*
 * Checks HTML rewriting at two levels: exact output for hand-written pages, and losslessness for
 * random ones. The table-driven suites send a page through TranslateHtml or InsertBase and compare
 * the whole result, so a change to untouched markup fails as surely as a wrong insertion. The
 * random test swaps the marking engine for one that returns its input, which leaves the tokenizer
 * and the reassembly as the only possible sources of a difference. The remaining tests cover
 * attribute lookup and entity handling directly.
 */
#include "service/html.h"

#include <gtest/gtest.h>

#include <random>

#include "service/engine.h"
#include "service/pagebase.h"

namespace lexaro::service {
namespace {

struct MarkRow {
    const char* name;
    std::string page;
    // The expected text carries the literal "[en_fr] " prefix, so it holds only while the test
    // passes that same pair.
    std::string marked;  // with pair en_fr
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MarkRow; a failure then shows the row name instead of a dump of the struct.
void PrintTo(const MarkRow& row, std::ostream* os) {
    *os << row.name;
}

class MarkingTest : public ::testing::TestWithParam<MarkRow> {};

TEST_P(MarkingTest, MarksTextOnly) {
    const MarkingEngine engine;
    EXPECT_EQ(TranslateHtml(GetParam().page, engine, "en_fr"), GetParam().marked);
}

// Each marked text node shows where the tokenizer drew a boundary. In unquoted_value_quote_is_text
// the quote inside x"y opens no quoted value, so the next > ends the tag and the last quote
// becomes a text node of its own. In script_end_needs_boundary </scripts> does not close the
// script, because a letter follows the name; only </script> does, and z is marked. Title content
// is marked although its <b> is not a tag, while textarea content stays as it is. Row names become
// test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, MarkingTest,
    ::testing::Values(
        MarkRow{"text_nodes", "<p>Hello</p><p>World</p>",
                "<p>[en_fr] Hello</p><p>[en_fr] World</p>"},
        MarkRow{"leading_blanks_kept", "<p>\n  Hello</p>", "<p>\n  [en_fr] Hello</p>"},
        MarkRow{"blank_nodes_untouched", "<ul>\n  <li>a</li>\n</ul>\n",
                "<ul>\n  <li>[en_fr] a</li>\n</ul>\n"},
        MarkRow{"entities_kept", "<p>Tom &amp; Jerry &lt;3 &#233;</p>",
                "<p>[en_fr] Tom &amp; Jerry &lt;3 &#233;</p>"},
        MarkRow{"attributes_untouched", "<a title=\"Hello > there\" href='x?a=1&b=2'>Go</a>",
                "<a title=\"Hello > there\" href='x?a=1&b=2'>[en_fr] Go</a>"},
        MarkRow{"unquoted_value_quote_is_text", "<a title=x\"y>Go</a>\"",
                "<a title=x\"y>[en_fr] Go</a>[en_fr] \""},
        MarkRow{"comments_untouched", "<!-- note <p>x</p> -->Text<!---->",
                "<!-- note <p>x</p> -->[en_fr] Text<!---->"},
        MarkRow{"short_comments", "<!-->a<!--->b", "<!-->[en_fr] a<!--->[en_fr] b"},
        MarkRow{"comment_bang_end", "<!-- x --!>a", "<!-- x --!>[en_fr] a"},
        MarkRow{"script_untouched", "<script>var s = '<p>hi</p>'; if (a < b) {}</script>after",
                "<script>var s = '<p>hi</p>'; if (a < b) {}</script>[en_fr] after"},
        MarkRow{"script_upper_case", "<SCRIPT type=x>a<b</Script >c",
                "<SCRIPT type=x>a<b</Script >[en_fr] c"},
        MarkRow{"script_end_needs_boundary", "<script>x</scripts>y</script>z",
                "<script>x</scripts>y</script>[en_fr] z"},
        MarkRow{"style_untouched", "<style>p > a { color: red }</style><p>t</p>",
                "<style>p > a { color: red }</style><p>[en_fr] t</p>"},
        MarkRow{"textarea_untouched", "<textarea>type <b>here</b></textarea>",
                "<textarea>type <b>here</b></textarea>"},
        MarkRow{"title_marked_as_text", "<title>A <b> title</title>",
                "<title>[en_fr] A <b> title</title>"},
        MarkRow{"unclosed_script_runs_to_end", "<script>never closed <p>x",
                "<script>never closed <p>x"},
        MarkRow{"plaintext_runs_to_end", "<plaintext>a</plaintext>b", "<plaintext>a</plaintext>b"},
        MarkRow{"doctype_and_cdata", "<!DOCTYPE html><![CDATA[ x ]]>t",
                "<!DOCTYPE html><![CDATA[ x ]]>[en_fr] t"},
        MarkRow{"processing_instruction", "<?xml version=\"1.0\"?>t",
                "<?xml version=\"1.0\"?>[en_fr] t"},
        MarkRow{"lone_less_than_is_text", "a < b <3 <", "[en_fr] a < b <3 <"},
        MarkRow{"end_tag_forms", "x</>y</ z>w", "[en_fr] x</>[en_fr] y</ z>[en_fr] w"},
        MarkRow{"unfinished_tag_untouched", "<p>ok</p><a href=\"x", "<p>[en_fr] ok</p><a href=\"x"},
        MarkRow{"unfinished_comment_untouched", "t<!-- open", "[en_fr] t<!-- open"},
        MarkRow{"self_closing_and_void", "a<br/>b<img src=x>c",
                "[en_fr] a<br/>[en_fr] b<img src=x>[en_fr] c"},
        MarkRow{"published_page",
                "<HTML>\r\n<body leftmargin=\"0\">\r\n<font size=\"2\" face=\"Tahoma\">\r\nline "
                "1<br>\r\n</font></body></HTML>\r\n",
                "<HTML>\r\n<body leftmargin=\"0\">\r\n<font size=\"2\" face=\"Tahoma\">\r\n[en_fr] "
                "line 1<br>\r\n</font></body></HTML>\r\n"},
        MarkRow{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An engine that changes nothing: the rewriting must then give the page back
// byte for byte, whatever the page holds.
class IdentityEngine final : public TextNodeTranslator {
public:
    // Returns an owned copy and ignores the language pair.
    std::string translate(std::string_view text, std::string_view) const override {
        return std::string(text);
    }
};

TEST(HtmlTokenizer, LosslessOnArbitraryInput) {
    // The fixed seed, with plain modulo instead of a library distribution, gives the same pages on
    // every run, so a failure can be reproduced.
    std::mt19937 rng(42);
    // Fragments that open, close or half-open a construct, so that random joins yield unfinished
    // tags, stray quotes and raw-text elements that never end.
    const std::string pieces[] = {
        "<",         ">",  "</",     "<!--",  "-->",       "<!",       "<?",   "\"",  "'",
        "=",         " ",  "script", "style", "title",     "textarea", "a",    "p",   "&amp;",
        "plaintext", "\n", "/",      "--!>",  "<![CDATA[", "]]>",      "\x00", "\xff"};
    const IdentityEngine identity;
    for (int i = 0; i < 4000; ++i) {
        std::string page;
        // Gives 0 to 59 pieces, so empty pages occur too.
        const int n = static_cast<int>(rng() % 60);
        for (int k = 0; k < n; ++k) page += pieces[rng() % std::size(pieces)];
        ASSERT_EQ(TranslateHtml(page, identity, "en_fr"), page);
        std::string joined;
        HtmlTokenizer tokens(page);
        while (auto t = tokens.next()) {
            // An empty token would mean the tokenizer made no progress, and this loop might then
            // never end.
            ASSERT_FALSE(t->source.empty());
            joined += t->source;
        }
        // Equality proves that the token sources cover the page in order, with no gap or overlap.
        ASSERT_EQ(joined, page);
        (void)InsertBase(page, "http://h/p");
    }
}

TEST(HtmlAttributes, FindsValues) {
    const struct {
        const char* tag;
        const char* name;
        // nullopt means the attribute is absent, while an empty string means it is present without
        // a value, as in <base href>. With duplicates the first one wins.
        std::optional<std::string> value;
    } rows[] = {
        {"<base href=\"http://h/\">", "href", "http://h/"},
        {"<base HREF='x'>", "href", "x"},
        {"<base target=_top href=/a/>", "href", "/a/"},
        {"<base href = \"sp\" >", "href", "sp"},
        {"<base hreflang=x href=y>", "href", "y"},
        {"<base href>", "href", ""},
        {"<base href=one href=two>", "href", "one"},
        {"<base target=x>", "href", std::nullopt},
        {"<base title=\"href=no\">", "href", std::nullopt},
        {"<base href=\"open", "href", "open"},
    };
    for (const auto& row : rows) {
        auto got = FindAttribute(row.tag, row.name);
        // Copies the value into a std::string so that both branches have the same optional type
        // and compare with the row.
        EXPECT_EQ(got ? std::optional<std::string>(std::string(got->value)) : std::nullopt,
                  row.value)
            << row.tag;
    }
}

struct BaseRow {
    const char* name;
    std::string page;
    std::string expected;
};

void PrintTo(const BaseRow& row, std::ostream* os) {
    *os << row.name;
}

class BaseTest : public ::testing::TestWithParam<BaseRow> {};

// The page address has a port, a directory and a query, so the rows can tell apart which of its
// parts a relative base keeps.
TEST_P(BaseTest, PointsRelativeLinksAtTheHost) {
    EXPECT_EQ(InsertBase(GetParam().page, "http://h:81/dir/p.html?a=1&b=2"), GetParam().expected);
}

// The & of the query appears as &amp; because the address is written into an attribute value.
const std::string B = "<base href=\"http://h:81/dir/p.html?a=1&amp;b=2\">";

// The tag goes after <head>, else after <html>, else before the first content that is not a
// doctype, comment or blank. An existing relative href is resolved against the page address
// instead: ../up/ from /dir/p.html gives /up/, sub/ gives /dir/sub/, and an empty href gives the
// full address with its query. An absolute href leaves the page unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, BaseTest,
    ::testing::Values(
        BaseRow{"after_head", "<html><head><title>t</title></head></html>",
                "<html><head>" + B + "<title>t</title></head></html>"},
        BaseRow{"head_with_attributes", "<HEAD profile=\"x\">", "<HEAD profile=\"x\">" + B},
        BaseRow{"after_html_without_head", "<HTML>\r\n<body>x</body></HTML>",
                "<HTML>" + B + "\r\n<body>x</body></HTML>"},
        BaseRow{"after_doctype_without_html", "<!DOCTYPE html>\n<!-- c -->\n<p>x</p>",
                "<!DOCTYPE html>\n<!-- c -->\n" + B + "<p>x</p>"},
        BaseRow{"bare_text", "hello", B + "hello"}, BaseRow{"empty_page", "", B},
        BaseRow{"header_is_not_head", "<header>x</header>", B + "<header>x</header>"},
        BaseRow{"head_in_comment_ignored", "<!-- <head> --><p>x", "<!-- <head> -->" + B + "<p>x"},
        BaseRow{"head_in_body_ignored", "<html><body><head>", "<html>" + B + "<body><head>"},
        BaseRow{"absolute_base_kept", "<head><base href=\"https://o/\"></head>",
                "<head><base href=\"https://o/\"></head>"},
        BaseRow{"relative_base_resolved", "<head><base href=\"../up/\"></head>",
                "<head><base href=\"http://h:81/up/\"></head>"},
        BaseRow{"unquoted_relative_base", "<head><base href=sub/ target=_top>",
                "<head><base href=\"http://h:81/dir/sub/\" target=_top>"},
        BaseRow{"empty_relative_base", "<head><base href>",
                "<head><base href=\"http://h:81/dir/p.html?a=1&amp;b=2\">"},
        BaseRow{"base_without_href_gets_one", "<head><base target=_blank></head>",
                "<head>" + B + "<base target=_blank></head>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unescaping decodes &amp; and numeric references such as &#47; and &#x2F;, both a slash. It
// leaves &nbsp;, a lone &, zero and numbers beyond the Unicode range as written.
TEST(Escape, HtmlAndEntities) {
    EXPECT_EQ(EscapeHtml("<a href=\"x\">&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(UnescapeBasicEntities("a&amp;b&#47;c&#x2F;d&nbsp;e&#0;&#99999999;&"),
              "a&b/c/d&nbsp;e&#0;&#99999999;&");
}

}  // namespace
}  // namespace lexaro::service
