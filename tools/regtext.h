#pragma once

// Text forms used by lexaro-reg on its command line: key names, value data
// as typed after /d, and data as shown by query. The file formats (hive
// lines, export files) are the store's own, in platform/registry/regformat.h.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace lexaro::regtool {

// Bad input from the command line; the text says what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "HKCU\Software\X" (or a long root name) to a root and a path. Throws
// UsageError for an unknown root or a key the store cannot hold.
reg::KeyName ParseKeyName(std::string_view text);

// The multi-string separator in /d when none is chosen with /se: the two
// characters backslash and zero, as reg uses.
inline constexpr std::string_view kDefaultMultiSeparator = "\\0";

// Data typed after /d for a value of the given type. Numbers are decimal or
// 0x hexadecimal; binary data is an even run of hex digits; multi-strings are
// split at `separator`, and empty data is an empty list. Throws UsageError for
// malformed data.
reg::RegValue ParseData(reg::ValueType type, std::string_view data,
                        std::string_view separator = kDefaultMultiSeparator);

// Data as query shows it: strings as they are, multi-strings joined with
// `separator`, numbers as 0x hexadecimal, binary as upper-case hex.
std::string DisplayData(const reg::RegValue& v,
                        std::string_view separator = kDefaultMultiSeparator);

}  // namespace lexaro::regtool
