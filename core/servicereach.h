#pragma once

// Whether the configured translation service can be reached at all, checked
// before a page is sent to it, so a person reads "cannot reach the service"
// instead of the browser engine's own error page.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lexaro {

// Opens (and closes) a TCP connection to the host and port of an http or
// https address (port 80/443 when it names none), waiting at most `timeout`
// in all. True when the connection was accepted.
bool CanReachAddress(std::string_view url,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

// nullopt when the service at `serviceUrl` accepts connections; otherwise the
// message shown to the person, naming host and port, in French when
// language is 1.
std::optional<std::string> ServiceUnreachableMessage(
    std::string_view serviceUrl, int language,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

}  // namespace lexaro
