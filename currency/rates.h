#pragma once

// The euro reference rates: the program-wide rate table, the reading of the
// bank's daily document, its local copy "CurrencyRates.xml" and its download.

#include <QDateTime>
#include <array>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clients/httpclient.h"

namespace lexaro {

inline constexpr int kRateCount = 28;

// Codes of the rate table's entries, in the converter's list order (the euro,
// whose rate is 1, has no entry).
inline constexpr std::array<std::string_view, kRateCount> RateCodes = {
    "USD", "JPY", "DKK", "GBP", "SEK", "CHF", "ISK", "NOK", "BGN", "CYP",
    "CZK", "EEK", "HUF", "LTL", "LVL", "MTL", "PLN", "ROL", "SIT", "SKK",
    "TRY", "AUD", "CAD", "HKD", "NZD", "SGD", "KRW", "ZAR"};

// Units of each currency worth one euro; 0 until a load finds the currency.
using RateTable = std::array<double, kRateCount>;

// The program's rate table, all zero at start.
extern RateTable EuroRates;

inline constexpr const char* kRatesFileName = "CurrencyRates.xml";
inline constexpr const char* kRatesDocumentPath = "/stats/eurofxref/eurofxref-daily.xml";
inline constexpr std::size_t kMaxRatesBytes = 256 * 1024;  // the real document is under 2 KB

inline constexpr const char* kRatesUpdateFailedMessage =
    "Could not update currency rates! Please check your internet connection.";
inline constexpr const char* kRatesNotFoundMessage =
    "Currency rates database not found! Please update currency rates.";
inline constexpr const char* kDesignUpdateLabel = "Currency rates updated on 13.02.2005";

// A text that is not the number it should be. The message names the text.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A rates document that cannot be read: not well-formed, no day element, a bad rate.
class RatesDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The download failed: no connection, refused, an error status, no answer in
// time, too large, or cancelled.
class RatesDownloadError : public std::runtime_error {
public:
    RatesDownloadError(const std::string& what, bool cancelled)
        : std::runtime_error(what), m_cancelled(cancelled) {}
    bool cancelled() const { return m_cancelled; }

private:
    bool m_cancelled;
};

// A rate text read independently of any locale: signed 32-bit decimal integer
// part, a full stop, and the fraction's digits; without a full stop, a signed
// 32-bit integer. Throws ConversionError "'%s' is not a valid integer value"
// naming the part that is not such a number.
double ParseRate(std::string_view text);

struct RatesRead {
    bool containerFound = false;  // a child "Cube" of the document element
    bool dayFound = false;        // the container's first child element
    int matched = 0;              // rate elements whose code is one of RateCodes
};

// Reads the rates of an XML document into `table`: the last child named
// "Cube" of the document element is the container, its first child element
// the day, each child element of the day one rate with the attributes
// "currency" and "rate". Elements only, names compared exactly. Codes that are
// not found keep their value. Throws RatesDocumentError (not well-formed, a
// container without a day element) or ConversionError (a bad rate); `table`
// may then be partly written, so callers pass a copy.
RatesRead ReadRatesDocument(std::string_view xml, RateTable& table);

struct RatesLoad {
    bool fileFound = false;
    bool dayFound = false;  // the date label takes fileDate
    QDateTime fileDate;     // the file's last-write time, local
};

// Reads the rates file into `table`, all or nothing: on an error the table is
// unchanged. A missing file changes nothing and reports fileFound false.
RatesLoad LoadRatesFile(const std::filesystem::path& file, RateTable& table = EuroRates);

// "Currency rates updated on DD.MM.YYYY", or the French text when language is 1.
std::string UpdateLabelText(int language, const QDateTime& date);

// The body as the rates file keeps it: split into lines at CR LF, LF or CR,
// each line followed by CR LF, the last one too.
std::string RatesFileText(std::string_view body);

// Throws RatesDocumentError unless the text reads as a rates document holding
// at least one of the table's currencies.
void CheckRatesDocument(std::string_view text);

// Stores a downloaded body as the rates file: converted to lines, checked, then
// written to a temporary file beside it and renamed over it, so the previous
// file stays whole when anything fails. Creates the folder when missing.
void StoreRatesFile(std::string_view body, const std::filesystem::path& file);

// Where the rates file lives: in the program folder (the current directory)
// when it is writable, else in the user's data folder.
std::filesystem::path RatesFilePath();
std::filesystem::path RatesFileLocation(const std::filesystem::path& programFolder,
                                        bool programFolderWritable);
// $XDG_DATA_HOME/lexaro, or ~/.local/share/lexaro.
std::filesystem::path UserDataFolder();
bool IsFolderWritable(const std::filesystem::path& folder);

// The host setting (scheme and host, maybe a path prefix) + the document's path.
std::string RatesDocumentUrl(const std::string& host);

// Limits and request headers of the rates download.
HttpGetOptions RatesDownloadOptions();

// Downloads the document and stores it as the rates file. Throws
// RatesDownloadError when the download fails and RatesDocumentError when the
// body is not a rates document; the file is then untouched.
void UpdateRatesFile(const std::string& url, const std::filesystem::path& file,
                     const HttpGetOptions& options = RatesDownloadOptions());

}  // namespace lexaro
