/*
 * Converts an amount typed in one currency into all the listed ones. ConvertCurrencies reads the
 * text with ParseAmount, divides by the input currency's rate to get euros, then multiplies by
 * each rate and prints the results with FormatAmount. Rates are units per euro, and the euro has
 * no entry in the table, so list index i goes with rate i - 1 throughout. UpDownStep is separate
 * and works on whole numbers only.
 */
#include "currency/currency.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace lexaro {

namespace {

// Compares the three letters inside the closing parenthesis: "US dollar (USD)" has 15 characters,
// so the code starts at 11. The list is one ahead of the rate codes because the euro comes first.
// A reordering of either table stops the build.
constexpr bool sameCodes() {
    for (int i = 0; i < kRateCount; ++i) {
        const std::string_view text = CurrencyListTexts[i + 1];
        if (text.substr(text.size() - 4, 3) != RateCodes[i])
            return false;
    }
    return CurrencyListTexts[0].substr(CurrencyListTexts[0].size() - 4, 3) == "EUR";
}
static_assert(sameCodes(), "list texts and rate codes must be in the same order");

[[noreturn]] void notAFloat(std::string_view text) {
    throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Group sizes as the locale writes a long number: {primary, secondary}, or
// {0, 0} when it does not group. Read from the locale's own output so locales
// that group by other counts than three keep their habit.
std::pair<int, int> groupSizes(const QLocale& locale) {
    const QString sep = locale.groupSeparator();
    if (sep.isEmpty())
        return {0, 0};
    // Thirteen digits are enough to show the repeating group as well as the last one. A locale
    // that writes 12,34,56,78,90,123 yields {3, 2}; one that writes 1,234,567,890,123 yields {3,
    // 3}.
    const QStringList parts = locale.toString(qlonglong{1234567890123}).split(sep);
    if (parts.size() < 2)
        return {0, 0};
    const int primary = static_cast<int>(parts.back().size());
    // With only two parts, the one before the last is the leading group, which may be incomplete,
    // so its length says nothing about the habit.
    const int secondary =
        parts.size() > 2 ? static_cast<int>(parts[parts.size() - 2].size()) : primary;
    // The secondary size must stay above zero: grouped steps by it, and a step of zero would never
    // reach the start of the digits.
    return {primary, secondary > 0 ? secondary : primary};
}

std::string grouped(const std::string& digits, const QLocale& locale) {
    const auto [primary, secondary] = groupSizes(locale);
    if (primary <= 0)
        return digits;
    const std::string sep = locale.groupSeparator().toStdString();
    std::string out;
    // Walk from the right: first group `primary`, the rest `secondary`.
    std::vector<std::string> groups;
    // Expects bare digits; FormatAmount puts the sign in front afterwards. With sizes {3, 2},
    // "1234567" is cut into 567, 34 and 12 and joined in reverse as 12,34,567.
    std::size_t end = digits.size();
    int size = primary;
    while (end > 0) {
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(size), end);
        groups.push_back(digits.substr(end - take, take));
        end -= take;
        size = secondary;
    }
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        if (!out.empty())
            out += sep;
        out += *it;
    }
    return out;
}

}  // namespace

std::string_view CurrencyCode(int index) {
    if (index == 0)
        return "EUR";
    if (index < 0 || index > kRateCount)
        throw std::out_of_range("currency index " + std::to_string(index));
    return RateCodes[static_cast<std::size_t>(index - 1)];
}

