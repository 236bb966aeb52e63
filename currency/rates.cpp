/*
 * Downloads, checks, stores and loads the table of euro rates, an XML document. UpdateRatesFile
 * fetches the document and passes it to StoreRatesFile, which normalises its line ends, tests it
 * with CheckRatesDocument and swaps it into place through a temporary file. LoadRatesFile later
 * parses the stored file into a table. Both ways go through ReadRatesDocument, so a document is
 * accepted for storing by the same parser that will load it. RatesFilePath decides where the file
 * lives.
 */
#include "currency/rates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <pugixml.hpp>
#include <sstream>

#include "core/catalogue.h"
#include "core/phrasebook.h"
#include "currency/playdates.h"
#include "platform/folders/userdirs.h"

namespace fs = std::filesystem;

namespace lexaro {

// Starts with all rates zero, which ConvertCurrencies treats as having no rate yet.
RateTable EuroRates{};

namespace {

[[noreturn]] void notAnInteger(std::string_view text) {
    throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

// Decimal digits with an optional sign, within the signed 32-bit range.
std::int32_t readInteger(std::string_view text, bool allowSign) {
    std::size_t i = 0;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        notAnInteger(text);
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            notAnInteger(text);
        value = value * 10 + (text[i] - '0');
        // Stops before the 64-bit value can overflow. 2147483648 is let through here because it is
        // valid after a minus sign; the range test after the loop refuses it without one.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            notAnInteger(text);
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        notAnInteger(text);
    return static_cast<std::int32_t>(value);
}

bool isElement(const pugi::xml_node& n) {
    return n.type() == pugi::node_element;
}

pugi::xml_node firstChildElement(const pugi::xml_node& parent) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (isElement(n))
            return n;
    return {};
}

std::string readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open file \"" + file.string() +
                                 "\": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("Cannot read file \"" + file.string() + "\"");
    return text.str();
}

[[noreturn]] void systemError(const std::string& what, const fs::path& file) {
    throw std::runtime_error(what + " \"" + file.string() + "\": " + std::strerror(errno));
}

void writeAll(int fd, std::string_view data, const fs::path& file) {
    // write may take only part of the data, so the rest is offered again until nothing is left.
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            systemError("Cannot write file", file);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

// Joins two integers instead of parsing a float, so the point is the separator in any locale. Both
// sides need at least one digit: ".5" and "5." throw ConversionError, as does a fraction above
// 2147483647.
double ParseRate(std::string_view text) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos)
        return readInteger(text, true);
    const std::string_view intText = text.substr(0, dot);
    const std::string_view fracText = text.substr(dot + 1);
    const std::int32_t whole = readInteger(intText, true);
    // The fraction is digits only: a sign after the point is no number.
    const std::int32_t fraction = readInteger(fracText, false);
    // Divides by the length of the text, not of the number, so leading zeros count: "1.05" has
    // fraction 5 and two digits, which gives 0.05.
    const long double part = fraction / std::pow(10.0L, static_cast<long double>(fracText.size()));
    // The sign of the integer part belongs to the whole number: -1.5 is -1.5.
    const bool negative = !intText.empty() && intText.front() == '-';
    return static_cast<double>(negative ? whole - part : whole + part);
}

// Writes into the table as it goes, so an exception halfway leaves some entries changed. Callers
// pass a copy or a scratch table for that reason. Currencies the document does not name keep their
// previous value.
RatesRead ReadRatesDocument(std::string_view xml, RateTable& table) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
        throw RatesDocumentError(std::string("The rates document is not well-formed XML: ") +
                                 parsed.description() + " (at byte " +
                                 std::to_string(parsed.offset) + ")");
    const pugi::xml_node root = doc.document_element();
    if (!root)
        throw RatesDocumentError("The rates document has no document element");

    RatesRead read;
    pugi::xml_node container;
    // There is no break, so the last matching child of the root is the one used.
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
        if (isElement(n) && std::strcmp(n.name(), "Cube") == 0)
            container = n;
    if (!container)
        return read;
    read.containerFound = true;

    const pugi::xml_node day = firstChildElement(container);
    if (!day)
        throw RatesDocumentError("The rates document's container \"Cube\" holds no day element");
    read.dayFound = true;

    for (pugi::xml_node rate = day.first_child(); rate; rate = rate.next_sibling()) {
        if (!isElement(rate))
            continue;
        // Elements without a currency are passed over, but a known currency with a missing or
        // empty rate reaches ParseRate as empty text and throws.
        const pugi::xml_attribute currency = rate.attribute("currency");
        if (!currency)
            continue;
        for (int i = 0; i < kRateCount; ++i) {
            if (RateCodes[i] == currency.value()) {
                table[i] = ParseRate(rate.attribute("rate").value());
                ++read.matched;
            }
        }
    }
    return read;
}

