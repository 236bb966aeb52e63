#pragma once

// Peers and helpers of the rates tests: a static web host serving rates
// documents on 127.0.0.1 (the project's service, or Python's http.server when
// the service is not built), a listener that accepts and never answers, the
// current directory for a scope, and file times set to a local date.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace lexaro::test {

inline std::string rateFixture(const std::string& name) {
    return readFile(std::filesystem::path(LEXARO_TEST_DATA) / "rates" / name);
}

// Serves folder/<case>/stats/eurofxref/eurofxref-daily.xml for each added case.
class RatesHost {
public:
    RatesHost() {
        const auto service = binaryDir() / "lexaro-service";
        if (std::filesystem::exists(service)) {
            m_child = std::make_unique<ChildProcess>(std::vector<std::string>{
                service.string(), "--port", "0", "--root", m_root.path().string()});
            const std::regex line(R"(listening on 127\.0\.0\.1:(\d+)\n)");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (m_port == 0 && std::chrono::steady_clock::now() < deadline &&
                   m_child->running()) {
                std::smatch m;
                const std::string log = m_child->log();
                if (std::regex_search(log, m, line))
                    m_port = std::stoi(m[1]);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else {
            m_python = std::make_unique<ListeningProcess>(
                std::vector<std::string>{"python3", "-u", "-m", "http.server", "--bind",
                                         "127.0.0.1", "0", "--directory", m_root.path().string()},
                "Serving HTTP on 127.0.0.1 port ");
            m_port = m_python->port();
        }
        if (m_port == 0)
            throw std::runtime_error("the rates host did not start:\n" +
                                     (m_child ? m_child->log() : std::string()));
    }

    void add(const std::string& caseName, const std::string& document) {
        const auto folder = m_root.path() / caseName / "stats" / "eurofxref";
        std::filesystem::create_directories(folder);
        writeFile(folder / "eurofxref-daily.xml", document);
    }

    // The host setting under which the case's document is found.
    std::string host(const std::string& caseName) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + caseName;
    }
    int port() const { return m_port; }

private:
    TempDir m_root;
    std::unique_ptr<ChildProcess> m_child;
    std::unique_ptr<ListeningProcess> m_python;  // when the service is not built
    int m_port = 0;
};

// Accepts connections on 127.0.0.1 and never answers them.
class SilentListener {
public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 8) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_thread = std::thread([this] { run(); });
    }
    ~SilentListener() {
        const char stop = 1;
        (void)::write(m_wake[1], &stop, 1);
        m_thread.join();
        for (int fd : m_accepted) ::close(fd);
        ::close(m_fd);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return m_port; }
    std::string host() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int accepted() const { return m_count.load(); }

private:
    void run() {
        for (;;) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                return;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    m_accepted.push_back(c);
                    ++m_count;
                }
            }
        }
    }

    int m_fd = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::vector<int> m_accepted;
    std::atomic<int> m_count{0};
    std::thread m_thread;
};

// Makes a folder the current directory for the scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() {
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path m_old;
};

// Sets the file's last-write time to noon of a local calendar day.
inline void setLocalWriteDay(const std::filesystem::path& file, int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    const auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t));
    std::filesystem::last_write_time(file, when);
}

}  // namespace lexaro::test
