/*
 * Decides whether a target address and port is the service itself, an internal address or an open
 * one, and whether a Host value names this service. Literals and socket addresses are first
 * brought into one 16-byte form, so a single prefix comparison serves both families. The
 * constructor collects the guard's own addresses and names once; the const queries then only read
 * them, so interfaces or names that change later go unnoticed. Judging tests for the service
 * itself first, then the built-in internal ranges, then the configured exceptions.
 */
#include "service/addressguard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "platform/text/ascii.h"

namespace lexaro::service {

namespace {

IpAddress fromV4(const std::uint8_t* four) {
    IpAddress a;
    a.bytes[10] = 0xff;
    a.bytes[11] = 0xff;
    std::memcpy(a.bytes.data() + 12, four, 4);
    return a;
}

IpAddress fromV6(const std::uint8_t* sixteen) {
    IpAddress a;
    std::memcpy(a.bytes.data(), sixteen, 16);
    return a;
}

struct Range {
    const char* network;
    int prefix;  // in the address family's own bits
};

// Built on the first call and shared afterwards. The parse results are dereferenced unchecked, so
// each table entry must be a valid literal.
const std::vector<IpNetwork>& internalNetworks() {
    static const std::vector<IpNetwork> nets = [] {
        static const Range v4[] = {
            {"0.0.0.0", 8},      {"10.0.0.0", 8},    {"100.64.0.0", 10},   {"127.0.0.0", 8},
            {"169.254.0.0", 16}, {"172.16.0.0", 12}, {"192.0.0.0", 24},    {"192.0.2.0", 24},
            {"192.168.0.0", 16}, {"198.18.0.0", 15}, {"198.51.100.0", 24}, {"203.0.113.0", 24},
            {"224.0.0.0", 4},    {"240.0.0.0", 4},
        };
        static const Range v6[] = {
            {"::", 128},    {"::1", 128},   {"100::", 64}, {"2001:db8::", 32},  {"fc00::", 7},
            {"fe80::", 10}, {"fec0::", 10}, {"ff00::", 8}, {"64:ff9b:1::", 48},
        };
        std::vector<IpNetwork> out;
        for (const auto& r : v4) out.push_back({*ParseIp(r.network), r.prefix + 96});
        for (const auto& r : v6) out.push_back({*ParseIp(r.network), r.prefix});
        return out;
    }();
    return nets;
}

// The prefix must not exceed 16 bytes, since the index is not checked.
bool startsWith(const IpAddress& a, std::initializer_list<std::uint8_t> prefix) {
    std::size_t i = 0;
    for (std::uint8_t b : prefix)
        if (a.bytes[i++] != b)
            return false;
    return true;
}

// The IPv4 address an IPv6 form carries, when it is one of the forms that
// reach an IPv4 host: compatible (::a.b.c.d), NAT64 (64:ff9b::/96), 6to4.
std::optional<IpAddress> embeddedV4(const IpAddress& a) {
    // Addresses whose first 15 bytes are zero, such as :: and ::1, are not taken as IPv4 carriers;
    // the range table lists those two itself.
    const bool compatible = startsWith(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) &&
                            !(a.bytes[12] == 0 && a.bytes[13] == 0 && a.bytes[14] == 0);
    const bool nat64 = startsWith(a, {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0});
    if (compatible || nat64)
        return fromV4(a.bytes.data() + 12);
    // 6to4 keeps the IPv4 address right after its 16-bit prefix: 2002:a00:1:: yields 10.0.0.1.
    if (startsWith(a, {0x20, 0x02}))
        return fromV4(a.bytes.data() + 2);
    return std::nullopt;
}

std::vector<IpAddress> localAddresses() {
    std::vector<IpAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    // An interface entry may have no address, and IpOf reads its argument without a null check.
    // Families other than IPv4 and IPv6 are dropped.
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr)
            if (auto a = IpOf(i->ifa_addr))
                out.push_back(*a);
    ::freeifaddrs(list);
    return out;
}

// Bound names and Host names both pass through here, so they compare equal whatever their case or
// a final root dot: "Example.COM." becomes "example.com".
std::string lowerName(std::string_view name) {
    std::string n = ascii::ToLowerCopy(name);
    if (!n.empty() && n.back() == '.')
        n.pop_back();
    return n;
}

}  // namespace

bool IpAddress::isV4() const {
    return startsWith(*this, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff});
}

bool IpNetwork::contains(const IpAddress& a) const {
    int bits = prefix;
    for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const std::uint8_t mask = bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
        if ((a.bytes[i] & mask) != (base.bytes[i] & mask))
            return false;
    }
    return true;
}

std::optional<IpAddress> ParseIp(std::string_view text) {
    if (text.empty() || text.size() > INET6_ADDRSTRLEN)
        return std::nullopt;
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string s(text);
    std::uint8_t buf[16];
    if (::inet_pton(AF_INET, s.c_str(), buf) == 1)
        return fromV4(buf);
    if (::inet_pton(AF_INET6, s.c_str(), buf) == 1)
        return fromV6(buf);
    return std::nullopt;
}

std::optional<IpAddress> IpOf(const sockaddr* addr) {
    if (addr->sa_family == AF_INET)
        return fromV4(reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr));
    if (addr->sa_family == AF_INET6)
        return fromV6(reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr));
    return std::nullopt;
}

