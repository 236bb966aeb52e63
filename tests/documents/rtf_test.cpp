/*
 * Feeds small RTF documents held in strings to the reader and compares the plain text, the
 * formatted runs or the thrown error with what is expected. The first two tests wrap their bodies
 * in one shared header, so that font and colour numbers mean the same in both. The last one spells
 * out whole documents, because it is about input that is cut off, unbalanced or far too large.
 * Each test parses its own input and shares no state with the others.
 */
#include "documents/rtf.h"

#include <gtest/gtest.h>

using namespace lexaro::rtf;

namespace {

// The outermost group is left open for doc() to close. Colour entry 0 is the empty one before the
// first semicolon, the automatic colour, so \cf1 selects the red.
const char* kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman "
    "Times New "
    "Roman;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}";

// The body has to balance its own braces: a surplus closing brace would end the document early and
// the text after it would be lost.
std::string doc(const std::string& body) {
    return std::string(kHeader) + body + "}";
}

}  // namespace

TEST(RtfReader, TextOfTypicalDocuments) {
    struct Row {
        const char* what;
        std::string rtf;
        std::string text;
    } rows[] = {
        {"two paragraphs", doc("\\pard Hello\\par World\\par"), "Hello\nWorld"},
        {"empty paragraph kept", doc("a\\par\\par b"), "a\n\nb"},
        {"last paragraph without par", doc("one\\par two"), "one\ntwo"},
        {"escaped braces and backslash", doc("\\{x\\} \\\\ y"), "{x} \\ y"},
        {"hex escapes in cp1252", doc("caf\\'e9 \\'80 \\'93q\\'94"),
         "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
        {"unicode with fallback skipped", doc("\\uc1\\u26085?\\u26412?"),
         "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"negative unicode", doc("\\u-3986?"), "\xEF\x81\xAE"},
        {"uc2 skips two fallbacks", doc("\\uc2\\u233 ab!"), "\xC3\xA9!"},
        {"uc0 skips nothing", doc("\\uc0\\u233 e"),
         "\xC3\xA9"
         "e"},
        {"surrogate pair", doc("\\u-10179?\\u-8704?"), "\xF0\x9F\x98\x80"},
        {"unknown starred destination skipped", doc("{\\*\\unknownthing secret}seen"), "seen"},
        {"info and stylesheet skipped",
         doc("{\\info{\\title T}{\\author A}}{\\stylesheet{\\s0 Normal;}}body"), "body"},
        {"picture data skipped", doc("{\\pict\\pngblip 89504e47}after"), "after"},
        {"binary data skipped", doc("{\\pict\\bin4 }{}}after}x"), "x"},
        {"field result kept, instruction skipped",
         doc("{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}"), "link"},
        {"tab, dashes and quotes", doc("a\\tab b\\emdash c\\endash d\\lquote e\\rquote"),
         "a\tb\xE2\x80\x94"
         "c\xE2\x80\x93"
         "d\xE2\x80\x98"
         "e\xE2\x80\x99"},
        {"line break inside a paragraph", doc("a\\line b"),
         "a\xE2\x80\xA8"
         "b"},
        {"raw line ends are not text", doc("a\r\nb\nc"), "abc"},
        {"control word delimiter space eaten once", doc("\\b  two"), " two"},
    };
    for (const auto& r : rows) {
        // Declared outside the assertion, because the macro runs its statement in a block of its
        // own.
        Document d;
        ASSERT_NO_THROW(d = Parse(r.rtf)) << r.what;
        EXPECT_EQ(d.plainText(), r.text) << r.what;
    }
}

// One space after a control word is its delimiter and a second one is text. That is why the run
// after \cf0 is looked up with a leading space and "red" without one.
TEST(RtfReader, CharacterFormatting) {
    const Document d = Parse(
        doc("\\f1\\fs32 plain {\\b bold {\\i both}} \\ul under\\ulnone  \\cf1 red\\cf0  auto\\par"
            "\\plain\\i it\\i0 x"));
    ASSERT_EQ(d.paragraphs.size(), 2u);
    const auto& runs = d.paragraphs[0].runs;
    // Gives a pointer into d, or null if no run has exactly this text, so a run split or merged
    // differently shows up as missing.
    auto find = [&](const std::string& t) -> const lexaro::rtf::Run* {
        for (const auto& r : runs)
            if (r.text == t)
                return &r;
        return nullptr;
    };
    const lexaro::rtf::Run* plain = find("plain ");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->format.font, "Times New Roman");
    // Sizes are in half points: \fs32 is 16 pt, and the default of 24 checked below is 12 pt.
    EXPECT_EQ(plain->format.halfPoints, 32);
    EXPECT_FALSE(plain->format.bold);
    const lexaro::rtf::Run* bold = find("bold ");
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->format.bold);
    EXPECT_FALSE(bold->format.italic);
    const lexaro::rtf::Run* both = find("both");
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->format.bold && both->format.italic);
    const lexaro::rtf::Run* under = find("under");
    ASSERT_NE(under, nullptr);
    EXPECT_TRUE(under->format.underline);
    EXPECT_FALSE(under->format.bold) << "the group's bold ended with the group";
    const lexaro::rtf::Run* red = find("red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->format.color, (Color{255, 0, 0, false}));
    const lexaro::rtf::Run* autoColor = find(" auto");
    ASSERT_NE(autoColor, nullptr);
    EXPECT_TRUE(autoColor->format.color.isDefault);
    // \plain resets to the default font (f0) and size.
    const auto& second = d.paragraphs[1].runs;
    // \i0 splits the paragraph into the runs "it" and "x".
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[0].format.italic);
    EXPECT_EQ(second[0].format.font, "Arial");
    EXPECT_EQ(second[0].format.halfPoints, 24);
    EXPECT_FALSE(second[1].format.italic);
}

