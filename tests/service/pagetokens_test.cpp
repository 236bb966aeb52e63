// A page read into tokens once: the links and base steps hand on tokens
// that match the markup they write, and every reader of pages (the
// service's engines, lexaro page) decodes character references alike.

#include <gtest/gtest.h>

#include <random>

#include "service/links.h"
#include "service/pagebase.h"
#include "service/streamformat.h"
#include "tools/commandjobs.h"

namespace lexaro::service {
namespace {

const LinkContext kLinks{"http://h/dir/p.html", "http://127.0.0.1:8470",
                         "/babelfish/trurl_pagecontent?url=http://h/dir/p.html&lp=en_fr", "en_fr"};

// The page as the service's page path prepares it for the engine.
TokenizedPage prepared(const std::string& page) {
    TokenizedPage linked = RewriteLinks(TokenizedPage(page), kLinks);
    return InsertBase(std::move(linked), "http://h/dir/p.html");
}

// Tokens made along with an edit must be those a fresh reading finds, or
// the engine would translate a page other than the one sent.
TEST(TokenizedPage, EditedTokensMatchTheMarkup) {
    const std::string pieces[] = {
        "<a href=x>",
        "<a href='#p'>",
        "<A HREF=\"/q?a=1&amp;b\">",
        "<area href=y/>",
        "<a href>",
        "<base href=sub/>",
        "<base href>",
        "<head>",
        "<html>",
        "<!-- c -->",
        "word",
        " ",
        "\n",
        "<script>",
        "</script>",
        "<title>",
        "</title>",
        "<textarea>",
        "</a>",
        "<",
        ">",
        "\"",
        "=",
        "'",
        "&amp;",
        "<!DOCTYPE html>",
    };
    std::mt19937 rng(11);
    for (int n = 0; n < 3000; ++n) {
        std::string page;
        const int count = static_cast<int>(rng() % 20);
        for (int i = 0; i < count; ++i) page += pieces[rng() % std::size(pieces)];
        const TokenizedPage edited = prepared(page);
        const TokenizedPage fresh(edited.text());
        ASSERT_EQ(edited.size(), fresh.size()) << page << "\n" << edited.text();
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            const HtmlToken a = edited.token(i), b = fresh.token(i);
            ASSERT_TRUE(a.kind == b.kind && a.offset == b.offset && a.source == b.source &&
                        a.name == b.name)
                << page << "\n"
                << edited.text() << "\ntoken " << i << ": " << a.source;
        }
        ASSERT_EQ(edited.text(), InsertBase(RewriteLinks(page, kLinks), "http://h/dir/p.html"));
    }
}

struct DecodeRow {
    const char* name;
    const char* written;         // a reference in the text of a paragraph
    const char* meaning;         // what a reader of the page sees
    bool keptAsWritten = false;  // the engine gets it as written: a browser reads it the same
};

void PrintTo(const DecodeRow& row, std::ostream* os) {
    *os << row.name;
}

std::string between(const std::string& page, std::string_view from, std::string_view to) {
    const std::size_t a = page.find(from);
    const std::size_t b = page.find(to, a);
    if (a == std::string::npos || b == std::string::npos)
        return "(not found in " + page + ")";
    return page.substr(a + from.size(), b - a - from.size());
}

// lexaro page shows a no-break space as a blank.
std::string folded(std::string s) {
    for (std::size_t at; (at = s.find("\u00a0")) != std::string::npos;) s.replace(at, 2, " ");
    return s;
}

class SameDecodingTest : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(SameDecodingTest, PageTextAndServiceAgree) {
    const DecodeRow& row = GetParam();
    const std::string text = std::string("x") + row.written + "y.";
    const std::string meaning = std::string("x") + row.meaning + "y.";
    const std::string page = "<p>" + text + "</p>";

    EXPECT_EQ(PageText(page), folded(meaning) + "\n");

    const TokenizedPage ready = prepared(page);
    // Apertium's way: the text goes to the translator decoded, and the page
    // written back means the same.
    const SegmentedPage segmented = SegmentHtml(ready);
    ASSERT_EQ(segmented.units.size(), 1u);
    if (row.keptAsWritten) {
        // Its "&" travels as the block's inline blank 0, the rest as text.
        EXPECT_EQ(segmented.blocks.at(0).inlineMarkup, std::vector<std::string>{"&"});
        EXPECT_EQ(ReformatText(segmented.units[0]), "x0" + std::string(row.written + 1) + "y.");
    } else {
        EXPECT_EQ(ReformatText(segmented.units[0]), meaning);
    }
    const std::string assembled = AssembleHtml(segmented, segmented.units);
    EXPECT_EQ(html::DecodeReferences(between(assembled, "<p>", "</p>")), meaning);
    // APY's way: references to non-ASCII characters sent as the characters.
    const std::string sent = DecodeNonAsciiTextReferences(ready);
    EXPECT_EQ(html::DecodeReferences(between(sent, "<p>", "</p>")), meaning);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SameDecodingTest,
    ::testing::Values(DecodeRow{"amp", "&amp;", "&"}, DecodeRow{"lt", "&lt;", "<"},
                      DecodeRow{"latin1", "&eacute;", "\u00e9"},
                      DecodeRow{"legacy_without_semicolon", "&eacute", "\u00e9"},
                      DecodeRow{"legacy_before_letters", "&copyright", "\u00a9right"},
                      DecodeRow{"punctuation", "&mdash;&hellip;", "\u2014\u2026"},
                      DecodeRow{"greek", "&alpha;&Omega;", "\u03b1\u03a9"},
                      DecodeRow{"arrows_and_math", "&rarr;&le;&notin;", "\u2192\u2264\u2209"},
                      DecodeRow{"two_code_points", "&NotEqualTilde;", "\u2242\u0338"},
                      DecodeRow{"no_break_space", "&nbsp;", "\u00a0"},
                      DecodeRow{"numbers", "&#233;&#xE9;&#X263A;", "\u00e9\u00e9\u263a"},
                      DecodeRow{"windows_1252", "&#x93;&#150;", "\u201c\u2013"},
                      DecodeRow{"legacy_prefix", "&notit;", "\u00acit;"},
                      DecodeRow{"unknown_name", "&chips;", "&chips;", true},
                      DecodeRow{"zero", "&#0;", "\ufffd", true},
                      DecodeRow{"surrogate", "&#xD800;", "\ufffd", true},
                      DecodeRow{"past_unicode", "&#x110000;", "\ufffd", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lexaro::service
