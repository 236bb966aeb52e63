/*
 * Checks how Variant converts its content to integer, boolean and text, how it counts the object
 * it holds, and how a by-reference variant writes back to its target. The conversions run from a
 * table whose rows give three expected outcomes for one value. The other two tests build their own
 * variants and follow them through copies, moves and assignments.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <optional>

using namespace lexaro::com;

namespace {

struct ConversionCase {
    const char* label;
    Variant value;
    std::optional<std::int32_t> asInt;  // nullopt: type mismatch
    std::optional<bool> asBool;
    std::optional<std::string> asString;
};

// GoogleTest finds this through the argument's namespace and prints the label in place of the
// struct's raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.label;
}

class VariantConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(VariantConversion, FollowsAutomationRules) {
    const ConversionCase& c = GetParam();
    // Turns a ComError into its code, so that a type mismatch is told apart from other errors. A
    // call that does not throw gives S_OK and fails the comparison.
    auto code = [](auto fn) -> HRESULT {
        try {
            fn();
            return S_OK;
        } catch (const ComError& e) {
            return e.code();
        }
    };
    if (c.asInt)
        EXPECT_EQ(c.value.toInt32(), *c.asInt);
    else
        EXPECT_EQ(code([&] { c.value.toInt32(); }), DISP_E_TYPEMISMATCH);
    if (c.asBool)
        EXPECT_EQ(c.value.toBool(), *c.asBool);
    else
        EXPECT_EQ(code([&] { c.value.toBool(); }), DISP_E_TYPEMISMATCH);
    if (c.asString)
        EXPECT_EQ(c.value.toString(), *c.asString);
    else
        EXPECT_EQ(code([&] { c.value.toString(); }), DISP_E_TYPEMISMATCH);
}

// Some rows differ in ways that are easy to miss: an empty variant converts to 0, false and "",
// while empty text is refused as a number or boolean. True becomes -1, and "TRUE" is a boolean but
// no integer. 2147483648 is one past the 32-bit maximum.
INSTANTIATE_TEST_SUITE_P(
    Rows, VariantConversion,
    testing::Values(
        ConversionCase{"empty", Variant(), 0, false, ""},
        ConversionCase{"int", Variant(42), 42, true, "42"},
        ConversionCase{"zero", Variant(0), 0, false, "0"},
        ConversionCase{"negative", Variant(-7), -7, true, "-7"},
        ConversionCase{"true", Variant(true), -1, true, "True"},
        ConversionCase{"false", Variant(false), 0, false, "False"},
        ConversionCase{"numeric text", Variant(" 12 "), 12, true, " 12 "},
        ConversionCase{"signed text", Variant("+5"), 5, true, "+5"},
        ConversionCase{"largest", Variant("2147483647"), 2147483647, true, "2147483647"},
        ConversionCase{"overflow", Variant("2147483648"), std::nullopt, std::nullopt, "2147483648"},
        ConversionCase{"boolean text", Variant("TRUE"), std::nullopt, true, "TRUE"},
        ConversionCase{"word", Variant("Lexaro"), std::nullopt, std::nullopt, "Lexaro"},
        ConversionCase{"trailing junk", Variant("12abc"), std::nullopt, std::nullopt, "12abc"},
        ConversionCase{"empty text", Variant(""), std::nullopt, std::nullopt, ""},
        ConversionCase{"missing", Variant::missing(), std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) {
        // GoogleTest does not accept spaces in test names, so "numeric text" becomes
        // "numeric_text". Labels must stay unique after this.
        std::string n = info.param.label;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

// Counts references without any runtime machinery in the way.
struct Counted final : IUnknown {
    // The 1 stands for the test's own reference. Release never deletes, since the object lives on
    // the stack.
    int refs = 1;
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++refs); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--refs); }
};

TEST(Variant, ObjectsAreCountedByEveryCopy) {
    Counted object;
    {
        Variant a(static_cast<IUnknown*>(&object));
        EXPECT_EQ(object.refs, 2);
        Variant b = a;
        EXPECT_EQ(object.refs, 3);
        Variant c = std::move(b);
        EXPECT_EQ(object.refs, 3);
        EXPECT_EQ(c.toObject(), &object);
        // Replacing the content drops a's reference; c still holds one, which leaves 2 with the
        // test's own.
        a = Variant(5);
        EXPECT_EQ(object.refs, 2);
    }
    EXPECT_EQ(object.refs, 1);
}

TEST(Variant, ByReferenceWritesThroughToTheCaller) {
    Variant flag(false);
    Variant ref = Variant::byRef(&flag);
    EXPECT_FALSE(ref.toBool());
    ref.assign(Variant(true));
    EXPECT_TRUE(flag.toBool());
    // A reference to a reference still reaches the caller's variant.
    Variant again = Variant::byRef(&ref);
    // The value passes through ref into flag, and ref remains a reference.
    again.assign(Variant(7));
    EXPECT_EQ(flag.toInt32(), 7);
    EXPECT_EQ(again.toString(), "7");
}

}  // namespace
