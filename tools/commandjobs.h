#pragma once

// The jobs of the `lexaro` command line, free of the terminal: pair checks,
// the text of a translated page, and the rates conversion by currency code.
// The service's text form is read and written in protocol/textform.h.

#include <QLocale>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "currency/rates.h"

namespace lexaro {

// A command line that cannot be carried out as written (bad pair, bad
// amount, unknown currency). The text is what the user reads.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Source and target codes of a pair written "xx_yy". Both must be language
// codes of the catalogue and the pair one the service accepts; otherwise
// UsageError names the pair.
std::pair<std::string, std::string> CheckedPair(std::string_view pair);

// "scheme://host[:port]" of an http or https address (the part before the
// path), as protocol::AddressOrigin. Throws UsageError for anything else.
std::string AddressOrigin(std::string_view url);

// The readable text of an HTML page: scripts, styles and the head dropped,
// tags removed, character references decoded, block elements on lines of
// their own, runs of blanks (no-break spaces too) folded to one, no blank
// line twice.
std::string PageText(std::string_view html);

// Index of a currency in the converter's list by its code (case-blind), or
// UsageError naming the code.
int CurrencyIndex(std::string_view code);

// "AMOUNT FROM" converted to TO with the converter's rules: the result line
// "value CODE" in "%.4n" for the locale. UsageError for an amount that is not
// a number or an unknown code; std::runtime_error when either currency has
// no rate in the table.
std::string ConvertAmount(std::string_view amount, std::string_view from, std::string_view to,
                          const RateTable& rates, const QLocale& locale);

}  // namespace lexaro
