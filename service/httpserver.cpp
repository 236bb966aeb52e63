/*
 * Puts a front between httplib's accept loop and its request handling, so that a client slow to
 * send its head holds no worker. A connection is counted in admit(), read by readSome() on the
 * accept thread or later on the reader thread, queued by dispatch() in one of two pools, and
 * answered by a worker through serve(), where RequestStream replays the bytes already read. One
 * mutex guards the counts, the inbox and both queues. Each socket belongs to one stage at a time;
 * outside shutdown, the stage that ends a connection closes it and gives its count back.
 */
#include "service/httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/ascii.h"
#include "protocol/requestform.h"
#include "service/requesttarget.h"

namespace lexaro::service {

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int n;
    do {
        // A negative time-out would make poll wait without end, so it becomes 0.
        n = ::poll(&p, 1, std::max(0, timeoutMs));
    } while (n < 0 && errno == EINTR);
    // A hang-up or socket error also counts as ready; the recv or send that follows reports it.
    return n > 0;
}

int msUntil(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    // A moment already past gives 0, and the cap of a day (86400000 ms) keeps the value within an
    // int.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 24 * 3600 * 1000));
}

void peerName(int fd, bool local, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                         : ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // On failure ip and port stay as the caller set them; admit() passes an empty ip, so such
    // clients share one count.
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

void closeConnection(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Takes in what the client has sent so far: closing a socket with unread
// bytes resets the connection, and the client may lose the answer sent just
// before.
void drainArrived(int fd) {
    char buf[16384];
    // At most four reads of 16 KiB, so a client that keeps sending cannot hold the calling thread
    // here.
    for (int i = 0; i < 4 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0; ++i) {
    }
}

// A short answer from the front itself, sent without waiting: the socket
// buffer of a fresh connection holds it.
void sendStatus(int fd, int status, const char* reason) {
    const std::string body = "<!DOCTYPE html>\n<html><head><title>" + std::string(reason) +
                             "</title></head><body><h1>" + reason +
                             "</h1><p>Lexaro page translation service</p></body></html>\n";
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n";
    if (status == 503)
        out += "Retry-After: 1\r\n";
    out += "\r\n" + body;
    (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Where the head ends (just past the empty line), or npos.
std::size_t headEnd(const std::string& data, std::size_t from) {
    // Accepts "\n\n" as well as "\n\r\n". In "GET / HTTP/1.1\r\n\r\n" the last newline is at 17,
    // so the result is 18. The looks back may reach before from.
    for (std::size_t i = from; i < data.size(); ++i) {
        if (data[i] != '\n')
            continue;
        if (i >= 1 && data[i - 1] == '\n')
            return i + 1;
        if (i >= 2 && data[i - 1] == '\r' && data[i - 2] == '\n')
            return i + 1;
    }
    return std::string::npos;
}

// The Content-Length of a head; 0 when it has none or one the library will
// refuse anyway (it answers those itself).
std::size_t contentLength(std::string_view head) {
    constexpr std::string_view kName = "content-length:";
    // Starting at the first newline skips the request line, so a target that contains the header's
    // name is not taken for it.
    std::size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::string_view line = head.substr(at + 1, head.find('\n', at + 1) - at - 1);
        at = head.find('\n', at + 1);
        if (line.size() < kName.size() || !ascii::EqualNoCase(line.substr(0, kName.size()), kName))
            continue;
        const std::string_view value = ascii::Trim(line.substr(kName.size()));
        std::size_t n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The first such header decides. The whole value must be digits that fit: "12abc" and an
        // overflowing number both give 0.
        return ec == std::errc() && end == value.data() + value.size() ? n : 0;
    }
    return 0;
}

// The path of a raw target as the library routes it: percent-decoded.
std::string routedPath(std::string_view target) {
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
    target = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        // A broken or cut-off escape such as "%2" is copied as it stands; "%41" becomes 4 * 16 + 1
        // = 65, "A".
        if (target[i] == '%' && i + 2 < target.size() && ascii::HexValue(target[i + 1]) >= 0 &&
            ascii::HexValue(target[i + 2]) >= 0) {
            out += static_cast<char>(ascii::HexValue(target[i + 1]) * 16 +
                                     ascii::HexValue(target[i + 2]));
            i += 2;
        } else {
            out += target[i];
        }
    }
    return out;
}

// A socket whose head was read ahead by the front; the body, if any, follows
// within the body time-out.
class RequestStream final : public httplib::Stream {
public:
    // The body deadline counts from here, when a worker takes the request, so time spent in the
    // queue does not use it up.
    RequestStream(socket_t sock, std::string ahead, const ServerLimits& limits)
        : m_sock(sock),
          m_ahead(std::move(ahead)),
          m_ioTimeoutMs(static_cast<int>(limits.ioTimeout.count())),
          m_bodyDeadline(Clock::now() + limits.bodyTimeout) {}

    bool is_readable() const override {
        return m_pos < m_ahead.size() || waitFor(m_sock, POLLIN, readWaitMs());
    }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, m_ioTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        // Bytes read ahead go out first and are not mixed with a recv in one call, so the result
        // may be shorter than size.
        if (m_pos < m_ahead.size()) {
            const std::size_t n = std::min(size, m_ahead.size() - m_pos);
            std::memcpy(ptr, m_ahead.data() + m_pos, n);
            m_pos += n;
            // Frees the buffer once it is used up. m_pos keeps its value, and against a size of 0
            // the test above stays false from then on.
            if (m_pos == m_ahead.size())
                std::string().swap(m_ahead);
            return static_cast<ssize_t>(n);
        }
        if (!waitFor(m_sock, POLLIN, readWaitMs()))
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
            // MSG_NOSIGNAL turns a write to a client that has gone into an error return; a SIGPIPE
            // would by default end the process. The socket may take fewer bytes than size.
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

private:
    // Each wait ends at the earlier limit: with an I/O time-out of 5000 ms and 1200 ms left for
    // the body, it is 1200. A trickling client cannot push the deadline back.
    int readWaitMs() const { return std::min(m_ioTimeoutMs, msUntil(m_bodyDeadline)); }

    socket_t m_sock;
    std::string m_ahead;
    std::size_t m_pos = 0;
    int m_ioTimeoutMs;
    Clock::time_point m_bodyDeadline;
};

}  // namespace

// The library's task queue: called on its accept thread for each new
// connection, it admits or refuses the connection, gathers heads on a thread
// of its own and hands complete requests to the worker pools.
class FormServer::Front final : public httplib::TaskQueue {
public:
    explicit Front(FormServer& server) : m_server(server), m_limits(server.m_limits) {
        // Must exist before the reader thread starts, which polls it at once.
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_reader = std::thread([this] { readHeads(); });
        // The worker count is per pool and at least one: a setting of 4 starts 8 workers. The
        // pools sit in a fixed array, so the captured references stay valid.
        for (Pool& pool : m_pools)
            for (std::size_t i = 0; i < std::max<std::size_t>(1, m_limits.workers); ++i)
                pool.threads.emplace_back([this, &pool] { work(pool); });
    }

    ~Front() override { shutdown(); }

    // Runs the job on the accept thread itself, which works because process_and_close_socket()
    // only admits the connection and returns.
    void enqueue(std::function<void()> fn) override { fn(); }

    void shutdown() override {
        {
            // Set under the mutex so that a worker between testing its condition and going to
            // sleep cannot miss the notification. A second call, such as the destructor's, returns
            // here.
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_stopping = true;
        }
        wake();
        for (Pool& pool : m_pools) pool.ready.notify_all();
        if (m_reader.joinable())
            m_reader.join();
        // A worker finishes the request it is serving before it sees m_stopping, so this join can
        // last as long as that request.
        for (Pool& pool : m_pools)
            for (std::thread& t : pool.threads) t.join();
        // With the reader and workers joined, the lists are read without the lock. Connections
        // still queued are closed without an answer.
        for (const Waiting& w : m_inbox) closeConnection(w.fd);
        for (Pool& pool : m_pools)
            for (const Request& r : pool.queue) closeConnection(r.fd);
        ::close(m_wake);
        m_server.m_front = nullptr;
    }

    // On the accept thread: must never wait for a client.
    void admit(socket_t sock) {
        std::string ip;
        int port = 0;
        peerName(sock, false, ip, port);
        const char* refusal = nullptr;
        {
            std::lock_guard lock(m_mutex);
            std::size_t& mine = m_perClient[ip];
            if (m_stopping)
                refusal = "stopping";
            else if (m_open >= m_limits.maxConnections)
                refusal = "too many connections";
            else if (mine >= m_limits.maxPerClient)
                refusal = "too many connections from this address";
            if (refusal) {
                // The lookup above created an entry at zero; removing it keeps the map to clients
                // with open connections.
                if (mine == 0)
                    m_perClient.erase(ip);
            } else {
                // Both counts are taken together here and given back together by release().
                ++mine;
                ++m_open;
            }
        }
        if (refusal) {
            drainArrived(sock);
            sendStatus(sock, 503, "Service Unavailable");
            closeConnection(sock);
            log(ip, std::string(refusal) + " -> 503");
            return;
        }
        // Most clients send the whole head at once: it is usually here
        // already, and then the connection goes straight to a worker.
        Waiting w{sock, ip, Clock::now() + m_limits.headTimeout, {}};
        // False means the socket was queued or closed and w must not be touched again.
        if (!readSome(w))
            return;
        {
            std::lock_guard lock(m_mutex);
            m_inbox.push_back(std::move(w));
        }
        // The reader may be asleep in poll for up to a minute and would not see the new entry
        // until then.
        wake();
    }

private:
    struct Waiting {
        int fd;
        std::string client;
        Clock::time_point deadline;
        std::string head;      // head, then the body read ahead
        std::size_t need = 0;  // bytes of head and body, once the head is known
    };
    struct Request {
        int fd;
        std::string client;
        std::string head;
        std::string rawTarget;
    };
    struct Pool {
        std::deque<Request> queue;
        std::condition_variable ready;
        std::vector<std::thread> threads;
    };
    enum { kFormPool = 0, kPagePool = 1 };

    void wake() {
        // The eventfd keeps a counter, so a wake sent before the reader polls is not lost, and
        // several merge into one; the reader empties the whole inbox each time.
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

    void log(const std::string& client, const std::string& what) {
        if (m_server.m_log)
            m_server.m_log("- " + client + " " + what);
    }

    void release(const std::string& client) {
        // Takes the mutex, so neither release() nor drop(), which calls it, may run with the mutex
        // held.
        std::lock_guard lock(m_mutex);
        --m_open;
        auto it = m_perClient.find(client);
        if (it != m_perClient.end() && --it->second == 0)
            m_perClient.erase(it);
    }

    void drop(const Waiting& w, int status, const char* reason, const std::string& why) {
        // Status 0 closes without an answer, for a client that has already gone.
        if (status) {
            drainArrived(w.fd);
            sendStatus(w.fd, status, reason);
        }
        closeConnection(w.fd);
        release(w.client);
        if (!why.empty())
            log(w.client, why);
    }

    // Reads what has arrived without waiting; false when the connection was
    // handed on (complete head) or dropped.
    bool readSome(Waiting& w) {
        char buf[16384];
        const ssize_t got = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
        // Nothing there yet, or an interrupted call: the connection keeps waiting.
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (got <= 0) {
            drop(w, 0, nullptr, {});
            return false;
        }
        // Steps back three bytes so that an end of head split between two reads is still found,
        // without searching a head that comes in small pieces from its start each time.
        const std::size_t from = w.head.size() >= 3 ? w.head.size() - 3 : 0;
        w.head.append(buf, static_cast<std::size_t>(got));
        // Zero can mean "end not found yet" because a found head is at least two bytes long.
        if (w.need == 0) {
            const std::size_t end = headEnd(w.head, from);
            // With a limit of 8192, a head that ends at 8192 passes and one that ends at 8193 is
            // refused; without an end, the wait goes on until more than 8192 bytes are in.
            if (end == std::string::npos || end > m_limits.maxHeadBytes) {
                if (w.head.size() <= m_limits.maxHeadBytes)
                    return true;
                // No newline within the limit (npos included) means the request line alone is too
                // long; otherwise the headers are.
                if (w.head.find('\n') >= m_limits.maxHeadBytes)
                    drop(w, 414, "URI Too Long",
                         "request line beyond " + std::to_string(m_limits.maxHeadBytes) +
                             " bytes -> 414");
                else
                    drop(w, 431, "Request Header Fields Too Large",
                         "request head beyond " + std::to_string(m_limits.maxHeadBytes) +
                             " bytes -> 431");
                return false;
            }
            // A small body arrives whole before a worker takes the request,
            // so one sent a byte at a time holds no worker either.
            const std::size_t body = contentLength(std::string_view(w.head).substr(0, end));
            // A head of 300 bytes with a body of 1000 waits for 1300 if maxBodyAhead allows it;
            // with a larger body the need is 300 and the worker reads the rest through
            // RequestStream.
            w.need = body <= m_limits.maxBodyAhead ? end + body : end;
        }
        if (w.head.size() < w.need)
            return true;
        dispatch(std::move(w));
        return false;
    }

    void readHeads() {
        // Belongs to this thread alone and needs no lock; new connections arrive through m_inbox.
        std::vector<Waiting> waiting;
        std::vector<pollfd> fds;
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    break;
                for (Waiting& w : m_inbox) waiting.push_back(std::move(w));
                m_inbox.clear();
            }
            Clock::time_point next = Clock::now() + std::chrono::seconds(60);
            // Slot 0 is the wake-up descriptor, so waiting[i] is found at fds[i + 1] below.
            fds.assign(1, pollfd{m_wake, POLLIN, 0});
            for (const Waiting& w : waiting) {
                fds.push_back(pollfd{w.fd, POLLIN, 0});
                next = std::min(next, w.deadline);
            }
            // msUntil rounds down; without the extra millisecond, a deadline 0.4 ms away would
            // make poll return at once, over and over, until it passed.
            const int n = ::poll(fds.data(), fds.size(), msUntil(next) + 1);
            if (n < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                // Reading resets the counter; otherwise the descriptor would stay readable and
                // poll would stop waiting.
                std::uint64_t count;
                (void)!::read(m_wake, &count, sizeof count);
            }
            const auto now = Clock::now();
            std::vector<Waiting> still;
            still.reserve(waiting.size());
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                Waiting& w = waiting[i];
                const short ev = fds[i + 1].revents;
                if ((ev & (POLLIN | POLLHUP | POLLERR)) && !readSome(w))
                    continue;
                // Tested even after bytes came in, and the deadline is not moved, so a client that
                // sends a byte at a time still runs out of time. It also covers a body being read
                // ahead.
                if (now >= w.deadline) {
                    drop(w, 408, "Request Timeout",
                         "request not complete within " +
                             std::to_string(m_limits.headTimeout.count()) + " ms -> 408");
                    continue;
                }
                still.push_back(std::move(w));
            }
            waiting.swap(still);
        }
        // Closes what this thread still holds; connections left in the inbox are closed by
        // shutdown().
        for (const Waiting& w : waiting) closeConnection(w.fd);
    }

    void dispatch(Waiting&& w) {
        // A newline is certain here, because readSome() calls this after it has found the end of
        // the head.
        const std::size_t eol = w.head.find('\n');
        RequestLine line = AcceptableRequestLine(std::string_view(w.head).substr(0, eol + 1));
        std::string head = std::move(line.accepted);
        head.append(w.head, eol + 1, std::string::npos);
        // Routing by the decoded path keeps the two kinds of request apart: a full form queue
        // leaves the other pool's queue and workers free.
        Pool& pool =
            m_pools[routedPath(line.target) == protocol::kRequestPath ? kFormPool : kPagePool];
        {
            std::lock_guard lock(m_mutex);
            // w.client is moved out only when the request is queued; otherwise drop() below still
            // needs it to give the count back.
            if (pool.queue.size() < m_limits.queue) {
                pool.queue.push_back(
                    {w.fd, std::move(w.client), std::move(head), std::move(line.target)});
                pool.ready.notify_one();
                return;
            }
        }
        drop(w, 503, "Service Unavailable", "all workers busy and queue full -> 503");
    }

    void work(Pool& pool) {
        while (true) {
            Request r;
            {
                std::unique_lock lock(m_mutex);
                pool.ready.wait(lock, [&] { return m_stopping || !pool.queue.empty(); });
                // Stopping comes before queued work; shutdown() closes the requests left behind.
                if (m_stopping)
                    return;
                r = std::move(pool.queue.front());
                pool.queue.pop_front();
            }
            // serve() closes the socket but does not know the client, so the count is given back
            // here, after the close.
            m_server.serve(r.fd, std::move(r.head), r.rawTarget);
            release(r.client);
        }
    }

    FormServer& m_server;
    const ServerLimits m_limits;
    int m_wake = -1;
    // Guards m_stopping, m_open, m_perClient, m_inbox and the pools' queues. It is not held while
    // a socket is read, answered or closed, so a client cannot block the other threads through it.
    std::mutex m_mutex;
    bool m_stopping = false;
    // Connections from admission to release: those still sending, those queued and those being
    // served.
    std::size_t m_open = 0;
    std::map<std::string, std::size_t> m_perClient;
    std::vector<Waiting> m_inbox;
    Pool m_pools[2];
    std::thread m_reader;
};

