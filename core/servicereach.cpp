/*
 * Probes a service by splitting its address into host and port, resolving the host and trying the
 * resolved addresses in turn until one accepts a TCP connection. One deadline covers the attempts
 * together, so a slow first address leaves less time for the next. No bytes are sent: success
 * shows that something listens on the port, not that it answers HTTP. The message builder runs the
 * same probe and splits the address again only to name the host and port.
 */
#include "core/servicereach.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/catalogue.h"
#include "platform/text/ascii.h"

namespace lexaro {

namespace {

struct HostPort {
    std::string host;
    std::string port;
};

std::optional<HostPort> SplitAddress(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    const std::string s = ascii::ToLowerCopy(url.substr(0, scheme));
    if (s != "http" && s != "https")
        return std::nullopt;
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The path is already gone, so an '@' in it cannot be mistaken for the end of the user part.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    HostPort hp{std::string(), s == "https" ? "443" : "80"};
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // The colons inside brackets belong to an IPv6 address, and getaddrinfo takes it bare:
        // "[::1]:8470" gives "::1" and "8470".
        hp.host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && authority.front() == ':')
            hp.port = std::string(authority.substr(1));
    } else {
        const std::size_t colon = authority.find(':');
        hp.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            hp.port = std::string(authority.substr(colon + 1));
    }
    if (hp.host.empty() || hp.port.empty())
        return std::nullopt;
    return hp;
}

bool ConnectOnce(const addrinfo& ai, std::chrono::steady_clock::time_point deadline) {
    // Non-blocking, so connect returns at once and the wait happens in poll, where the deadline
    // can bound it.
    const int fd =
        ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLOUT, 0};
        // A negative timeout would make poll wait without limit, hence the test for time left.
        if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            // A socket also becomes writable when its connection fails; SO_ERROR tells the two
            // apart.
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool CanReachAddress(std::string_view url, std::chrono::milliseconds timeout) {
    const auto hp = SplitAddress(url);
    if (!hp)
        return false;
    // Taken before the lookup, so time spent resolving the name is deducted from the time left to
    // connect.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    // Name lookup has no time-out of its own; the service is normally named by
    // a literal address or a name from the hosts file, which answer at once.
    if (::getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &list) != 0)
        return false;
    bool ok = false;
    for (addrinfo* ai = list; ai && !ok && std::chrono::steady_clock::now() < deadline;
         ai = ai->ai_next)
        ok = ConnectOnce(*ai, deadline);
    ::freeaddrinfo(list);
    return ok;
}

std::optional<std::string> ServiceUnreachableMessage(std::string_view serviceUrl, int language,
                                                     std::chrono::milliseconds timeout) {
    if (CanReachAddress(serviceUrl, timeout))
        return std::nullopt;
    const auto hp = SplitAddress(serviceUrl);
    const std::string where = hp ? hp->host + ":" + hp->port : std::string(serviceUrl);
    if (language == kFrench)
        return "Le service de traduction (" + where +
               ") est injoignable. Vérifiez qu'il est démarré (systemctl --user start "
               "lexaro-service) ou l'adresse TranslationServiceUrl de la configuration.";
    return "The translation service (" + where +
           ") cannot be reached. Check that it is running (systemctl --user start "
           "lexaro-service) or the TranslationServiceUrl setting.";
}

}  // namespace lexaro
