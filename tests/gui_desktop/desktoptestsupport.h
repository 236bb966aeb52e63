#pragma once

// What the desktop window tests share: a private registry, config folder and
// settings file, a report sink in place of message boxes, and the interface
// language value.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/testsupport.h"
#include "widgets/errorreport.h"

namespace lexaro::test {

inline const std::string kServiceUrl = "http://127.0.0.1:9/babelfish/trurl_pagecontent?url=";

class DesktopEnvironment {
public:
    DesktopEnvironment()
        : m_config("XDG_CONFIG_HOME", (m_dir / "config").string()),
          m_settings("LEXARO_SETTINGS", (m_dir / "lexaro.conf").string()) {
        writeFile(m_dir / "lexaro.conf", "[Service]\nTranslationServiceUrl=" + kServiceUrl + "\n");
        reg::ResetCache();
        m_oldSink = SetReportSink([this](const Report& r) { reports.push_back(r); });
    }
    ~DesktopEnvironment() {
        SetReportSink(m_oldSink);
        reg::ResetCache();
    }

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
