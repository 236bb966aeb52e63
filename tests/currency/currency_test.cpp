// The conversion table without a window: amounts read with a locale's decimal
// separator, the four-decimal format, the lines through the euro, the up-down
// steps, and rate texts read the same under any locale.

#include "currency/currency.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <string>
#include <vector>

#include "currency/rates.h"

namespace lexaro {
namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// The 2005 rates of the test documents, in table order.
RateTable rates2005() {
    // 28 rates, each in units per euro. The euro is currency 0 and has no entry, so currency n
    // uses element n - 1: USD is currency 1 and takes element 0, 1.2773.
    return {1.2773, 136.01,  7.4429, 0.68955, 9.0833, 1.5508, 80.59,   8.3545, 1.9559, 0.5842,
            29.974, 15.6466, 244.15, 3.4528,  0.6961, 0.4318, 3.9715,  36585,  239.73, 38.325,
            1.7049, 1.6541,  1.5835, 9.9623,  1.7918, 2.0933, 1396.66, 7.6875};
}

// ---- ParseRate --------------------------------------------------------------

struct RateRow {
    const char* text;
    double value;
    const char* error;  // nullptr: no error
};

// GoogleTest finds this overload through the namespace of RateRow and uses it to print the row
// when a test fails.
void PrintTo(const RateRow& r, std::ostream* os) {
    *os << "'" << r.text << "'";
}

class ParseRateTest : public ::testing::TestWithParam<RateRow> {};

// The messages show how the text is split: at the first full stop, with each part then read as an
// integer. So 1.2.3 is reported as '2.3', the part that couldn't be read, and not in full.
TEST_P(ParseRateTest, ReadsOrNamesTheOffendingText) {
    const RateRow& row = GetParam();
    if (!row.error) {
        EXPECT_DOUBLE_EQ(ParseRate(row.text), row.value);
        return;
    }
    try {
        ParseRate(row.text);
        ADD_FAILURE() << "no error for '" << row.text << "'";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), row.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseRateTest,
    ::testing::Values(RateRow{"1.2773", 1.2773, nullptr}, RateRow{"136.01", 136.01, nullptr},
                      RateRow{"7", 7.0, nullptr}, RateRow{"0.0061", 0.0061, nullptr},
                      RateRow{"36585", 36585.0, nullptr}, RateRow{"1396.66", 1396.66, nullptr},
                      RateRow{"0.85165", 0.85165, nullptr}, RateRow{"+2.5", 2.5, nullptr},
                      RateRow{"-1.5", -1.5, nullptr}, RateRow{"-0.25", -0.25, nullptr},
                      RateRow{"2147483647", 2147483647.0, nullptr},
                      RateRow{"-2147483648", -2147483648.0, nullptr},
                      RateRow{"1.000000001", 1.000000001, nullptr},
                      RateRow{"", 0, "'' is not a valid integer value"},
                      RateRow{"abc", 0, "'abc' is not a valid integer value"},
                      RateRow{"1.2.3", 0, "'2.3' is not a valid integer value"},
                      RateRow{"2147483648", 0, "'2147483648' is not a valid integer value"},
                      RateRow{"-2147483649", 0, "'-2147483649' is not a valid integer value"},
                      RateRow{"1.12345678901", 0, "'12345678901' is not a valid integer value"},
                      RateRow{".5", 0, "'' is not a valid integer value"},
                      RateRow{"5.", 0, "'' is not a valid integer value"},
                      RateRow{"1,5", 0, "'1,5' is not a valid integer value"},
                      RateRow{" 1.5", 0, "' 1' is not a valid integer value"},
                      RateRow{"1.5 ", 0, "'5 ' is not a valid integer value"},
                      RateRow{"1.-5", 0, "'-5' is not a valid integer value"},
                      RateRow{"0x10", 0, "'0x10' is not a valid integer value"},
                      RateRow{"-", 0, "'-' is not a valid integer value"}));

TEST(ParseRateLocale, FullStopUnderACommaLocale) {
    // The comma locale as far as this machine has one: Qt's default always,
    // the C library's when it is installed.
    const QLocale before;
    QLocale::setDefault(kGerman);
    // A null argument only asks for the current name. It is copied because a later setlocale call
    // may overwrite the buffer behind the returned pointer.
    const std::string oldC = std::setlocale(LC_NUMERIC, nullptr);
    // If this locale isn't installed, the call returns null and changes nothing, and the checks
    // below then cover Qt's default alone.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(ParseRate("1.2773"), 1.2773);
    EXPECT_DOUBLE_EQ(ParseRate("7"), 7.0);
    EXPECT_THROW(ParseRate("1,2773"), ConversionError);
    // Both settings hold for the whole process, so leaving them in place would affect tests that
    // run after this one.
    std::setlocale(LC_NUMERIC, oldC.c_str());
    QLocale::setDefault(before);
}

// ---- ParseAmount -------------------------------------------------------------

struct AmountRow {
    QLocale locale;
    const char* text;
    long double value;
    bool valid;
};

void PrintTo(const AmountRow& r, std::ostream* os) {
    *os << r.locale.name().toStdString() << " '" << r.text << "'";
}

class ParseAmountTest : public ::testing::TestWithParam<AmountRow> {};

TEST_P(ParseAmountTest, ReadsWithTheLocaleSeparator) {
    const AmountRow& row = GetParam();
    if (row.valid) {
        // Compared exactly and in long double: 0.015 has no exact binary form, so where long
        // double is wider than double, a value rounded through double would not match.
        EXPECT_EQ(ParseAmount(row.text, row.locale), row.value) << row.text;
        return;
    }
    try {
        ParseAmount(row.text, row.locale);
        ADD_FAILURE() << "accepted '" << row.text << "'";
    } catch (const ConversionError& e) {
        // The message repeats the text as typed, so for a single blank it shows the blank and not
        // an empty pair of quotes.
        EXPECT_EQ(std::string(e.what()),
                  "'" + std::string(row.text) + "' is not a valid floating point value");
    }
}

// Blanks around the number, .5 and 5. are accepted here, though ParseRate refuses them. Group
// separators are refused, so 1,000 is an error and not a thousand. 1e99999 fails because it is too
// large, and inf and nan don't count as numbers.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseAmountTest,
    ::testing::Values(
        AmountRow{kEnglish, "1", 1, true}, AmountRow{kEnglish, "2.5", 2.5L, true},
        AmountRow{kEnglish, " 3 ", 3, true}, AmountRow{kEnglish, "-1", -1, true},
        AmountRow{kEnglish, "+4", 4, true}, AmountRow{kEnglish, ".5", 0.5L, true},
        AmountRow{kEnglish, "5.", 5, true}, AmountRow{kEnglish, "1e3", 1000, true},
        AmountRow{kEnglish, "1.5E-2", 0.015L, true}, AmountRow{kEnglish, "40000", 40000, true},
        AmountRow{kGerman, "2,5", 2.5L, true}, AmountRow{kGerman, "-0,125", -0.125L, true},
        AmountRow{kEnglish, "", 0, false}, AmountRow{kEnglish, " ", 0, false},
        AmountRow{kEnglish, "abc", 0, false}, AmountRow{kEnglish, "2,5", 0, false},
        AmountRow{kEnglish, "1,000", 0, false}, AmountRow{kEnglish, "1.2.3", 0, false},
        AmountRow{kEnglish, "--1", 0, false}, AmountRow{kEnglish, "-", 0, false},
        AmountRow{kEnglish, ".", 0, false}, AmountRow{kEnglish, "1e", 0, false},
        AmountRow{kEnglish, "e5", 0, false}, AmountRow{kEnglish, "1e99999", 0, false},
        AmountRow{kEnglish, "inf", 0, false}, AmountRow{kEnglish, "nan", 0, false},
        AmountRow{kEnglish, "0x10", 0, false}, AmountRow{kGerman, "2.5", 0, false},
        AmountRow{kGerman, "1.000,5", 0, false}));

