#pragma once

// What window tests share: a private registry, config folder and settings
// file, a report sink in place of message boxes, the interface language
// value, and controls found by their names.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/testsupport.h"
#include "widgets/errorreport.h"

namespace lexaro::test {

inline const std::string kServiceUrl = "http://127.0.0.1:9/babelfish/trurl_pagecontent?url=";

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
