#pragma once

// Globally unique identifiers in the registry's text form:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/abi.h"

inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

namespace lexaro::com {

// Reads a GUID written with braces ("{...}") or without; hexadecimal digits
// of either case. nullopt for anything else (no blanks, no other layout).
std::optional<GUID> ParseGuid(std::string_view text);

// The registry form: braces, upper-case digits, hyphens.
std::string FormatGuid(const GUID& g);

// A GUID from a literal known to be valid; throws std::invalid_argument otherwise.
GUID GuidFromString(std::string_view text);

constexpr GUID MakeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint8_t b0,
                        std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                        std::uint8_t b5, std::uint8_t b6, std::uint8_t b7) {
    return GUID{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
}

namespace detail {
consteval std::uint32_t LiteralHex(const char* s, int from, int digits) {
    std::uint32_t v = 0;
    for (int i = from; i < from + digits; ++i) {
        const char c = s[i];
        const int d = (c >= '0' && c <= '9')   ? c - '0'
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                               : throw "not a hexadecimal digit";
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}
}  // namespace detail

// A GUID from a literal in the registry form, checked while compiling:
// GuidLiteral("{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}").
consteval GUID GuidLiteral(const char (&s)[39]) {
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "not a GUID in registry form";
    GUID g{};
    g.Data1 = detail::LiteralHex(s, 1, 8);
    g.Data2 = static_cast<std::uint16_t>(detail::LiteralHex(s, 10, 4));
    g.Data3 = static_cast<std::uint16_t>(detail::LiteralHex(s, 15, 4));
    g.Data4[0] = static_cast<std::uint8_t>(detail::LiteralHex(s, 20, 2));
    g.Data4[1] = static_cast<std::uint8_t>(detail::LiteralHex(s, 22, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<std::uint8_t>(detail::LiteralHex(s, 25 + 2 * i, 2));
    return g;
}

struct GuidHash {
    std::size_t operator()(const GUID& g) const noexcept;
};

inline constexpr GUID kNullGuid{};

}  // namespace lexaro::com