TEST(RtfReader, HostileInputIsRefusedOrToleratedWithinBounds) {
    EXPECT_THROW(Parse("plain text, not rtf"), RtfError);
    EXPECT_THROW(Parse(""), RtfError);
    // Deep nesting is refused instead of exhausting the stack.
    std::string deep = "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + "}";
    EXPECT_THROW(Parse(deep), RtfError);
    // The outer group plus kMaxDepth - 2 inner ones makes kMaxDepth - 1 open groups, just below
    // the limit.
    std::string okDepth =
        "{\\rtf1 " + std::string(kMaxDepth - 2, '{') + "x" + std::string(kMaxDepth - 2, '}') + "}";
    EXPECT_EQ(Parse(okDepth).plainText(), "x");
    // Cut-off documents, stray braces, dangling escapes: the text read so far.
    EXPECT_EQ(Parse("{\\rtf1 abc").plainText(), "abc");
    // The first closing brace ends the document, so the b behind the stray ones is not text.
    EXPECT_EQ(Parse("{\\rtf1 a}}}}b").plainText(), "a");
    EXPECT_EQ(Parse("{\\rtf1 a\\'").plainText(), "a");
    EXPECT_EQ(Parse("{\\rtf1 a\\'4").plainText(), "a");
    EXPECT_EQ(Parse("{\\rtf1 a\\u").plainText(), "a");
    // The count runs far past the input, so everything left, closing brace included, is taken as
    // binary data.
    EXPECT_EQ(Parse("{\\rtf1 a\\bin999999999 zzz}").plainText(), "a");
    // Huge parameters do not overflow.
    EXPECT_EQ(Parse("{\\rtf1 \\fs99999999999999999999 a\\u99999999999999 b}").paragraphs.size(),
              1u);
    // A font name is a name, not a payload: a huge one is cut, so it is not
    // copied along with every character and group that follows.
    const std::string hugeFont = "{\\rtf1{\\fonttbl{\\f0 " + std::string(100000, ' ') +
                                 std::string(100000, 'x') + ";}}\\f0 text}";
    const Document withHugeFont = Parse(hugeFont);
    ASSERT_EQ(withHugeFont.paragraphs.size(), 1u);
    EXPECT_LE(withHugeFont.paragraphs[0].runs[0].format.font.size(), 255u);
    EXPECT_EQ(withHugeFont.plainText(), "text");
    // A lone low surrogate becomes the replacement character.
    EXPECT_EQ(Parse("{\\rtf1 \\u-9000?}").plainText(), "\xEF\xBF\xBD");
}
