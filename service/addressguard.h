#pragma once

// Which addresses the service may fetch from and which Host names it answers
// to. A fetch that reaches the service itself may only ask for its static
// pages (published pages live there), never for the translation form: that
// would be a request loop. Other internal addresses (loopback, private,
// link-local, unique-local, ...) are refused unless a configured network
// allows them, so a translated page cannot make the service read local
// services for it.

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexaro::service {

// An IP address; IPv4 is held in its IPv4-mapped IPv6 form, so both families
// compare alike.
struct IpAddress {
    std::array<std::uint8_t, 16> bytes{};
    bool isV4() const;
    bool operator==(const IpAddress&) const = default;
};

struct IpNetwork {
    IpAddress base;
    int prefix = 128;  // over the 128-bit form (an IPv4 /8 is 104 here)
    bool contains(const IpAddress& a) const;
};

// Strict textual forms only ("127.0.0.1", "::1", "::ffff:10.0.0.1").
std::optional<IpAddress> ParseIp(std::string_view text);
std::optional<IpAddress> IpOf(const sockaddr* addr);
std::string IpText(const IpAddress& a);

// "10.0.0.0/8", "fd00::/8", or a single address.
std::optional<IpNetwork> ParseNetwork(std::string_view text);

// Loopback, unspecified, private, shared (CGNAT), link-local, unique-local,
// multicast, reserved and benchmark ranges, and IPv6 forms that carry one of
// those IPv4 addresses (mapped, compatible, NAT64, 6to4).
bool IsInternalAddress(const IpAddress& a);

class AddressGuard {
public:
    enum class Verdict {
        Allowed,   // a public address, or one a configured network allows
        Self,      // this service's own listening address and port
        Internal,  // refused
    };

    // `bind` as given to the server ("127.0.0.1", "0.0.0.0", "::", a name);
    // `allowed`: internal networks the settings open for fetching.
    AddressGuard(const std::string& bind, int port, std::vector<IpNetwork> allowed = {});

    Verdict judge(const IpAddress& a, int port) const;
    bool reachesSelf(const IpAddress& a, int port) const;

    // Whether a Host header names this service: "localhost", one of its
    // addresses, or (on a wildcard bind) the machine's name; the port, when
    // given, must be the service's.
    bool isOwnHost(std::string_view host) const;

    int port() const { return m_port; }

private:
    bool isOwnAddress(const IpAddress& a) const;

    int m_port;
    bool m_wildcard = false;
    bool m_wildcardV6 = false;
    std::vector<IpAddress> m_own;  // bound addresses, or all local ones on a wildcard bind
    std::vector<std::string> m_names;
    std::vector<IpNetwork> m_allowed;
};

}  // namespace lexaro::service
