/*
 * Checks the conversion between GUIDs and their text form in both directions. A table of texts
 * runs through one test, which compares acceptance and, for accepted texts, the value and the text
 * written back. The valid rows all spell the same GUID, so one expected value serves them.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

using namespace lexaro::com;

namespace {

struct ParseCase {
    const char* text;
    bool valid;
};

// GoogleTest finds this overload by argument type and prints the text itself in failure messages.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class GuidParse : public testing::TestWithParam<ParseCase> {};

TEST_P(GuidParse, AcceptsOnlyTheRegistryLayout) {
    const ParseCase& c = GetParam();
    const auto g = ParseGuid(c.text);
    EXPECT_EQ(g.has_value(), c.valid) << c.text;
    if (g) {
        // Whatever the case or braces of the input, the output is the registry form.
        const GUID expected = GuidLiteral("{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");
        EXPECT_EQ(FormatGuid(*g), "{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");
        EXPECT_TRUE(*g == expected);
    }
}

// Several bad rows target shortcuts in parsing. The row with its first dash moved to the end still
// has 38 characters, so a length check would pass it. The rows with a plus sign or a blank would
// get past number parsing in the style of strtoul.
INSTANTIATE_TEST_SUITE_P(
    Rows, GuidParse,
    testing::Values(ParseCase{"{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}", true},
                    ParseCase{"{b65ad801-abaf-11d0-bb8b-00a0c90f2744}", true},
                    ParseCase{"B65AD801-ABAF-11D0-BB8B-00A0C90F2744", true}, ParseCase{"", false},
                    ParseCase{"{}", false}, ParseCase{"{", false},
                    ParseCase{"{B65AD801-ABAF-11D0-BB8B-00A0C90F2744", false},
                    ParseCase{"B65AD801-ABAF-11D0-BB8B-00A0C90F2744}", false},
                    ParseCase{" {B65AD801-ABAF-11D0-BB8B-00A0C90F2744}", false},
                    ParseCase{"{B65AD801-ABAF-11D0-BB8B-00A0C90F274}", false},
                    ParseCase{"{B65AD801-ABAF-11D0-BB8B-00A0C90F27444}", false},
                    ParseCase{"{B65AD801ABAF-11D0-BB8B-00A0C90F2744-}", false},
                    ParseCase{"{B65AD80G-ABAF-11D0-BB8B-00A0C90F2744}", false},
                    ParseCase{"{+65AD801-ABAF-11D0-BB8B-00A0C90F2744}", false},
                    ParseCase{"{B65AD801-ABAF-11D0-BB8B-00A0C90F 744}", false}));

TEST(Guid, FormatKeepsEveryByteInPlace) {
    // The bytes all differ, so a swapped pair would show. The leading zero of the first field must
    // be kept, and 0xF8 has its top bit set, which would print wrongly if sign-extended.
    const GUID g =
        MakeGuid(0x01234567, 0x89AB, 0xCDEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8);
    EXPECT_EQ(FormatGuid(g), "{01234567-89AB-CDEF-0102-0304050607F8}");
    EXPECT_TRUE(*ParseGuid(FormatGuid(g)) == g);
    EXPECT_EQ(FormatGuid(kNullGuid), "{00000000-0000-0000-0000-000000000000}");
}

}  // namespace
