/*
 * Checks the conversion between UTF-8 bytes and QString in both directions from one table of
 * texts, including bytes that do not survive the round trip.
 */
#include "core/qtstring.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace lexaro;

namespace {

// Cut to its first five bytes, this is followed by a space, so reading on to a NUL would give the
// whole sentence.
constexpr std::string_view kSentence = "first second";

struct BridgeRow {
    const char* name;
    std::string_view bytes;
    QString text;
    // Differs from bytes only for the ill-formed row: FF is read as U+FFFD, which is written as EF
    // BF BD.
    std::string back;  // ToUtf8 of text
};

// Shows the row's name in reports instead of its raw bytes.
void PrintTo(const BridgeRow& row, std::ostream* os) {
    *os << row.name;
}

class QtStringBridge : public ::testing::TestWithParam<BridgeRow> {};

}  // namespace

TEST_P(QtStringBridge, ReadsEveryByteOfTheViewAndWritesUtf8Back) {
    const BridgeRow& row = GetParam();
    EXPECT_EQ(ToQString(row.bytes), row.text);
    EXPECT_EQ(ToUtf8(row.text), row.back);
}

// A view into the middle of a text has no NUL after it: only its own bytes count.
INSTANTIATE_TEST_SUITE_P(
    Texts, QtStringBridge,
    ::testing::Values(
        BridgeRow{"empty", "", QString(), ""},
        BridgeRow{"ascii", "Ready...", QStringLiteral("Ready..."), "Ready..."},
        BridgeRow{"accents", "Pr\xC3\xAAt \xE2\x80\xA6", QString::fromUtf16(u"Pr\u00EAt \u2026"),
                  "Pr\xC3\xAAt \xE2\x80\xA6"},
        BridgeRow{"outside the basic plane", "\xF0\x9F\x87\xAB", QString::fromUtf16(u"\U0001F1EB"),
                  "\xF0\x9F\x87\xAB"},
        BridgeRow{"part of a longer text", kSentence.substr(0, 5), QStringLiteral("first"),
                  "first"},
        BridgeRow{"inner NUL", std::string_view("a\0b", 3),
                  QString(QStringLiteral("a")) + QChar(u'\0') + QChar(u'b'),
                  std::string("a\0b", 3)},
        BridgeRow{"ill-formed byte", "x\xFFy", QString::fromUtf16(u"x\uFFFDy"), "x\xEF\xBF\xBDy"}));
