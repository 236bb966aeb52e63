/*
 * Checks the HTML page that carries a text: its exact layout, its writing to disk and its file
 * name. The layout tests work on the string from TextPageContent, which then serves as the
 * expected content of the file BuildTextPage writes. Helpers split a page back into lines and
 * rebuild the one that depends on the margin. File names come from a number below a fixed limit,
 * either given or drawn at random.
 */
#include "core/textpage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

using namespace lexaro;
using namespace lexaro::test;

namespace {

// The page split at CR LF; fails the test when a line end is anything else.
std::vector<std::string> pageLines(const std::string& page) {
    // Each pass takes the text up to the next CR LF and continues two characters later, so an
    // empty page gives no lines and a page ending in CR LF gives no extra empty one.
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < page.size()) {
        const auto end = page.find("\r\n", from);
        EXPECT_NE(end, std::string::npos) << "last line without CR LF";
        // EXPECT_NE doesn't stop the function. Without this break, npos + 2 would wrap round to 1
        // and the loop could run without end.
        if (end == std::string::npos)
            break;
        const std::string line = page.substr(from, end - from);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in: " << line;
        lines.push_back(line);
        from = end + 2;
    }
    return lines;
}

const std::string kHead = "<HTML>";
const std::string kFont = "<font size=\"2\" face=\"Tahoma\">";
const std::string kTail = "</font></body></HTML>";

std::string bodyLine(int margins) {
    const std::string m = std::to_string(margins);
    return "<body leftmargin=\"" + m + "\" topmargin=\"" + m +
           "\" marginwidth=\"2\" marginheight=\"2\">";
}

}  // namespace