// Checks the syntax by hand while copying the number into a locale-free form, then leaves the
// arithmetic to from_chars. With a decimal comma, " +1,5e3" is copied as "1.5e3" and gives 1500.
long double ParseAmount(std::string_view text, const QLocale& locale) {
    const std::string sep = locale.decimalPoint().toStdString();
    std::size_t i = 0;
    const auto blank = [&](std::size_t at) {
        return at < text.size() && (text[at] == ' ' || text[at] == '\t');
    };
    while (blank(i)) ++i;
    std::string plain;  // the number in the form from_chars reads: '.' and no '+'
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            plain += '-';
        ++i;
    }
    // Counts digits on both sides of the separator, so ",5" and "5," pass with a decimal comma
    // while a lone "," does not.
    int mantissaDigits = 0;
    while (i < text.size() && isDigit(text[i])) plain += text[i++], ++mantissaDigits;
    if (!sep.empty() && text.substr(i, sep.size()) == sep) {
        plain += '.';
        i += sep.size();
        while (i < text.size() && isDigit(text[i])) plain += text[i++], ++mantissaDigits;
    }
    if (mantissaDigits == 0)
        notAFloat(text);
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        // Here a plus may be copied: from_chars refuses it in front of the number but accepts it
        // in the exponent.
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            plain += text[i++];
        int exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) plain += text[i++], ++exponentDigits;
        if (exponentDigits == 0)
            notAFloat(text);
    }
    while (blank(i)) ++i;
    // Whatever is left over makes the whole text invalid, group separators included: with a
    // decimal point, "1,234.5" stops at the comma.
    if (i != text.size())
        notAFloat(text);

    // A long double may hold more than a double, so 1e400 can be read without error and is refused
    // only by the DBL_MAX test.
    long double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // The amount is kept as a double on its way through the euro.
    if (ec != std::errc() || end != plain.data() + plain.size() || !(std::fabs(value) <= DBL_MAX))
        notAFloat(text);
    return value;
}

std::string FormatAmount(long double value, const QLocale& locale) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    // roundl takes halves away from zero.
    long double units = std::round(value * 10000.0L);
    // Tested after rounding, so -0.00001 has become zero by now and prints without a minus sign.
    const bool negative = units < 0;
    units = std::fabs(units);
    char buffer[LDBL_MAX_10_EXP + 8];  // every digit of the largest long double
    const int n = std::snprintf(buffer, sizeof buffer, "%.0Lf", units);
    std::string digits(
        buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
    // Ensures one digit before the four decimals. 0.03125 gives 312.5 units, rounded to 313,
    // padded to "00313" and split into "0" and "0313".
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), '0');
    const std::string whole = digits.substr(0, digits.size() - 4);
    const std::string fraction = digits.substr(digits.size() - 4);
    std::string out = negative && units != 0 ? "-" : "";
    out += grouped(whole, locale);
    out += locale.decimalPoint().toStdString();
    out += fraction;
    return out;
}

std::vector<std::string> ConvertCurrencies(std::string_view amountText, int inputIndex,
                                           const RateTable& rates, const QLocale& locale) {
    const long double amount = ParseAmount(amountText, locale);
    double euros = static_cast<double>(amount);
    // Any index outside the rate table, the euro's 0 included, leaves the amount as euros.
    if (inputIndex >= 1 && inputIndex <= kRateCount) {
        const double rate = rates[static_cast<std::size_t>(inputIndex - 1)];
        if (rate == 0)
            throw std::runtime_error("There is no rate for " +
                                     std::string(CurrencyListTexts[inputIndex]) +
                                     " yet. Please update currency rates.");
        // At a rate of 1.25, an amount of 100 becomes 80 euros; a currency with rate 160 then
        // shows 12800.0000.
        euros = static_cast<double>(amount * (1.0L / static_cast<long double>(rate)));
        // A rate below 1 enlarges the amount: 1e308 at 0.5 would be 2e308, beyond a double.
        if (!std::isfinite(euros))
            throw std::runtime_error("'" + std::string(amountText) + "' is too large to convert");
    }
    std::vector<std::string> lines;
    lines.reserve(kCurrencyCount);
    lines.push_back(FormatAmount(euros, locale) + " EUR");
    for (int i = 0; i < kRateCount; ++i) {
        // A currency still without a rate does not stop the table; its line shows zero.
        const long double value =
            static_cast<long double>(euros) * static_cast<long double>(rates[i]);
        lines.push_back(FormatAmount(value, locale) + " " + std::string(RateCodes[i]));
    }
    return lines;
}

int UpDownStep(std::string_view buddyText, int lastPosition, int delta, int min, int max) {
    long long position = lastPosition;
    std::string_view t = buddyText;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    // from_chars accepts a minus but no plus, so the plus is dropped first.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    long long typed = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), typed);
    // Only a text read to its end counts: "12.5" or a number too long for long long keeps the last
    // position.
    if (!t.empty() && ec == std::errc() && end == t.data() + t.size())
        position = typed;
    // Clamped before the step as well as after, so the step starts inside the range. With the
    // default limits, "40000" and a delta of -1 give 31999, not 32000.
    position = std::clamp<long long>(position, min, max);
    return static_cast<int>(std::clamp<long long>(position + delta, min, max));
}

}  // namespace lexaro
