/*
 * Checks the document's text model on plain strings, with no host application around it. Text goes
 * in through setText with several kinds of line end, is held with \r after a paragraph and \f
 * between sections, and is read back whole, by section or by selection. Table rows cover loading
 * and reloading; single tests cover edits, read-only mode and selection bounds.
 */
#include "platform/office/document.h"

#include <gtest/gtest.h>

using namespace lexaro::office;

namespace {

struct SectionCase {
    const char* label;
    const char* plain;  // as loaded from a file
    std::vector<std::string> sections;
};

// googletest picks this overload up by its name and prints the label instead of the struct's
// bytes.
void PrintTo(const SectionCase& c, std::ostream* os) {
    *os << c.label;
}

class Sections : public testing::TestWithParam<SectionCase> {};

TEST_P(Sections, GiveEachSectionWithWordsParagraphMarks) {
    const SectionCase& c = GetParam();
    DocumentModel doc;
    doc.setText(c.plain);
    ASSERT_EQ(doc.sectionCount(), static_cast<int>(c.sections.size()));
    std::string joined;
    for (int i = 1; i <= doc.sectionCount(); ++i) {
        EXPECT_EQ(doc.sectionText(i), c.sections[static_cast<std::size_t>(i - 1)]) << i;
        joined += doc.sectionText(i);
    }
    // Saving and loading again keeps every section as it was.
    DocumentModel again;
    again.setText(doc.plainText());
    EXPECT_EQ(again.text(), doc.text());
    // A section's text ends in \r where the whole text has \f, so the lengths agree: the "three
    // sections" row gives 4 + 9 + 6 = 19 both ways.
    EXPECT_EQ(joined.size(), doc.text().size());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Sections,
    testing::Values(
        SectionCase{"empty", "", {"\r"}}, SectionCase{"one line", "Hello", {"Hello\r"}},
        SectionCase{"line ends of all kinds", "a\r\nb\nc\rd\n", {"a\rb\rc\rd\r"}},
        SectionCase{"three sections", "one\ftwo\nmore\fthree", {"one\r", "two\rmore\r", "three\r"}},
        SectionCase{"break at the end", "last\n\f", {"last\r\r", "\r"}},
        SectionCase{"utf-8 kept", "Prêt…\fΚαλημέρα", {"Prêt…\r", "Καλημέρα\r"}}));

TEST(Document, SectionBreakReplacesTheSelection) {
    DocumentModel doc;
    doc.setText("abcdef");
    doc.select(2, 4);
    doc.insertSectionBreak();
    EXPECT_EQ(doc.text(), "ab\fef\r");
    EXPECT_EQ(doc.sectionText(1), "ab\r");
    EXPECT_EQ(doc.sectionText(2), "ef\r");
    // The break is one byte put at 2, so the insertion point is 3.
    EXPECT_EQ(doc.selectionStart(), 3u);
    EXPECT_THROW(doc.sectionText(3), std::out_of_range);
}

TEST(Document, ReplaceConvertsLineEndsAndMovesTheInsertionPoint) {
    DocumentModel doc;
    doc.setText("Hello world");
    doc.select(6, 11);
    EXPECT_EQ(doc.selectedText(), "world");
    doc.replace(doc.selectionStart(), doc.selectionEnd(), "there\nfriend");
    EXPECT_EQ(doc.text(), "Hello there\rfriend\r");
    EXPECT_EQ(doc.selectionStart(), doc.selectionEnd());
    // 6 plus the 12 bytes of "there\rfriend", just before the closing \r.
    EXPECT_EQ(doc.selectionStart(), 18u);
    EXPECT_TRUE(doc.modified());
}

TEST(Document, ReadOnlyRefusesEveryChange) {
    DocumentModel doc;
    doc.setText("keep");
    doc.setReadOnly(true);
    EXPECT_THROW(doc.replace(0, 4, "gone"), ReadOnlyError);
    EXPECT_THROW(doc.insertSectionBreak(), ReadOnlyError);
    EXPECT_EQ(doc.text(), "keep\r");
}

TEST(Document, SelectionNeverSplitsACharacter) {
    DocumentModel doc;
    doc.setText("é!");  // é is two bytes
    // Offset 1 lies inside é and moves back to 0; 99 is cut to the length, 4 bytes with the
    // closing \r.
    doc.select(1, 99);
    EXPECT_EQ(doc.selectionStart(), 0u);
    EXPECT_EQ(doc.selectionEnd(), doc.text().size());
    doc.select(3, 0);  // ends in any order
    EXPECT_EQ(doc.selectedText(), "é!");
}

}  // namespace