std::string IpText(const IpAddress& a) {
    char buf[INET6_ADDRSTRLEN] = {0};
    if (a.isV4())
        ::inet_ntop(AF_INET, a.bytes.data() + 12, buf, sizeof buf);
    else
        ::inet_ntop(AF_INET6, a.bytes.data(), buf, sizeof buf);
    return buf;
}

std::optional<IpNetwork> ParseNetwork(std::string_view text) {
    text = ascii::Trim(text);
    const std::size_t slash = text.find('/');
    // Without a slash, substr takes the whole text and the prefix stays at the full family width,
    // giving a single address.
    const auto base = ParseIp(text.substr(0, slash));
    if (!base)
        return std::nullopt;
    const int familyBits = base->isV4() ? 32 : 128;
    int prefix = familyBits;
    if (slash != std::string_view::npos) {
        const std::string_view p = text.substr(slash + 1);
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), prefix);
        if (p.empty() || ec != std::errc() || end != p.data() + p.size() || prefix < 0 ||
            prefix > familyBits)
            return std::nullopt;
    }
    return IpNetwork{*base, prefix + (128 - familyBits)};
}

bool IsInternalAddress(const IpAddress& a) {
    for (const IpNetwork& n : internalNetworks())
        if (n.contains(a))
            return true;
    // Recurses once at most: the result is in mapped form, which embeddedV4 does not unpack again.
    if (auto v4 = embeddedV4(a))
        return IsInternalAddress(*v4);
    return false;
}

AddressGuard::AddressGuard(const std::string& bind, int port, std::vector<IpNetwork> allowed)
    : m_port(port), m_allowed(std::move(allowed)) {
    std::vector<IpAddress> bound;
    if (auto literal = ParseIp(bind)) {
        bound.push_back(*literal);
    } else {
        // A name is bound as the server resolves it.
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* res = nullptr;
        if (::getaddrinfo(bind.c_str(), nullptr, &hints, &res) == 0) {
            for (addrinfo* r = res; r; r = r->ai_next)
                if (auto a = IpOf(r->ai_addr))
                    bound.push_back(*a);
            ::freeaddrinfo(res);
        }
        // Kept even when resolution fails, so the name is still recognised in a Host value.
        m_names.push_back(lowerName(bind));
    }
    const IpAddress any4 = *ParseIp("0.0.0.0");
    const IpAddress any6 = *ParseIp("::");
    for (const IpAddress& a : bound) {
        if (a == any4 || a == any6) {
            m_wildcard = true;
            m_wildcardV6 = m_wildcardV6 || a == any6;
        } else {
            m_own.push_back(a);
        }
    }
    // Replaces any specific addresses gathered above, as the wildcard covers them.
    if (m_wildcard) {
        // Every local address reaches a wildcard listener, loopback included.
        m_own = localAddresses();
        char name[256] = {0};
        if (::gethostname(name, sizeof name - 1) == 0 && name[0])
            m_names.push_back(lowerName(name));
    }
    m_names.push_back("localhost");
}

bool AddressGuard::isOwnAddress(const IpAddress& a) const {
    if (m_wildcard) {
        if (!a.isV4() && !m_wildcardV6)
            return false;
        static const IpNetwork loop4 = *ParseNetwork("127.0.0.0/8");
        if (loop4.contains(a) || a == *ParseIp("::1"))
            return true;
    }
    for (const IpAddress& own : m_own)
        if (own == a)
            return true;
    return false;
}

bool AddressGuard::reachesSelf(const IpAddress& a, int port) const {
    return port == m_port && isOwnAddress(a);
}

AddressGuard::Verdict AddressGuard::judge(const IpAddress& a, int port) const {
    // Must come before the other tests: the service's own address may be public or inside a
    // configured network, and would then come out as Allowed. The same address on another port
    // goes on to the range tests.
    if (reachesSelf(a, port))
        return Verdict::Self;
    if (!IsInternalAddress(a))
        return Verdict::Allowed;
    for (const IpNetwork& n : m_allowed)
        if (n.contains(a))
            return Verdict::Allowed;
    return Verdict::Internal;
}

bool AddressGuard::isOwnHost(std::string_view host) const {
    std::string_view name = host;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        // For "[::1]:8080" this gives "::1", and the port "8080" follows from the rest.
        name = host.substr(1, close - 1);
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        if (name.find(':') != std::string_view::npos)
            return false;  // an IPv6 literal without brackets
    }
    if (!port.empty() || host.find(':') != std::string_view::npos) {
        int p = -1;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
        // The whole port text must be a number, so "80x" fails even when the port is 80.
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || p != m_port)
            return false;
    }
    if (name.empty())
        return false;
    if (host.front() == '[') {
        const auto a = ParseIp(name);
        // Brackets are for IPv6 only; a mapped IPv4 literal inside them is refused.
        return a && !a->isV4() && isOwnAddress(*a);
    }
    // A numeric literal is settled by address alone and never falls through to the name list.
    if (const auto a = ParseIp(name))
        return a->isV4() && isOwnAddress(*a);
    const std::string lowered = lowerName(name);
    for (const std::string& n : m_names)
        if (n == lowered)
            return true;
    return false;
}

}  // namespace lexaro::service
