#include "service/httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "service/requestform.h"

namespace lexaro::service {

namespace {

constexpr int kReadTimeoutMs = 10000;
constexpr int kWriteTimeoutMs = 10000;
constexpr std::size_t kMaxRequestLine = 16384;
constexpr std::size_t kWorkers = 32;

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

void peerName(int fd, bool local, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                         : ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0)
        return;
    char buf[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        port = ntohs(a->sin6_port);
    }
    ip = buf;
}

// A socket whose first line, the request line, is read ahead and handed on
// in its accepted form; everything after it passes through unchanged.
class RequestLineStream final : public httplib::Stream {
public:
    explicit RequestLineStream(socket_t sock) : m_sock(sock) {}

    bool is_readable() const override {
        return m_pos < m_ahead.size() || waitFor(m_sock, POLLIN, kReadTimeoutMs);
    }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, kWriteTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (!m_lineRead)
            readRequestLine();
        if (m_pos < m_ahead.size()) {
            const std::size_t n = std::min(size, m_ahead.size() - m_pos);
            std::memcpy(ptr, m_ahead.data() + m_pos, n);
            m_pos += n;
            return static_cast<ssize_t>(n);
        }
        if (!waitFor(m_sock, POLLIN, kReadTimeoutMs))
            return -1;
        ssize_t n;
        do {
            n = ::recv(m_sock, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        peerName(m_sock, false, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        peerName(m_sock, true, ip, port);
    }
    socket_t socket() const override { return m_sock; }

    const std::string& rawTarget() const { return m_target; }

private:
    void readRequestLine() {
        m_lineRead = true;
        std::string got;
        std::size_t eol = std::string::npos;
        char buf[4096];
        while (got.size() < kMaxRequestLine) {
            if (!waitFor(m_sock, POLLIN, kReadTimeoutMs))
                break;
            ssize_t n;
            do {
                n = ::recv(m_sock, buf, sizeof buf, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                break;
            const std::size_t from = got.size();
            got.append(buf, static_cast<std::size_t>(n));
            eol = got.find('\n', from);
            if (eol != std::string::npos)
                break;
        }
        if (eol == std::string::npos) {
            m_ahead = std::move(got);  // the library answers as it sees fit
            return;
        }
        RequestLine line = AcceptableRequestLine(std::string_view(got).substr(0, eol + 1));
        m_target = std::move(line.target);
        m_ahead = std::move(line.accepted);
        m_ahead.append(got, eol + 1, std::string::npos);
    }

    socket_t m_sock;
    bool m_lineRead = false;
    std::string m_ahead;
    std::size_t m_pos = 0;
    std::string m_target;
};

}  // namespace

FormServer::FormServer() {
    // A translation waits on its fetch, which may come back to this same
    // server as the web host; room for both even when several hang on slow hosts.
    new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
}

bool FormServer::process_and_close_socket(socket_t sock) {
    bool ok = false;
    {
        RequestLineStream stream(sock);
        bool closed = false;
        ok = process_request(stream, true, closed, [&stream](httplib::Request& req) {
            if (!stream.rawTarget().empty())
                req.target = stream.rawTarget();
        });
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace lexaro::service
