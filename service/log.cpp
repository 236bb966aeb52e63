/*
 * Turns bytes from clients into one line of printable ASCII, so a request cannot break or forge
 * log lines.
 */
#include "service/log.h"

namespace lexaro::service {

std::string EscapeForLog(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else {
            out += "\\x";
            // The high four bits come first: a newline, byte 0x0a, picks digits 0 and 10 and
            // becomes \x0a.
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::string RequestLogLine(std::string_view method, std::string_view target, int status,
                           std::size_t maxTarget) {
    std::string line = EscapeForLog(method.substr(0, 32));
    line += ' ';
    // Cutting first keeps an escape from being split; 300 bytes can still grow to 1200 characters.
    line += EscapeForLog(target.substr(0, maxTarget));
    if (target.size() > maxTarget)
        line += "...";
    line += " -> ";
    line += std::to_string(status);
    return line;
}

}  // namespace lexaro::service