// ---- FormatAmount ------------------------------------------------------------

struct FormatRow {
    QLocale locale;
    long double value;
    const char* text;
};

void PrintTo(const FormatRow& r, std::ostream* os) {
    *os << r.locale.name().toStdString() << " " << static_cast<double>(r.value) << " -> " << r.text;
}

class FormatAmountTest : public ::testing::TestWithParam<FormatRow> {};

// A tie goes to the larger magnitude: 0.03125 is exactly 312.5 ten-thousandths and gives 0.0313,
// its negative -0.0313.
TEST_P(FormatAmountTest, FourDecimalsHalvesAwayFromZero) {
    const FormatRow& row = GetParam();
    EXPECT_EQ(FormatAmount(row.value, row.locale), row.text);
}

// A value that rounds to zero loses its minus sign: -0.00004 gives 0.0000. Grouping has to follow
// rounding, as 999.99995 carries into 1,000.0000 and gains a separator. 1e20 is beyond a 64-bit
// integer, so the whole part can't be held in one. The French row groups with a narrow no-break
// space, U+202F.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormatAmountTest,
    ::testing::Values(
        FormatRow{kEnglish, 1396.66L, "1,396.6600"}, FormatRow{kEnglish, 0, "0.0000"},
        FormatRow{kEnglish, 1, "1.0000"}, FormatRow{kEnglish, -1, "-1.0000"},
        // Exact binary halves: half-even rounding would give ...2 here.
        FormatRow{kEnglish, 0.03125L, "0.0313"}, FormatRow{kEnglish, -0.03125L, "-0.0313"},
        FormatRow{kEnglish, 0.15625L, "0.1563"}, FormatRow{kEnglish, 0.09375L, "0.0938"},
        FormatRow{kEnglish, 0.00005L, "0.0001"}, FormatRow{kEnglish, -0.00005L, "-0.0001"},
        FormatRow{kEnglish, 0.00004L, "0.0000"}, FormatRow{kEnglish, -0.00004L, "0.0000"},
        FormatRow{kEnglish, 999.99995L, "1,000.0000"},
        FormatRow{kEnglish, 1234567.5L, "1,234,567.5000"},
        FormatRow{kEnglish, -1234567.5L, "-1,234,567.5000"},
        FormatRow{kEnglish, 1e20L, "100,000,000,000,000,000,000.0000"},
        FormatRow{kEnglish, 999, "999.0000"}, FormatRow{kGerman, 1234.5L, "1.234,5000"},
        FormatRow{kGerman, -0.03125L, "-0,0313"},
        FormatRow{QLocale(QLocale::French, QLocale::France), 1234567.5L,
                  "1\u202F234\u202F567,5000"}));

