#pragma once

// The jobs of the `lexaro` command line, free of the terminal: pair checks,
// the service's text form, the text of a translated page, and the rates
// conversion by currency code.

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

// The translation service answered, but with an error.
class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Source and target codes of a pair written "xx_yy". Both must be language
// codes of the catalogue and the pair one the service accepts; otherwise
// UsageError names the pair.
std::pair<std::string, std::string> CheckedPair(std::string_view pair);

// "scheme://host[:port]" of an http or https address (the part before the
// path). Throws UsageError for anything else.
std::string AddressOrigin(std::string_view url);

// The text form's address on the service at `origin`:
// origin + "/translate?q=" + text percent-encoded + "&langpair=" + src|dst.
std::string TextFormAddress(std::string_view origin, std::string_view text, std::string_view source,
                            std::string_view target);

// The translated text from the text form's JSON answer
// {"responseData":{"translatedText":...},"responseDetails":...,"responseStatus":200}
// sent with HTTP status `httpStatus`. Throws ServiceError with the service's
// own explanation for an error answer: either JSON shape with another status,
// {"status":"error",...}, or (with an HTTP error status) an error page, whose
// text is the explanation. Any other answer throws ServiceError too.
std::string TextFormResult(std::string_view json, long httpStatus = 200);

// What an error page of the service says, on one line after its status:
// "translation service answered 414: URI Too Long ...".
std::string ErrorPageMessage(long httpStatus, std::string_view page);

// The readable text of an HTML page: scripts, styles and the head dropped,
// tags removed, character references decoded, block elements on lines of
// their own, runs of blanks (no-break spaces too) folded to one, no blank
// line twice.
std::string PageText(std::string_view html);

// Text from elsewhere (a page, a translation) made safe to write to a
// terminal: control characters other than line feed and tab, C1 controls
// and ill-formed UTF-8 become U+FFFD, so a page cannot move the cursor,
// retitle the window or answer the terminal's queries. Well-formed text
// passes unchanged.
std::string ForTerminal(std::string_view text);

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
