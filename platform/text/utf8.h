#pragma once

// UTF-8 written and read: one code point written, for the parsers that
// decode character references and escapes (HTML, RTF, JSON) into UTF-8
// text; one character read, for the readers that check or take text apart;
// and text made safe for a terminal.

#include <string>
#include <string_view>

namespace lexaro {

// Appends `cp` in UTF-8. A surrogate or a value past U+10FFFF, which UTF-8
// cannot hold, is written as U+FFFD.
inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct Utf8Char {
    bool valid = false;
    std::size_t length = 1;  // of the character, or of the ill-formed part
    char32_t cp = 0;         // when valid
};

// The character at `i` (i < s.size()): a well-formed one, or the longest
// start of one that cannot be completed (its "maximal subpart", the unit
// browsers replace by one U+FFFD). Overlong forms, surrogates and code points
// past U+10FFFF are ill-formed at their second byte.
inline Utf8Char ReadUtf8(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return {true, 1, c};
    std::size_t need;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, cp = c & 0x0F;
        low = c == 0xE0 ? 0xA0 : low;
        high = c == 0xED ? 0x9F : high;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, cp = c & 0x07;
        low = c == 0xF0 ? 0x90 : low;
        high = c == 0xF4 ? 0x8F : high;
    } else {
        return {false, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return {false, k};
        const auto d = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (d < low || d > high) : (d & 0xC0) != 0x80)
            return {false, k};
        cp = (cp << 6) | (d & 0x3F);
    }
    return {true, need + 1, cp};
}

// Text from elsewhere (a page, a translation) made safe to write to a
// terminal: control characters other than line feed and tab, C1 controls
// and ill-formed UTF-8 become U+FFFD, so a page cannot move the cursor,
// retitle the window or answer the terminal's queries. Well-formed text
// passes unchanged.
inline std::string ForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = ReadUtf8(text, i);
        const bool control = c.cp < 0x20 ? c.cp != '\n' && c.cp != '\t'
                                         : c.cp == 0x7f || (c.cp >= 0x80 && c.cp < 0xa0);
        if (!c.valid || control)
            AppendUtf8(out, U'\uFFFD');
        else
            out.append(text.substr(i, c.length));
        i += c.length;
    }
    return out;
}

}  // namespace lexaro