// ---- ConvertCurrencies ------------------------------------------------------

TEST(ConvertCurrencies, EuroOneListsEveryRate) {
    const RateTable rates = rates2005();
    // Currency 0 with amount 1 makes each converted value equal to its rate, so the lines can be
    // checked against the table directly.
    const auto lines = ConvertCurrencies("1", 0, rates, kEnglish);
    ASSERT_EQ(lines.size(), 29u);
    EXPECT_EQ(lines[0], "1.0000 EUR");
    EXPECT_EQ(lines[1], "1.2773 USD");
    EXPECT_EQ(lines[18], "36,585.0000 ROL");
    EXPECT_EQ(lines[27], "1,396.6600 KRW");
    for (int i = 0; i < 29; ++i) {
        const std::string code(CurrencyCode(i));
        EXPECT_EQ(lines[i].substr(lines[i].size() - 4), " " + code);
        if (i > 0) {
            EXPECT_EQ(lines[i], FormatAmount(rates[i - 1], kEnglish) + " " + code);
        }
    }
}

// The amount is divided by its own rate to get euros, then multiplied by the target's rate. 100
// USD / 1.2773 is 78.2901 EUR, and times 136.01 gives 10,648.2424 JPY. Multiplying the rounded
// 78.2901 would give 10,648.2365, so the euro value must stay unrounded between the steps. Index
// -1 is treated as the euro.
TEST(ConvertCurrencies, ThroughTheEuro) {
    const RateTable rates = rates2005();
    struct Row {
        const char* amount;
        int index;
        std::vector<std::pair<int, const char*>> lines;
    };
    const std::vector<Row> rows = {
        {"100", 1, {{0, "78.2901 EUR"}, {1, "100.0000 USD"}, {2, "10,648.2424 JPY"}}},
        {"-1", 0, {{0, "-1.0000 EUR"}, {1, "-1.2773 USD"}, {27, "-1,396.6600 KRW"}}},
        {"1396.66", 27, {{0, "1.0000 EUR"}, {27, "1,396.6600 KRW"}, {1, "1.2773 USD"}}},
        {"40000", 0, {{0, "40,000.0000 EUR"}, {1, "51,092.0000 USD"}}},
        {"1", -1, {{0, "1.0000 EUR"}, {1, "1.2773 USD"}}},
    };
    for (const Row& row : rows) {
        const auto lines = ConvertCurrencies(row.amount, row.index, rates, kEnglish);
        for (const auto& [at, text] : row.lines)
            EXPECT_EQ(lines.at(at), text) << row.amount << " at " << row.index;
    }
}

