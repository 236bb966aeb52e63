#pragma once

// The conversion table: an amount in one of 29 currencies shown in all of
// them, computed through the euro. Amounts are read and written with a given
// locale's separators (the window passes the system's).

#include <QLocale>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "currency/rates.h"

namespace lexaro {

inline constexpr int kCurrencyCount = 29;

// The converter's list, in order; index i >= 1 uses rate table entry i - 1.
inline constexpr std::array<std::string_view, kCurrencyCount> CurrencyListTexts = {
    "Euro (EUR)",
    "US dollar (USD)",
    "Japanese yen (JPY)",
    "Danish krone (DKK)",
    "Pound sterling (GBP)",
    "Swedish krona (SEK)",
    "Swiss franc (CHF)",
    "Icelandic krona (ISK)",
    "Norwegian krone (NOK)",
    "Bulgarian lev (BGN)",
    "Cyprus pound (CYP)",
    "Czech koruna (CZK)",
    "Estonian kroon (EEK)",
    "Hungarian forint (HUF)",
    "Lithuanian litas (LTL)",
    "Latvian lats (LVL)",
    "Maltese lira (MTL)",
    "Polish zloty (PLN)",
    "Romanian leu (ROL)",
    "Slovenian tolar (SIT)",
    "Slovakian koruna (SKK)",
    "New Turkish lira (TRY)",
    "Australian dollar (AUD)",
    "Canadian dollar (CAD)",
    "Hong Kong dollar (HKD)",
    "New Zealand dollar (NZD)",
    "Singapore dollar (SGD)",
    "South Korean won (KRW)",
    "South African rand (ZAR)"};

// The code ending each result line: "EUR", then RateCodes.
std::string_view CurrencyCode(int index);

// Reads an amount: optional blanks, an optional sign, digits with at most one
// of the locale's decimal separators, an optional exponent, optional blanks.
// No group separators. Throws ConversionError
// "'%s' is not a valid floating point value" naming the text.
long double ParseAmount(std::string_view text, const QLocale& locale);

// The "%.4n" format: fixed point with four decimals, halves rounded away from
// zero (decided in long double), the locale's group and decimal separators,
// a leading '-' for negative values. UTF-8.
std::string FormatAmount(long double value, const QLocale& locale);

// The 29 result lines ("value CODE") for the amount text in the currency at
// inputIndex (-1: nothing selected, taken as euros), through the euro in
// extended precision. Throws ConversionError for an amount that is not a
// number, and std::runtime_error when the input currency has no rate (0): the
// caller's previous lines then stay as they were.
std::vector<std::string> ConvertCurrencies(std::string_view amountText, int inputIndex,
                                           const RateTable& rates, const QLocale& locale);

// The up-down control bound to the amount box.
inline constexpr int kAmountStepMin = -32000;
inline constexpr int kAmountStepMax = 32000;

// The position the control steps to: it starts from the box's text when that
// is a whole number (brought into range), else from its last position, moves
// by delta and stays within [min, max].
int UpDownStep(std::string_view buddyText, int lastPosition, int delta, int min = kAmountStepMin,
               int max = kAmountStepMax);

}  // namespace lexaro
