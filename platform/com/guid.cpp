/*
 * Converts GUIDs between their text form and the binary structure, and hashes them for use as
 * keys. Parsing checks the layout first and then reads fixed positions, so any deviation gives no
 * result instead of a partly filled GUID. GuidFromString puts an exception in place of the empty
 * result.
 */
#include "platform/com/guid.h"

#include <stdexcept>

#include "platform/text/ascii.h"

namespace lexaro::com {

namespace {

// Reads `digits` hexadecimal digits at `pos`; false on anything else.
bool readHex(std::string_view s, std::size_t pos, int digits, std::uint64_t& out) {
    if (pos + static_cast<std::size_t>(digits) > s.size())
        return false;
    std::uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = ascii::HexValue(s[pos + static_cast<std::size_t>(i)]);
        if (d < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "1A" gives 1, then 1 * 16 + 10 = 26.
        // `out` is set only when all digits were valid.
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    out = v;
    return true;
}

}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) {
    // An opening brace demands a closing one. A closing brace alone fails the length test below,
    // with 37 characters instead of 36.
    if (!text.empty() && text.front() == '{') {
        if (text.size() < 2 || text.back() != '}')
            return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return std::nullopt;
    GUID g{};
    std::uint64_t v = 0;
    if (!readHex(text, 0, 8, v))
        return std::nullopt;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!readHex(text, 9, 4, v))
        return std::nullopt;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!readHex(text, 14, 4, v))
        return std::nullopt;
    g.Data3 = static_cast<std::uint16_t>(v);
    // The last two groups are read byte by byte in text order: two bytes from position 19, then
    // six from 24, past the hyphen at 23.
    for (int i = 0; i < 2; ++i) {
        if (!readHex(text, 19 + static_cast<std::size_t>(2 * i), 2, v))
            return std::nullopt;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!readHex(text, 24 + static_cast<std::size_t>(2 * i), 2, v))
            return std::nullopt;
        g.Data4[2 + i] = static_cast<std::uint8_t>(v);
    }
    return g;
}

std::string FormatGuid(const GUID& g) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(38);
    // Writes the highest digit first and keeps leading zeros: 0x1A with 4 digits becomes "001A".
    auto put = [&](std::uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) out.push_back(kDigits[(v >> (4 * i)) & 0xF]);
    };
    out.push_back('{');
    put(g.Data1, 8);
    out.push_back('-');
    put(g.Data2, 4);
    out.push_back('-');
    put(g.Data3, 4);
    out.push_back('-');
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    out.push_back('-');
    for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
    out.push_back('}');
    return out;
}

GUID GuidFromString(std::string_view text) {
    if (auto g = ParseGuid(text))
        return *g;
    throw std::invalid_argument("Not a GUID: " + std::string(text));
}

// Covers the same bytes that operator== compares, so equal GUIDs hash alike. The fields are read
// as they lie in memory, so the value depends on the machine's byte order.
std::size_t GuidHash::operator()(const GUID& g) const noexcept {
    // FNV-1a over the 16 bytes.
    const auto* p = reinterpret_cast<const unsigned char*>(&g);
    std::size_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof(GUID); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace lexaro::com
