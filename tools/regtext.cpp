/*
 * Converts between the text typed or shown for registry data and typed registry values. ParseData
 * chooses the reading by value type and sends both number types through one checked digit parser,
 * while DisplayData turns a value back into text. Malformed input found here is raised as
 * UsageError, which also replaces the library's own error for a bad key name.
 */
#include "tools/regtext.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/registry/regformat.h"
#include "platform/text/ascii.h"

namespace lexaro::regtool {

using reg::RegValue;
using reg::ValueType;

namespace {

// Reads digits in base 10 or 16, with max as the highest value accepted; type serves only the
// error texts.
std::uint64_t ParseNumber(std::string_view data, std::uint64_t max, const char* type) {
    if (data.empty())
        return 0;  // reg stores 0 when /d is left out
    const std::string shown(data);
    // A bare 0x is too short to count as hexadecimal, so it is read as decimal and refused at the
    // x.
    const bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
    std::string_view digits = hex ? data.substr(2) : data;
    const unsigned base = hex ? 16 : 10;
    std::uint64_t n = 0;
    for (char c : digits) {
        int d = ascii::HexValue(c);
        // HexValue also accepts a to f, so the base test is what refuses 12a without a 0x prefix.
        if (d < 0 || static_cast<unsigned>(d) >= base)
            throw UsageError(std::string("malformed ") + type + " data '" + shown +
                             "': give a decimal number or 0x and hexadecimal digits");
        // Tested before multiplying, because n * base could wrap round in 64 bits. For a
        // REG_DWORD, 4294967296 arrives with n = 429496729 and d = 6; (4294967295 - 6) / 10 is
        // 429496728, so it is refused. With a last digit of 5 the limit is 429496729 and it
        // passes.
        if (n > (max - static_cast<unsigned>(d)) / base)
            throw UsageError(std::string(type) + " data '" + shown + "' is out of range (at most " +
                             std::to_string(max) + ")");
        n = n * base + static_cast<unsigned>(d);
    }
    return n;
}

}  // namespace

reg::KeyName ParseKeyName(std::string_view text) {
    try {
        return reg::ParseKeyName(text);
    } catch (const reg::RegistryError& e) {
        throw UsageError(e.what());
    }
}

RegValue ParseData(ValueType type, std::string_view data, std::string_view separator) {
    switch (type) {
        case ValueType::Sz:
            return RegValue::sz(std::string(data));
        case ValueType::ExpandSz:
            return RegValue::expandSz(std::string(data));
        case ValueType::MultiSz: {
            // An empty separator would be found at start again and again, and the loop below would
            // never end.
            if (separator.empty())
                throw UsageError("the REG_MULTI_SZ separator must not be empty");
            std::vector<std::string> strings;
            if (data.empty())
                return RegValue::multiSz(strings);
            std::size_t start = 0;
            while (true) {
                std::size_t end = data.find(separator, start);
                // What follows the last separator is a string even when empty: a\0b gives a and b,
                // a\0 gives a and an empty string.
                if (end == std::string_view::npos) {
                    strings.emplace_back(data.substr(start));
                    break;
                }
                strings.emplace_back(data.substr(start, end - start));
                start = end + separator.size();
            }
            return RegValue::multiSz(std::move(strings));
        }
        case ValueType::Dword:
            return RegValue::dword(static_cast<std::uint32_t>(
                ParseNumber(data, std::numeric_limits<std::uint32_t>::max(), "REG_DWORD")));
        case ValueType::Qword:
            return RegValue::qword(
                ParseNumber(data, std::numeric_limits<std::uint64_t>::max(), "REG_QWORD"));
        case ValueType::Binary: {
            std::vector<std::uint8_t> bytes;
            // An odd length fails before the loop, which keeps data[i + 1] inside the text.
            bool ok = data.size() % 2 == 0;
            for (std::size_t i = 0; ok && i < data.size(); i += 2) {
                int hi = ascii::HexValue(data[i]), lo = ascii::HexValue(data[i + 1]);
                ok = hi >= 0 && lo >= 0;
                if (ok)
                    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            }
            if (!ok)
                throw UsageError("malformed REG_BINARY data '" + std::string(data) +
                                 "': give pairs of hexadecimal digits, such as 0A1BFF");
            return RegValue::binary(std::move(bytes));
        }
    }
    throw UsageError("unsupported value type");
}

std::string DisplayData(const RegValue& v, std::string_view separator) {
    char buf[32];
    switch (v.type) {
        case ValueType::Sz:
        case ValueType::ExpandSz:
            return v.text;
        case ValueType::MultiSz: {
            std::string out;
            for (std::size_t i = 0; i < v.strings.size(); ++i) {
                if (i)
                    out += separator;
                out += v.strings[i];
            }
            return out;
        }
        case ValueType::Dword:
            std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(v.number & 0xffffffffu));
            return buf;
        case ValueType::Qword:
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v.number));
            return buf;
        case ValueType::Binary: {
            static const char* digits = "0123456789ABCDEF";
            std::string out;
            for (std::uint8_t b : v.bytes) {
                // High half first, the order ParseData reads: the byte 31 gives 1F.
                out += digits[b >> 4];
                out += digits[b & 15];
            }
            return out;
        }
    }
    return {};
}

}  // namespace lexaro::regtool
