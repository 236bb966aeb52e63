// The command line's pure pieces: pair checks, page text and the error pages
// read with it, conversion by code, and the reachability check.

#include "tools/commandjobs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/servicereach.h"
#include "platform/text/utf8.h"
#include "protocol/textform.h"
#include "tests/support/testsupport.h"

namespace lexaro {
namespace {

// `name` becomes part of the test's name, so each row needs its own, made of letters, digits and
// underscores.
struct PageTextCase {
    const char* name;
    const char* html;
    const char* text;
};

class PageTextTest : public ::testing::TestWithParam<PageTextCase> {};

TEST_P(PageTextTest, Text) {
    EXPECT_EQ(PageText(GetParam().html), GetParam().text);
}

// Text that isn't empty ends in one newline. In BlocksOnLines each div starts a new line, while
// the paragraph gets a blank line on either side: a, b, blank, c, blank, d. Runs of blanks shrink
// to one space, and a code point that is no character, such as 0 or the surrogate D800, turns into
// U+FFFD.
const PageTextCase kPageTexts[] = {
    {"Empty", "", ""},
    {"InlineTagsJoinWords", "<p>Hel<b>lo</b> <i>you</i></p>", "Hello you\n"},
    {"BlocksOnLines", "<div>a</div><div>b</div><p>c</p>d", "a\nb\n\nc\n\nd\n"},
    {"HeadScriptStyleDropped",
     "<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY>x<SCRIPT>if (a<b) y();</SCRIPT>"
     "<style>p{}</style>z</BODY>",
     "xz\n"},
    {"CommentsDropped", "a<!-- <p>hidden</p> -->b", "ab\n"},
    {"BlanksFolded", "  one \n\t two  ", "one two\n"},
    {"References", "&lt;a&gt; &amp; &quot;q&quot; &#233;&#x20AC;&nbsp;x", "<a> & \"q\" é€ x\n"},
    {"UnknownReferenceKept", "fish &chips; & more", "fish &chips; & more\n"},
    {"BadCodePointReplaced", "&#0;&#xD800;", "\xEF\xBF\xBD\xEF\xBF\xBD\n"},
    {"UnclosedTagEndsText", "a <b", "a\n"},
};

INSTANTIATE_TEST_SUITE_P(Html, PageTextTest, ::testing::ValuesIn(kPageTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// The command line reads the HTTP layer's refusals with PageText: the
// page's text is the explanation.
TEST(TextFormResultTest, ErrorPageReadAsPageText) {
    // The phrase stands in both the title and the heading but must appear once in the message,
    // because PageText drops the head.
    const char* page =
        "<!DOCTYPE html>\n<html><head><title>URI Too Long</title></head><body><h1>URI Too "
        "Long</h1><p>Lexaro page translation service</p></body></html>\n";
    try {
        protocol::TextFormResult(page, 414, [](std::string_view html) { return PageText(html); });
        FAIL() << "no error for the page";
    } catch (const protocol::ServiceError& e) {
        // The line breaks between heading and paragraph come out as single spaces, so the message
        // stays on one line.
        EXPECT_STREQ(e.what(),
                     "translation service answered 414: URI Too Long Lexaro page translation "
                     "service");
    }
}

TEST(ForTerminal, ControlsAndBadBytesReplacedTextKept) {
    const std::string r = "\xef\xbf\xbd";  // U+FFFD
    // Each control character becomes one U+FFFD, and the harmless rest of an escape sequence stays
    // readable. The C1 control is two bytes in UTF-8 but yields one mark. FF and the cut-off E6 97
    // yield one mark each. That row's literal is split because "2" would otherwise be read as a
    // further hex digit of \x9b.
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    } rows[] = {
        {"text, lines and tabs kept", "caf\xc3\xa9\n\tx \xe6\x97\xa5",
         "caf\xc3\xa9\n\tx \xe6\x97\xa5"},
        {"escape sequence", "a\x1b[2Jb", "a" + r + "[2Jb"},
        {"title and bell", "\x1b]0;t\x07", r + "]0;t" + r},
        {"carriage return, backspace, delete", "a\rb\bc\x7f", "a" + r + "b" + r + "c" + r},
        {"C1 control (CSI)",
         "a\xc2\x9b"
         "2J",
         "a" + r + "2J"},
        {"ill-formed bytes", "a\xff\xe6\x97", "a" + r + r},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ForTerminal(row.in), row.out);
    }
}

TEST(CheckedPair, AcceptsOnlyCataloguePairsTheServiceTakes) {
    // The two codes come back separately, source first. Matching is exact: upper case, a missing
    // half or a trailing underscore is refused.
    EXPECT_EQ(CheckedPair("en_es"), std::make_pair(std::string("en"), std::string("es")));
    EXPECT_EQ(CheckedPair("zt_en"), std::make_pair(std::string("zt"), std::string("en")));
    // "n_f" occurs inside the list of pairs but is no pair.
    for (const char* bad : {"", "en", "en_", "_es", "n_f", "es_de", "en_es_", "EN_ES", "en|es"})
        EXPECT_THROW(CheckedPair(bad), UsageError) << bad;
}

TEST(AddressOrigin, CutsAtPathQueryOrFragment) {
    // The origin keeps its port and the scheme's spelling but loses the slash. A query can end it
    // without any path, as in the next line.
    EXPECT_EQ(AddressOrigin("http://127.0.0.1:8470/babelfish/x?url="), "http://127.0.0.1:8470");
    EXPECT_EQ(AddressOrigin("HTTPS://host?q"), "HTTPS://host");
    for (const char* bad : {"ftp://host/", "http://", "127.0.0.1:80", ""})
        EXPECT_THROW(AddressOrigin(bad), UsageError) << bad;
}

TEST(ConvertAmount, ByCodeWithTheConverterRules) {
    RateTable rates{};
    // The rate is dollars per euro: 2 USD / 1.25 gives 1.6000 EUR, and 1000 EUR * 1.25 gives
    // 1250.0000 USD. JPY gets no rate here, so a known code still fails, though with a runtime
    // error.
    rates[0] = 1.25;  // USD
    const QLocale c(QLocale::C);
    EXPECT_EQ(ConvertAmount("2", "usd", "EUR", rates, c), "1.6000 EUR");
    EXPECT_EQ(ConvertAmount("1e3", "EUR", "usd", rates, c), "1250.0000 USD");
    EXPECT_THROW(ConvertAmount("1", "EUR", "JPY", rates, c), std::runtime_error);
    EXPECT_THROW(ConvertAmount("one", "EUR", "USD", rates, c), UsageError);
    EXPECT_THROW(ConvertAmount("1", "EUR", "EURO", rates, c), UsageError);
}

TEST(ServiceReach, ListeningPortReachableClosedPortNot) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port stays zero, so bind picks a free one and getsockname reads it back below.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening is enough, with no accept: the kernel completes connections into the backlog
    // itself.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string open = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    const test::RefusingPort nobody;
    const std::string closed = nobody.base();

    EXPECT_TRUE(CanReachAddress(open + "/babelfish/trurl_pagecontent?url="));
    EXPECT_EQ(ServiceUnreachableMessage(open + "/x", 0), std::nullopt);
    EXPECT_FALSE(CanReachAddress(closed + "/x"));
    EXPECT_FALSE(CanReachAddress("not an address"));
    const auto message = ServiceUnreachableMessage(closed + "/x", 0);
    ASSERT_TRUE(message);
    EXPECT_NE(message->find(closed.substr(7) + ") cannot be reached"), std::string::npos)
        << *message;
    // The second argument picks the message's language: 0 gave English above, 1 gives French.
    const auto french = ServiceUnreachableMessage(closed + "/x", 1);
    ASSERT_TRUE(french);
    EXPECT_NE(french->find("injoignable"), std::string::npos) << *french;
    ::close(fd);
}

}  // namespace
}  // namespace lexaro
