// The two layout data files against the properties they must have, byte by
// byte, and against the generator kept beside them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using namespace lexaro;

namespace {

constexpr std::size_t kSize = 6012;
constexpr std::size_t kRecord = 20;
constexpr std::size_t kRecords = 8;
// Of the 48 bytes in eight triples of three 16-bit values, 44 differ: records 1 to 4 differ in all
// six bytes (24 in total), records 5 to 8 in five each (20), because 1024 (0x0400) and 1102
// (0x044E) share their high byte.
constexpr std::size_t kDiffering = 44;
constexpr std::size_t kDiffersBelow = 250;
const unsigned char kHeader[20] = {0x48, 0x00, 0x00, 0x00, 0x55, 0x01, 0x00, 0x00, 0x30, 0x00,
                                   0x00, 0x00, 0x02, 0x01, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x00};

struct Triple {
    int a, b, c;
    friend bool operator==(const Triple&, const Triple&) = default;
};

struct Layout {
    const char* file;
    Triple first;   // in records 1 to 4
    Triple second;  // in records 5 to 8
};

const Layout kLayouts[] = {
    {"WordLayoutToolbars.bin", {-5, 0, -3}, {-6, 1024, -3}},
    {"WordLayoutWordMail.bin", {24, 733, 50}, {24, 1102, 50}},
};

std::string layoutFile(const char* name) {
    return test::readFile(fs::path(LAYOUT_DIR) / name);
}

// Reads a signed little-endian value: bytes FB FF give 0xFFFB, which is -5. Going through unsigned
// char keeps a byte of 0x80 or more from being sign-extended into the other half. The caller must
// keep `at + 1` inside the data.
int le16(const std::string& data, std::size_t at) {
    auto lo = static_cast<unsigned char>(data[at]);
    auto hi = static_cast<unsigned char>(data[at + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

Triple tripleAt(const std::string& data, std::size_t at) {
    return {le16(data, at), le16(data, at + 2), le16(data, at + 4)};
}

}  // namespace

TEST(WordLayouts, DataFilesHaveTheStatedShape) {
    const std::string toolbars = layoutFile(kLayouts[0].file);
    const std::string wordMail = layoutFile(kLayouts[1].file);
    // Both sizes are fatal checks because the comparison below indexes each string up to kSize.
    ASSERT_EQ(toolbars.size(), kSize);
    ASSERT_EQ(wordMail.size(), kSize);
    for (const auto* data : {&toolbars, &wordMail})
        EXPECT_EQ(data->substr(0, sizeof kHeader),
                  std::string(reinterpret_cast<const char*>(kHeader), sizeof kHeader));

    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < kSize; ++i)
        if (toolbars[i] != wordMail[i])
            differing.push_back(i);
    // Must stop the test on failure: back() and front() below need a non-empty list.
    ASSERT_EQ(differing.size(), kDiffering);
    EXPECT_LT(differing.back(), kDiffersBelow);

    // The first differing byte starts the first triple; the other seven follow
    // one record apart, and every differing byte lies inside one of them.
    const std::size_t firstTriple = differing.front();
    EXPECT_GE(firstTriple, sizeof kHeader);
    // Positions were collected in ascending order, so the subtraction cannot wrap below zero. A
    // byte 25 past the first triple is record 1, offset 5, and passes; one 26 past has offset 6
    // and fails.
    for (std::size_t pos : differing) {
        const std::size_t record = (pos - firstTriple) / kRecord;
        EXPECT_LT(record, kRecords) << "byte " << pos;
        EXPECT_LT((pos - firstTriple) % kRecord, 6u)
            << "byte " << pos << " outside the three values";
    }
    // The differing positions only show where the files disagree; this checks the values
    // themselves, including the high bytes both files share.
    for (const Layout& layout : kLayouts) {
        const std::string data = layoutFile(layout.file);
        for (std::size_t r = 0; r < kRecords; ++r) {
            const Triple expected = r < kRecords / 2 ? layout.first : layout.second;
            const Triple got = tripleAt(data, firstTriple + r * kRecord);
            EXPECT_TRUE(got == expected) << layout.file << " record " << r + 1 << ": " << got.a
                                         << ", " << got.b << ", " << got.c;
        }
    }
}

TEST(WordLayouts, GeneratorReproducesTheCommittedFiles) {
#ifndef LAYOUT_PYTHON
    GTEST_SKIP() << "no Python 3 interpreter was found at configure time";
#else
    test::TempDir out;
    auto r = test::runProcess({LAYOUT_PYTHON, LAYOUT_GENERATOR, out.path().string()});
    // Without a successful run there may be no output files to compare.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Comparing inside EXPECT_TRUE makes a mismatch report the file name instead of dumping both
    // binary contents.
    for (const Layout& layout : kLayouts)
        EXPECT_TRUE(test::readFile(out / layout.file) == layoutFile(layout.file)) << layout.file;
#endif
}