RatesLoad LoadRatesFile(const fs::path& file, RateTable& table) {
    RatesLoad load;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return load;
    load.fileFound = true;
    // The caller's table is replaced only after the whole document has been read, so a bad rate
    // cannot leave it half updated.
    RateTable copy = table;
    const RatesRead read = ReadRatesDocument(readWholeFile(file), copy);
    // The file's write time serves as the date of the rates, and only when the document really had
    // a day in it.
    if (read.dayFound)
        GetFileDate(file.string(), load.fileDate, kLastWriteTime);
    load.dayFound = read.dayFound;
    table = copy;
    return load;
}

std::string UpdateLabelText(int language, const QDateTime& date) {
    const Phrase prefix{"Currency rates updated on ", "Conversions mises \xC3\xA0 jour le "};
    return std::string(prefix.in(language)) +
           date.toString(QStringLiteral("dd.MM.yyyy")).toStdString();
}

// Ends each line with CR LF whether it came with CR, LF or both, and adds an end to a last line
// that had none. Blank lines are kept.
std::string RatesFileText(std::string_view body) {
    std::string out;
    out.reserve(body.size() + body.size() / 16 + 2);
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = start;
        while (end < body.size() && body[end] != '\r' && body[end] != '\n') ++end;
        out.append(body.substr(start, end - start));
        out += "\r\n";
        // Steps over the second half of a CR LF pair, which would otherwise count as an extra
        // blank line. In "a\r\nb" the end moves from 1 to 2 and the next line starts at 3.
        if (end < body.size() && body[end] == '\r' && end + 1 < body.size() &&
            body[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return out;
}

// A trial read into a table that is thrown away. It is stricter than loading: a missing container
// or no known currency is an error here, while LoadRatesFile accepts both.
void CheckRatesDocument(std::string_view text) {
    RateTable scratch{};
    RatesRead read;
    try {
        read = ReadRatesDocument(text, scratch);
    } catch (const ConversionError& e) {
        throw RatesDocumentError(
            std::string("The rates document holds a rate that is not a number: ") + e.what());
    }
    if (!read.containerFound)
        throw RatesDocumentError("The rates document holds no rates container \"Cube\"");
    if (read.matched == 0)
        throw RatesDocumentError("The rates document holds none of the converter's currencies");
}

void StoreRatesFile(std::string_view body, const fs::path& file) {
    const std::string text = RatesFileText(body);
    // Done before the disk is touched, so a bad download leaves the stored rates as they were.
    CheckRatesDocument(text);

    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    // The error is not looked at here: if the folder is still missing, mkstemp fails and reports
    // it.
    fs::create_directories(folder, ec);
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // mkstemp replaces the X characters in this string, which then holds the real name.
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        systemError("Cannot create a file in", folder);
    const fs::path temp = pattern;
    int open = fd;
    try {
        // Keep the rights of the file being replaced; a new one is readable by all.
        struct stat old {};
        // mkstemp creates the file for its owner alone, so the mode has to be set explicitly.
        const mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        ::fchmod(fd, mode);
        writeAll(fd, text, temp);
        // The data must reach the disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        if (::fsync(fd) != 0)
            systemError("Cannot write file", temp);
        // Cleared before close, since the descriptor must not be closed a second time in the
        // handler even when close reports an error.
        open = -1;
        if (::close(fd) != 0)
            systemError("Cannot write file", temp);
    } catch (...) {
        if (open >= 0)
            ::close(open);
        fs::remove(temp, ec);
        throw;
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        // Removing the temporary file may change errno, which systemError reads for its message.
        const int saved = errno;
        fs::remove(temp, ec);
        errno = saved;
        systemError("Cannot replace file", file);
    }
}

fs::path UserDataFolder() {
    return DataHome() / "lexaro";
}

bool IsFolderWritable(const fs::path& folder) {
    // Creating a file in a folder takes search permission as well as write permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

fs::path RatesFileLocation(const fs::path& programFolder, bool programFolderWritable) {
    return (programFolderWritable ? programFolder : UserDataFolder()) / kRatesFileName;
}

fs::path RatesFilePath() {
    // Depends on the working directory at the time of the call, so a change of directory between
    // storing and loading can lead to another file.
    const fs::path here = fs::current_path();
    return RatesFileLocation(here, IsFolderWritable(here));
}

std::string RatesDocumentUrl(const std::string& host) {
    // Trailing slashes go so that the path is not joined with a doubled one.
    std::string base = host;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + kRatesDocumentPath;
}

HttpGetOptions RatesDownloadOptions() {
    HttpGetOptions o;
    o.maxBytes = kMaxRatesBytes;
    o.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    o.accept = "text/html, */*";
    return o;
}

void UpdateRatesFile(const std::string& url, const fs::path& file, const HttpGetOptions& options) {
    std::string body;
    try {
        body = HttpGet(url, options).body;
    } catch (const HttpError& e) {
        // Keeps cancellation distinguishable from a real failure. Errors from StoreRatesFile are
        // outside this handler and pass through unchanged.
        throw RatesDownloadError(e.what(), e.kind() == HttpError::Kind::Cancelled);
    }
    StoreRatesFile(body, file);
}

}  // namespace lexaro