FormServer::FormServer(ServerLimits limits, std::function<void(const std::string&)> log)
    : m_limits(limits), m_log(std::move(log)) {
    // The library calls this when it starts listening and owns the queue it gets. m_front is a
    // plain pointer to it, which shutdown() sets back to null.
    new_task_queue = [this] {
        auto* front = new Front(*this);
        m_front = front;
        return front;
    };
}

FormServer::~FormServer() = default;

bool FormServer::process_and_close_socket(socket_t sock) {
    // Returns while the connection is still open: the front has taken it over. Without a front
    // nobody would, so it is closed at once.
    if (m_front)
        m_front->admit(sock);
    else
        closeConnection(sock);
    return true;
}

void FormServer::serve(socket_t sock, std::string head, const std::string& rawTarget) {
    {
        RequestStream stream(sock, std::move(head), m_limits);
        bool closed = false;
        // The true asks for the connection to close after this answer, so each connection carries
        // one request. The callback runs once the library has read the head and puts the target
        // kept by dispatch() into the request.
        process_request(stream, true, closed, [&rawTarget](httplib::Request& req) {
            if (!rawTarget.empty())
                req.target = rawTarget;
            // Answers go out uncompressed: on loopback compressing only costs
            // time, and a large page compressed at the library's settings
            // would hold a worker for seconds.
            req.headers.erase("Accept-Encoding");
        });
    }
    closeConnection(sock);
}

}  // namespace lexaro::service
