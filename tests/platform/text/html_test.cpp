// HTML read as browsers read it: the tokenizer's pieces of malformed and
// well-formed markup, the attributes of a tag, and character references in
// text and in attribute values.

#include "platform/text/html.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lexaro::html {
namespace {

// A token as the rows write it: kind letter, exact source and name.
struct Piece {
    char kind;  // T text, R raw text, S start tag, E end tag, C comment, D doctype, U unfinished
    std::string source;
    // Left out in rows whose token has no name, such as comments and plain text. For tags it keeps
    // the spelling of the page ("SCRIPT", "P"), while the rows for script, style, textarea, title
    // and plaintext content expect the lower-case element name, so the comparison is
    // case-sensitive on purpose.
    std::string name = {};
    bool operator==(const Piece&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison prints
// readable pieces instead of raw bytes; a start tag shows as S[<b>] b.
void PrintTo(const Piece& p, std::ostream* os) {
    *os << p.kind << "[" << p.source << "]" << (p.name.empty() ? "" : " " + p.name);
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a TokenKind is added.
char letter(TokenKind k) {
    switch (k) {
        case TokenKind::Text:
            return 'T';
        case TokenKind::RawText:
            return 'R';
        case TokenKind::StartTag:
            return 'S';
        case TokenKind::EndTag:
            return 'E';
        case TokenKind::Comment:
            return 'C';
        case TokenKind::Doctype:
            return 'D';
        case TokenKind::Unfinished:
            return 'U';
    }
    // Reached only for a value outside the cases above. No row uses '?', so such a token makes its
    // test fail rather than pass as another kind.
    return '?';
}

struct TokenRow {
    // Becomes the suffix of the test's name, so it must be unique within the table and hold only
    // ASCII letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::string page;
    std::vector<Piece> pieces;
};

void PrintTo(const TokenRow& row, std::ostream* os) {
    *os << row.name;
}

class TokenizerTest : public ::testing::TestWithParam<TokenRow> {};

TEST_P(TokenizerTest, Pieces) {
    const TokenRow& row = GetParam();
    std::vector<Piece> got;
    // Running end of the pieces seen so far. For "1<2<b>x" the offsets must be 0, 3 and 6, so a
    // gap or an overlap shows at the first token it affects.
    std::size_t at = 0;
    for (const Token& t : Tokenize(row.page)) {
        EXPECT_EQ(t.offset, at) << t.source;
        // The source has to be the page's own bytes at that offset, with no case folding or
        // decoding.
        EXPECT_EQ(row.page.substr(t.offset, t.source.size()), t.source);
        at += t.source.size();
        got.push_back({letter(t.kind), std::string(t.source), std::string(t.name)});
    }
    // The loop alone would not notice a tail the tokenizer dropped; this comparison does, since
    // the expected pieces run to the end of the page.
    EXPECT_EQ(got, row.pieces);
}

// The rows fix a few outcomes that are easy to break. "</scripts>" does not end a script because a
// letter follows the name, but "</Script >" does, whatever its case. Script, style and plaintext
// content is raw text, while textarea and title content is text that carries the element's name.
// An unclosed script still gives raw text, whereas an unclosed tag or comment gives an unfinished
// piece.
INSTANTIATE_TEST_SUITE_P(
    Rows, TokenizerTest,
    ::testing::Values(
        TokenRow{"tags_and_text",
                 "<p class=x>Hi</p>",
                 {{'S', "<p class=x>", "p"}, {'T', "Hi"}, {'E', "</p>", "p"}}},
        TokenRow{"less_than_in_text", "a < b <3 <= <", {{'T', "a < b <3 <= <"}}},
        TokenRow{"less_than_before_tag", "1<2<b>x", {{'T', "1<2"}, {'S', "<b>", "b"}, {'T', "x"}}},
        TokenRow{"less_than_at_end", "a</", {{'T', "a</"}}},
        TokenRow{"quoted_values_hold_gt",
                 "<a title=\"x>y\" alt='p>q'>t",
                 {{'S', "<a title=\"x>y\" alt='p>q'>", "a"}, {'T', "t"}}},
        TokenRow{
            "unquoted_value_ends_at_gt", "<a href=x>y>", {{'S', "<a href=x>", "a"}, {'T', "y>"}}},
        TokenRow{"quote_inside_unquoted_value_is_plain",
                 "<a t=x\"y>z\"",
                 {{'S', "<a t=x\"y>", "a"}, {'T', "z\""}}},
        // "=" then a quote inside an unquoted value open no quoted value: the
        // tag ends at the first ">", where the attribute reader ends the value.
        TokenRow{"equals_and_quote_inside_unquoted_value",
                 "<a href=x=\"y>z\">",
                 {{'S', "<a href=x=\"y>", "a"}, {'T', "z\">"}}},
        TokenRow{"unterminated_tag", "x<a href=y", {{'T', "x"}, {'U', "<a href=y", "a"}}},
        TokenRow{"unterminated_quote", "<a title=\"x>y", {{'U', "<a title=\"x>y", "a"}}},
        TokenRow{"unterminated_comment", "a<!-- b -- >", {{'T', "a"}, {'U', "<!-- b -- >"}}},
        TokenRow{"comment_forms",
                 "<!---->a<!-->b<!--->c<!-- x --!>d",
                 {{'C', "<!---->"},
                  {'T', "a"},
                  {'C', "<!-->"},
                  {'T', "b"},
                  {'C', "<!--->"},
                  {'T', "c"},
                  {'C', "<!-- x --!>"},
                  {'T', "d"}}},
        TokenRow{
            "tags_inside_comment", "<!-- <p>x</p> -->y", {{'C', "<!-- <p>x</p> -->"}, {'T', "y"}}},
        TokenRow{
            "doctype_cdata_processing_instruction",
            "<!DOCTYPE html><![CDATA[x<y>]]><?xml v?>t",
            {{'D', "<!DOCTYPE html>"}, {'D', "<![CDATA[x<y>]]>"}, {'C', "<?xml v?>"}, {'T', "t"}}},
        TokenRow{"end_tag_forms",
                 "x</>y</ z>w</P >",
                 {{'T', "x"},
                  {'C', "</>"},
                  {'T', "y"},
                  {'C', "</ z>"},
                  {'T', "w"},
                  {'E', "</P >", "P"}}},
        TokenRow{"script_content_is_raw",
                 "<script>if (a<b) f('</p>')</script>z",
                 {{'S', "<script>", "script"},
                  {'R', "if (a<b) f('</p>')", "script"},
                  {'E', "</script>", "script"},
                  {'T', "z"}}},
        TokenRow{"raw_end_needs_a_boundary",
                 "<SCRIPT>x</scripts>y</Script >z",
                 {{'S', "<SCRIPT>", "SCRIPT"},
                  {'R', "x</scripts>y", "script"},
                  {'E', "</Script >", "Script"},
                  {'T', "z"}}},
        TokenRow{
            "style_content_is_raw",
            "<style>p > a {}</style>",
            {{'S', "<style>", "style"}, {'R', "p > a {}", "style"}, {'E', "</style>", "style"}}},
        TokenRow{"textarea_content_is_text",
                 "<textarea>a <b>&amp;</textarea>",
                 {{'S', "<textarea>", "textarea"},
                  {'T', "a <b>&amp;", "textarea"},
                  {'E', "</textarea>", "textarea"}}},
        TokenRow{
            "title_content_is_text",
            "<title>A <b> t</title>",
            {{'S', "<title>", "title"}, {'T', "A <b> t", "title"}, {'E', "</title>", "title"}}},
        TokenRow{"unclosed_script_runs_to_end",
                 "<script>x<p>y",
                 {{'S', "<script>", "script"}, {'R', "x<p>y", "script"}}},
        TokenRow{"plaintext_has_no_end",
                 "<plaintext>a</plaintext>b",
                 {{'S', "<plaintext>", "plaintext"}, {'R', "a</plaintext>b", "plaintext"}}},
        TokenRow{"empty_raw_content_gives_no_piece",
                 "<script></script>",
                 {{'S', "<script>", "script"}, {'E', "</script>", "script"}}},
        TokenRow{"self_closing_tags",
                 "<br/><img src=x />",
                 {{'S', "<br/>", "br"}, {'S', "<img src=x />", "img"}}},
        TokenRow{"empty_page", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the bytes, the pieces are never empty, follow each other without
// gaps and give the page back.
TEST(Tokenizer, LosslessOnArbitraryInput) {
    // The fixed seed, and plain remainders in place of a library distribution, give the same pages
    // on every run and platform, so a failure can be reproduced.
    std::mt19937 rng(7);
    // Fragments rather than random characters, so that openers, closers, quotes and the names that
    // change how content is read often meet in unfinished or nested combinations.
    const std::string parts[] = {"<",  ">",         "</",    "<!--", "-->",       "<!",
                                 "<?", "\"",        "'",     "=",    " ",         "script",
                                 "a",  "title",     "&amp;", "\n",   "/",         "--!>",
                                 "\0", "<![CDATA[", "]]>",   "\xff", "plaintext", "textarea"};
    for (int i = 0; i < 3000; ++i) {
        std::string page;
        // From 0 to 49 fragments. With 0 the page is empty, and the loop below must end without a
        // single token.
        const int n = static_cast<int>(rng() % 50);
        for (int k = 0; k < n; ++k) page += parts[rng() % std::size(parts)];
        std::string joined;
        Tokenizer tokens(page);
        while (auto t = tokens.next()) {
            // This also guards the loop itself: a tokenizer that kept returning empty pieces would
            // never reach the end, and ASSERT leaves the test at the first one.
            ASSERT_FALSE(t->source.empty()) << page;
            // Checked before the append, while joined still ends where the previous piece did.
            // After the append the same size must equal position(): for "a" followed by "<!--",
            // the second token has offset 1 and leaves the position at 5.
            ASSERT_EQ(t->offset, joined.size()) << page;
            joined += t->source;
            ASSERT_EQ(tokens.position(), joined.size());
        }
        // Catches bytes left over when next() stops early, which the checks inside the loop cannot
        // see.
        ASSERT_EQ(joined, page);
    }
}

struct AttributeRow {
    const char* tag;
    // The fourth string separates an attribute without a value from one given an empty value,
    // since the value is "" in both. A slash separates names in "<a/b/c>" but belongs to the
    // unquoted value in "<a b=c/d>".
    std::vector<std::vector<std::string>>
        attributes;  // name, value, quote ("" or the quote), "=" when assigned
};

TEST(AttributeReader, ReadsEveryForm) {
    const AttributeRow rows[] = {
        {"<a href=\"x y\" title='q' checked data-v=1 />",
         {{"href", "x y", "\"", "="},
          {"title", "q", "'", "="},
          {"checked", "", "", ""},
          {"data-v", "1", "", "="}}},
        {"<a b = \"c\" d= e>", {{"b", "c", "\"", "="}, {"d", "e", "", "="}}},
        {"<a =x>", {{"=x", "", "", ""}}},
        {"<a b=c/d>", {{"b", "c/d", "", "="}}},
        {"<a b=\"open", {{"b", "open", "\"", "="}}},
        {"<a b='it\"s'>", {{"b", "it\"s", "'", "="}}},
        {"<a/b/c>", {{"b", "", "", ""}, {"c", "", "", ""}}},
        {"<p>", {}},
    };
    for (const AttributeRow& row : rows) {
        const std::string_view tag = row.tag;
        std::vector<std::vector<std::string>> got;
        AttributeReader attributes(tag);
        while (auto a = attributes.next()) {
            // The offset is that of the value, past any opening quote: in "<a b='it\"s'>" it is 6.
            // It is checked only for assigned attributes, as the others have no value in the tag
            // to point at.
            if (a->assigned) {
                EXPECT_EQ(tag.substr(a->offset, a->value.size()), a->value) << tag;
            }
            // A zero quote means unquoted and has to be turned into "" explicitly; a string built
            // from it would hold one NUL character and match no row.
            got.push_back({std::string(a->name), std::string(a->value),
                           a->quote ? std::string(1, a->quote) : "", a->assigned ? "=" : ""});
        }
        EXPECT_EQ(got, row.attributes) << tag;
    }
    // Names match without regard to case, and the first of two duplicates wins.
    EXPECT_EQ(FindAttribute("<a HREF=one href=two>", "href")->value, "one");
    // Text that looks like an attribute inside another one's quoted value must not be found.
    EXPECT_FALSE(FindAttribute("<a title=\"href=x\">", "href"));
}

struct ReferenceRow {
    const char* name;
    std::string written;
    ReferenceContext context;
    std::string decoded;  // DecodeReferences of the whole row
    // Counts source characters, with the ampersand and any semicolon: 5 for "&amp;", 4 for
    // "&notit;", where only "&not" is consumed. It covers the first reference alone, so a row can
    // have 0 here and still decode a later one, as "&euro &euro;" does.
    std::size_t length;   // of the reference at the start; 0: none
    // True in the rows for zero, surrogates and numbers past 10FFFF, all decoded to U+FFFD.
    // Numbers remapped through windows-1252, such as 80 hex to the euro sign, are not flagged.
    bool invalidNumber = false;
};

void PrintTo(const ReferenceRow& row, std::ostream* os) {
    *os << row.name;
}

class ReferenceTest : public ::testing::TestWithParam<ReferenceRow> {};

TEST_P(ReferenceTest, Decodes) {
    const ReferenceRow& row = GetParam();
    EXPECT_EQ(DecodeReferences(row.written, row.context), row.decoded);
    // Reads at offset 0, so each row's text has to begin with the ampersand under test.
    const Reference r = ReadReference(row.written, 0, row.context);
    EXPECT_EQ(r.length, row.length);
    EXPECT_EQ(r.invalidNumber, row.invalidNumber);
}

// Short names for the context column below; they are unrelated to the kind letters of the token
// rows.
constexpr auto T = ReferenceContext::Text;
constexpr auto A = ReferenceContext::Attribute;

// Context matters only for old names written without a semicolon. "&copy=2" decodes in text but
// stays as written in an attribute, where an equals sign or alphanumeric after the name blocks it;
// this keeps query strings in links intact. "&copy-" decodes in both, and numbers follow the text
// rules. The huge number has twenty digits, more than 64 bits hold, so its value must not wrap
// round into a valid code point.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReferenceTest,
    ::testing::Values(
        ReferenceRow{"markup_five", "&amp;&lt;&gt;&quot;&apos;", T, "&<>\"'", 5},
        ReferenceRow{"legacy_without_semicolon", "&amp &eacute", T, "& \u00e9", 4},
        ReferenceRow{"legacy_before_letters_in_text", "&copy2019", T, "\u00a92019", 5},
        ReferenceRow{"new_name_needs_semicolon", "&euro &euro;", T, "&euro \u20ac", 0},
        ReferenceRow{"greek_and_math", "&alpha;&rarr;&le;", T, "\u03b1\u2192\u2264", 7},
        ReferenceRow{"longest_name_wins", "&notin;", T, "\u2209", 7},
        ReferenceRow{"legacy_prefix_of_unknown", "&notit;", T, "\u00acit;", 4},
        ReferenceRow{"two_code_points", "&NotEqualTilde;", T, "\u2242\u0338", 15},
        ReferenceRow{"case_matters", "&Eacute;&EACUTE;", T, "\u00c9&EACUTE;", 8},
        ReferenceRow{"unknown_name_stays", "&chips; &; & x &", T, "&chips; &; & x &", 0},
        ReferenceRow{"decimal", "&#65;&#233;", T, "A\u00e9", 5},
        ReferenceRow{"hex_either_case", "&#x41;&#X263a;", T, "A\u263a", 6},
        ReferenceRow{"number_without_semicolon", "&#65x", T, "Ax", 4},
        ReferenceRow{"number_without_digits_stays", "&#; &#x; &#xg;", T, "&#; &#x; &#xg;", 0},
        ReferenceRow{"zero", "&#0;", T, "\ufffd", 4, true},
        ReferenceRow{"windows_1252_range_start", "&#x80;", T, "\u20ac", 6},
        ReferenceRow{"windows_1252_decimal", "&#150;&#x9F;", T, "\u2013\u0178", 6},
        ReferenceRow{"windows_1252_hole_kept", "&#x81;", T, "\u0081", 6},
        ReferenceRow{"last_code_point", "&#x10FFFF;", T, "\U0010FFFF", 10},
        ReferenceRow{"past_last_code_point", "&#x110000;", T, "\ufffd", 10, true},
        ReferenceRow{"huge_number", "&#99999999999999999999;", T, "\ufffd", 23, true},
        ReferenceRow{"surrogates", "&#xD800;&#57343;", T, "\ufffd\ufffd", 8, true},
        ReferenceRow{"private_use_kept", "&#xE000;", T, "\ue000", 8},
        ReferenceRow{"attribute_legacy_before_equals", "&copy=2", A, "&copy=2", 0},
        ReferenceRow{"attribute_legacy_before_alnum", "&copy2 &notit", A, "&copy2 &notit", 0},
        ReferenceRow{"attribute_legacy_before_other", "&copy-", A, "\u00a9-", 5},
        ReferenceRow{"attribute_with_semicolon", "&copy;2&amp;x", A, "\u00a92&x", 6},
        ReferenceRow{"attribute_numbers_as_in_text", "&#65x", A, "Ax", 4},
        ReferenceRow{"text_legacy_before_equals", "&copy=2", T, "\u00a9=2", 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lexaro::html
