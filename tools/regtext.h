#pragma once

// Text forms used by lexaro-reg: key names on the command line, value data as
// typed after /d, data as shown by query, and the export file format (the
// store's hive lines under [ROOT\path] headers).

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace lexaro::regtool {

// Bad input from the command line; the text says what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct KeyName {
    reg::Root root = reg::Root::CurrentUser;
    std::string path;  // below the root, components joined by single backslashes
};

// "HKCU\Software\X" (or a long root name) to a root and a path. Throws
// UsageError for an unknown root or a key name a hive line cannot hold.
KeyName parseKeyName(std::string_view text);
// The full name as shown and exported: "HKEY_CURRENT_USER\Software\X".
std::string fullKeyName(const KeyName& key);

// The multi-string separator in /d when none is chosen with /se: the two
// characters backslash and zero, as reg uses.
inline constexpr std::string_view kDefaultMultiSeparator = "\\0";

// Data typed after /d for a value of the given type. Numbers are decimal or
// 0x hexadecimal; binary data is an even run of hex digits; multi-strings are
// split at `separator`, and empty data is an empty list. Throws UsageError for
// malformed data.
reg::RegValue parseData(reg::ValueType type, std::string_view data,
                        std::string_view separator = kDefaultMultiSeparator);

// Data as query shows it: strings as they are, multi-strings joined with
// `separator`, numbers as 0x hexadecimal, binary as upper-case hex.
std::string displayData(const reg::RegValue& v,
                        std::string_view separator = kDefaultMultiSeparator);

struct ExportKey {
    KeyName key;
    std::vector<std::pair<std::string, reg::RegValue>> values;  // "" is the default value
};

// The export file: a comment line, then one [full key name] header per key
// followed by its value lines.
std::string exportText(const std::vector<ExportKey>& keys);

// Reads an export file. Blank lines and lines starting with ';' are skipped;
// CRLF line ends and hex data continued over several lines are accepted.
// Throws std::runtime_error "FILE line N: what" for anything else.
std::vector<ExportKey> parseExport(std::string_view text, const std::filesystem::path& file);

}  // namespace lexaro::regtool
