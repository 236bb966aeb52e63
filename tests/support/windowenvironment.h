#pragma once

// What window tests share: a private registry, config folder and settings
// file, a report sink in place of message boxes, the interface language
// value, and controls found by their names.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QObject>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/testsupport.h"
#include "widgets/errorreport.h"

namespace lexaro::test {

// A loopback port that accepts connections for the whole test program (the
// kernel completes them; nothing answers), so a window's check that the
// service is reachable passes and the recording browser sees the request.
inline std::string ListeningServiceUrl() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no loopback port for the test service");
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) +
           "/babelfish/trurl_pagecontent?url=";
}

inline const std::string kServiceUrl = ListeningServiceUrl();

// The control named `name` below `window`; fails the test (and throws, so the
// test stops) when there is none of that type. Windows keep their controls
// private: tests reach them as a person's tools do, by name.
template <class T>
T* Child(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        ADD_FAILURE() << "no control named " << name;
        throw std::runtime_error(std::string("no control named ") + name);
    }
    return found;
}

class WindowEnvironment {
public:
    WindowEnvironment()
        : m_config("XDG_CONFIG_HOME", (m_dir / "config").string()),
          m_settings("LEXARO_SETTINGS", (m_dir / "lexaro.conf").string()) {
        writeFile(m_dir / "lexaro.conf", "[Service]\nTranslationServiceUrl=" + kServiceUrl + "\n");
        reg::ResetCache();
        m_oldSink = SetReportSink([this](const Report& r) { reports.push_back(r); });
    }
    ~WindowEnvironment() {
        SetReportSink(m_oldSink);
        reg::ResetCache();
    }

    // Replaces the settings file's text.
    void writeSettings(const std::string& text) { writeFile(m_dir / "lexaro.conf", text); }

    // The machine-wide interface language; nullopt removes the key.
    void setInterfaceLanguage(std::optional<int> value) { SetInterfaceLanguage(value); }

    QString formIni() const {
        return QString::fromStdString((m_dir / "config/lexaro/Form.ini").string());
    }
    const TempDir& dir() const { return m_dir; }

    std::vector<Report> reports;

private:
    TempDir m_dir;
    ScopedRegistry m_registry;
    ScopedEnv m_config;
    ScopedEnv m_settings;
    ReportSink m_oldSink;
};

}  // namespace lexaro::test