// Text goes in as markup, so tags and ampersands stay as they are and only bytes outside ASCII
// change. The three bytes E2 82 AC become one reference, 8364, while a lone C3 becomes 195. ED A0
// 80 encodes a surrogate, which is not valid UTF-8, so each of its bytes gets a reference of its
// own.
TEST(TextPage, LinesAsTheFormatGivesThem) {
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("line " + std::to_string(i));
    struct Row {
        const char* name;
        std::vector<std::string> text;
        FrontEndProfile frontEnd;
        int margins;
        std::vector<std::string> expected;  // the text lines as written; empty: as given
    } rows[] = {
        {"empty text", {}, kDesktopProfile, 0, {}},
        {"ten lines", ten, kTrayProfile, 4, {}},
        {"markup and entity kept",
         {"a <b>bold</b> word", "fish &amp; chips", "x < y > z & w"},
         kWordAddInProfile,
         4,
         {}},
        {"empty and blank lines", {"", "  ", "end"}, kDesktopProfile, 0, {}},
        // Outside ASCII only references: the page reads the same in any
        // character set a web host may name. A lone Latin-1 byte is its own
        // character; a 4-byte sequence is one reference, not two.
        {"characters outside ASCII as references",
         {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
          "caf\xE9 tab\there", "\xC3", "\xED\xA0\x80"},
         kTrayProfile,
         4,
         {"&#233;t&#233; &#8364; &#26085;&#26412; &#128512;", "caf&#233; tab\there", "&#195;",
          "&#237;&#160;&#128;"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.frontEnd.pageMargins, r.margins);
        const std::string page = TextPageContent(r.text, r.frontEnd.pageMargins);
        const auto lines = pageLines(page);
        // Four lines surround the text: three before it and one after. A wrong count ends the test
        // here, before the fixed indexes below are used.
        ASSERT_EQ(lines.size(), r.text.size() + 4);
        EXPECT_EQ(lines[0], kHead);
        EXPECT_EQ(lines[1], bodyLine(r.margins));
        EXPECT_EQ(lines[2], kFont);
        const auto& expected = r.expected.empty() ? r.text : r.expected;
        for (std::size_t i = 0; i < r.text.size(); ++i)
            EXPECT_EQ(lines[3 + i], expected[i] + "<br>");
        // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative
        // and pass the check.
        for (unsigned char c : page) EXPECT_LT(c, 0x80);
        EXPECT_EQ(lines.back(), kTail);
        EXPECT_NE(page.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_EQ(page.find("charset"), std::string::npos);
    }
}

TEST(TextPage, ExactBytesOfAnEmptyDesktopPage) {
    EXPECT_EQ(TextPageContent({}, 0),
              "<HTML>\r\n"
              "<body leftmargin=\"0\" topmargin=\"0\" marginwidth=\"2\" marginheight=\"2\">\r\n"
              "<font size=\"2\" face=\"Tahoma\">\r\n"
              "</font></body></HTML>\r\n");
}

TEST(TextPage, BuildWritesTheFileAndReplacesAnOldOne) {
    TempDir dir;
    const auto file = dir / "translate_0000ABCD.html";
    writeFile(file, std::string(5000, 'x'));  // longer than the page: must be truncated
    const std::vector<std::string> text = {"Hello", "<i>world</i> &amp; more"};
    BuildTextPage(text, file, kTrayProfile);
    EXPECT_EQ(readFile(file), TextPageContent(text, 4));
    BuildTextPage(text, file, kDesktopProfile);
    EXPECT_EQ(readFile(file), TextPageContent(text, 0));
}

TEST(TextPage, WriteErrorsRaise) {
    TempDir dir;
    std::filesystem::create_directory(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0500);
    // The link's target doesn't exist, so the check after the loop can tell whether a write went
    // through the link.
    std::filesystem::create_symlink(dir / "elsewhere.html", dir / "link.html");
    const bool root = ::geteuid() == 0;  // root writes into read-only folders
    struct Row {
        const char* name;
        std::filesystem::path file;
        bool skip;
    } rows[] = {
        {"missing folder", dir / "missing" / "translate_00000000.html", false},
        {"folder not writable", dir / "locked" / "translate_00000000.html", root},
        {"name is a folder", dir.path(), false},
        {"symbolic link in its place", dir / "link.html", false},
        {"device full", "/dev/full", !std::filesystem::exists("/dev/full")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.skip)
            continue;
        try {
            // /dev/full opens normally and then fails writes for lack of space, so that row needs
            // errors noticed after opening, too.
            BuildTextPage({"text"}, r.file, 0);
            ADD_FAILURE() << "no error";
        } catch (const PageFileError& e) {
            EXPECT_NE(std::string(e.what()).find(r.file.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.html"));
    ::chmod((dir / "locked").c_str(), 0700);
}

// Eight upper-case hexadecimal digits, padded with zeros: 0xABC gives 00000ABC. The limit itself,
// 7FFFFFFF, is excluded, so 7FFFFFFE is the highest number.
TEST(TextPage, NameFromNumber) {
    EXPECT_EQ(PageFileName(0), "translate_00000000.html");
    EXPECT_EQ(PageFileName(0xABC), "translate_00000ABC.html");
    EXPECT_EQ(PageFileName(kPageNumberLimit - 1), "translate_7FFFFFFE.html");
}

TEST(TextPage, FreshNamesFollowThePatternAndSpread) {
    const std::regex pattern("translate_[0-7][0-9A-F]{7}\\.html");
    constexpr int kDraws = 4000;
    std::set<std::string> names;
    std::array<int, 8> firstDigit{};
    std::array<int, 16> lastDigit{};
    for (int i = 0; i < kDraws; ++i) {
        const std::string name = NewPageFileName();
        // 10 characters of prefix, 8 digits and 5 of extension make 23. The digits thus sit at
        // positions 10 to 17, and the match on the next line keeps both counter indexes within
        // their arrays.
        ASSERT_EQ(name.size(), 23u) << name;
        ASSERT_TRUE(std::regex_match(name, pattern)) << name;
        names.insert(name);
        ++firstDigit[static_cast<std::size_t>(name[10] - '0')];
        const char last = name[17];
        ++lastDigit[static_cast<std::size_t>(last <= '9' ? last - '0' : last - 'A' + 10)];
    }
    // Draws in a row, each from a generator seeded anew, still differ.
    EXPECT_GE(names.size(), static_cast<std::size_t>(kDraws - 2));
    // Uniform below 7FFFFFFF: each leading digit about 1/8, each last digit
    // about 1/16 (bounds far outside chance, inside any real bias).
    for (int count : firstDigit) EXPECT_GT(count, kDraws / 8 / 2);
    // With 4000 draws, about 500 are expected for each first digit and 250 for each last one; the
    // bounds are 250 and 125.
    for (int count : lastDigit) EXPECT_GT(count, kDraws / 16 / 2);
}
