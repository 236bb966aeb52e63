#pragma once

// The test FTP server (ftpserver.py beside this file) as a fixture object:
// started on ephemeral loopback ports with a fresh folder and password,
// stopped on destruction. Its command log tells what the client sent, and in
// which session.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "tests/support/testsupport.h"

namespace lexaro::test {

// A size of upload that cannot have left the client whole a moment after it
// started, however the machine tunes TCP: more than the largest send buffer
// the client's socket may grow to plus the server's data receive buffer
// (held small by ftpserver.py). Cancelling an upload of this size tests the
// cancel, not the socket buffers.
inline std::size_t uploadLargerThanSocketBuffers() {
    std::size_t sendMax = 4 * 1024 * 1024;  // the kernel's default when /proc says nothing
    std::istringstream wmem(readFile("/proc/sys/net/ipv4/tcp_wmem"));
    std::size_t lo = 0, def = 0, max = 0;
    if (wmem >> lo >> def >> max)
        sendMax = std::max(max, def);
    return sendMax + 4 * 1024 * 1024;
}

class FtpPeer {
public:
    // throttle: bytes a second the server reads from an upload (0: no limit);
    // tlsPem: certificate and key, for a server that speaks explicit FTPS only.
    explicit FtpPeer(int throttleBytesPerSecond = 0, const std::filesystem::path& tlsPem = {}) {
        std::random_device rd;
        password = "Pw" + std::to_string(rd()) + "x" + std::to_string(rd());
        logFile = m_dir / "commands.log";
        root = m_dir / "account";
        std::vector<std::string> argv = {
            "/usr/bin/python3", LEXARO_FTP_SERVER_SCRIPT, "--root", root.string(), "--log",
            logFile.string()};
        if (throttleBytesPerSecond > 0) {
            argv.push_back("--throttle");
            argv.push_back(std::to_string(throttleBytesPerSecond));
        }
        if (!tlsPem.empty()) {
            argv.push_back("--tls");
            argv.push_back(tlsPem.string());
        }
        m_server = std::make_unique<ChildProcess>(
            argv, std::vector<std::string>{"LEXARO_FTP_PASSWORD=" + password});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until && (port == 0 || busyPort == 0)) {
            port = portAfter("listening on 127.0.0.1:");
            silentPort = portAfter("silent on 127.0.0.1:");
            chattyPort = portAfter("chatty on 127.0.0.1:");
            busyPort = portAfter("busy on 127.0.0.1:");
            if (!m_server->running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (port == 0 || silentPort == 0 || chattyPort == 0 || busyPort == 0)
            throw std::runtime_error("the test FTP server did not start: " + m_server->log());
        httpdocs = root / "httpdocs";
    }

    // Settings for one of the server's accounts.
    UploadSettings settings(const std::string& user = "lexaro") const {
        UploadSettings u;
        u.Host = "127.0.0.1";
        u.Port = port;
        u.Username = user;
        u.Password = password;
        u.PublicBaseUrl = "http://127.0.0.1:1/pages/";
        return u;
    }

    // The command log, one entry per line.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::istringstream in(std::filesystem::exists(logFile) ? readFile(logFile) : std::string());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The sessions (first field) the log names, in order of appearance.
    std::vector<std::string> sessions() const {
        std::vector<std::string> out;
        for (const auto& line : log()) {
            const std::string s = line.substr(0, line.find(' '));
            if (std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
        }
        return out;
    }

    // Command names of the log in order, without session numbers and arguments.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& line : log()) {
            std::istringstream in(line);
            std::string session, cmd;
            in >> session >> cmd;
            out.push_back(cmd);
        }
        return out;
    }

    bool logHas(const std::string& text) const {
        for (const auto& line : log())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string password;
    std::filesystem::path root;
    std::filesystem::path httpdocs;
    std::filesystem::path logFile;
    int port = 0;
    int silentPort = 0;  // never greets
    int chattyPort = 0;  // greets with "220-" lines without end
    int busyPort = 0;    // greets with "421" and closes

private:
    int portAfter(const std::string& prefix) const {
        const std::string out = m_server->log();
        const auto at = out.find(prefix);
        if (at == std::string::npos)
            return 0;
        const auto end = out.find('\n', at);
        if (end == std::string::npos)
            return 0;
        return std::stoi(out.substr(at + prefix.size(), end - at - prefix.size()));
    }

    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_server;
};

}  // namespace lexaro::test
