#pragma once

// Peers and helpers of the rates tests: a static web host serving rates
// documents on 127.0.0.1 (the project's service), a listener that accepts and never answers, the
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
    RatesHost() : m_service({"--root", m_root.path().string()}) {}

    void add(const std::string& caseName, const std::string& document) {
        const auto folder = m_root.path() / caseName / "stats" / "eurofxref";
        std::filesystem::create_directories(folder);
        writeFile(folder / "eurofxref-daily.xml", document);
    }

    // The host setting under which the case's document is found.
    std::string host(const std::string& caseName) const {
        return m_service.base() + "/" + caseName;
    }
    int port() const { return m_service.port(); }

private:
    TempDir m_root;
    ServicePeer m_service;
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
