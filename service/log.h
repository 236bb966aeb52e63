#pragma once

// The service's log lines go to a terminal: request targets and methods come
// from clients, so every byte that could steer the terminal is escaped.

#include <string>
#include <string_view>

namespace lexaro::service {

// Printable ASCII as it is; backslash, control bytes, DEL and bytes from 0x80
// on as \xNN (a backslash as \\), so a line can be read back byte for byte.
std::string EscapeForLog(std::string_view text);

// "GET /path -> 200", target cut to `maxTarget` bytes before escaping.
std::string RequestLogLine(std::string_view method, std::string_view target, int status,
                           std::size_t maxTarget = 300);

}  // namespace lexaro::service