TEST(ConvertCurrencies, CommaLocaleReadsAndWritesCommas) {
    const auto lines = ConvertCurrencies("2,5", 0, rates2005(), kGerman);
    EXPECT_EQ(lines[0], "2,5000 EUR");
    EXPECT_EQ(lines[1], "3,1933 USD");  // 3.19325000000000025...
    EXPECT_EQ(lines[18], "91.462,5000 ROL");
    EXPECT_EQ(lines[27], "3.491,6500 KRW");
    // The full stop is the German group separator, and the amount is refused rather than read as
    // 25.
    EXPECT_THROW(ConvertCurrencies("2.5", 0, rates2005(), kGerman), ConversionError);
}

// Element 9 belongs to currency 10. As a target, a zero rate just prints zero; as the source it
// would mean dividing by zero, so it is an error with its own text.
TEST(ConvertCurrencies, ZeroRates) {
    RateTable rates = rates2005();
    rates[9] = 0;  // CYP, missing from a newer document
    const auto lines = ConvertCurrencies("10", 1, rates, kEnglish);
    EXPECT_EQ(lines[10], "0.0000 CYP");
    try {
        ConvertCurrencies("10", 10, rates, kEnglish);
        ADD_FAILURE() << "converted from a currency without a rate";
    } catch (const ConversionError&) {
        // This handler stands ahead of the general one so that an error of the wrong type can't
        // pass as the expected one.
        ADD_FAILURE() << "a missing rate is not an invalid amount";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "There is no rate for Cyprus pound (CYP) yet. Please update currency rates.");
    }
    // Empty braces leave the rates at zero. The euro as source still works, as it needs no rate of
    // its own.
    const RateTable none{};
    EXPECT_THROW(ConvertCurrencies("1", 1, none, kEnglish), std::runtime_error);
    EXPECT_EQ(ConvertCurrencies("1", 0, none, kEnglish)[1], "0.0000 USD");
}

TEST(ConvertCurrencies, InvalidAmountNamesTheText) {
    try {
        ConvertCurrencies("12a", 0, rates2005(), kEnglish);
        ADD_FAILURE();
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), "'12a' is not a valid floating point value");
    }
}

// ---- UpDownStep ------------------------------------------------------------

struct StepRow {
    const char* text;
    // The value to step from when text isn't a whole number.
    int last;
    int delta;
    int expected;
};

void PrintTo(const StepRow& r, std::ostream* os) {
    *os << "'" << r.text << "' from " << r.last << " by " << r.delta;
}

class UpDownStepTest : public ::testing::TestWithParam<StepRow> {};

TEST_P(UpDownStepTest, StepsWithinTheRange) {
    const StepRow& r = GetParam();
    EXPECT_EQ(UpDownStep(r.text, r.last, r.delta), r.expected) << "'" << r.text << "'";
}

// A whole number is first brought into -32000 to 32000, then stepped, and the result is held in
// that range again: 40000 stepped down gives 32000 - 1 = 31999. Other text falls back to last, so
// 2,5 with last 7 gives 8. -99999999999 is too big for 32 bits yet still counts as a number: it
// gives -31999, not the 6 that last 5 would give.
INSTANTIATE_TEST_SUITE_P(
    Rows, UpDownStepTest,
    ::testing::Values(StepRow{"1", 1, +1, 2}, StepRow{"1", 1, -1, 0},
                      StepRow{"31999", 1, +1, 32000}, StepRow{"32000", 1, +1, 32000},
                      StepRow{"-32000", 1, -1, -32000}, StepRow{"-31999", 1, -1, -32000},
                      StepRow{"40000", 1, +1, 32000}, StepRow{"40000", 1, -1, 31999},
                      StepRow{"-99999999999", 5, +1, -31999}, StepRow{"2,5", 7, +1, 8},
                      StepRow{"", 3, -1, 2}, StepRow{"abc", -4, +1, -3}, StepRow{" 12 ", 0, +1, 13},
                      StepRow{"+12", 0, -1, 11}));

}  // namespace
}  // namespace lexaro
