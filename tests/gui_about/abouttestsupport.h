#pragma once

// What the about-box and help tests share: a private registry and settings
// file, a report sink in place of message boxes, the interface language, and
// recording openers (scripts that write down their arguments).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/shell.h"
#include "tests/support/testsupport.h"
#include "widgets/errorreport.h"

namespace lexaro::test {

inline const std::string kSiteUrl = "http://www.lexaro.example:8080/site";

using Strings = std::vector<std::string>;

class AboutEnvironment {
public:
    AboutEnvironment()
        : m_settings("LEXARO_SETTINGS", (m_dir / "lexaro.conf").string()),
          m_path("PATH", (m_dir / "bin").string()),
          m_browser("BROWSER", std::nullopt) {
        std::filesystem::create_directories(m_dir / "bin");
        writeFile(m_dir / "lexaro.conf", "[Service]\nProductWebSiteUrl=" + kSiteUrl + "\n");
        reg::ResetCache();
        m_oldSink = SetReportSink([this](const Report& r) { reports.push_back(r); });
    }
    ~AboutEnvironment() {
        SetReportSink(m_oldSink);
        reg::ResetCache();
    }

    // The machine-wide interface language; nullopt removes the key.
    void setInterfaceLanguage(std::optional<int> value) { SetInterfaceLanguage(value); }

    // An opener on the private PATH that records its arguments and exits with `status`.
    void installXdgOpen(int status) { writeRecorder(m_dir / "bin" / "xdg-open", status); }

    // A recording program at `script`.
    void writeRecorder(const std::filesystem::path& script, int status) {
        writeFile(script, "#!/bin/sh\nout='" + record().string() +
                              "'\n: > \"$out.tmp\"\n"
                              "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                              "pwd > \"$out.cwd\"\n/bin/mv \"$out.tmp\" \"$out\"\nexit " +
                              std::to_string(status) + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    std::filesystem::path record() const { return m_dir / "record"; }

    std::optional<Strings> recorded() const {
        if (!std::filesystem::exists(record()))
            return std::nullopt;
        Strings args;
        std::string cur;
        for (char c : readFile(record())) {
            if (c == '\0') {
                args.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        return args;
    }

    // For programs, which are started and not waited for.
    std::optional<Strings> awaitRecorded() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto r = recorded())
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    const TempDir& dir() const { return m_dir; }

    std::vector<Report> reports;

private:
    TempDir m_dir;
    ScopedRegistry m_registry;
    ScopedEnv m_settings;
    ScopedEnv m_path;
    ScopedEnv m_browser;
    ReportSink m_oldSink;
};

// One recorded shell call.
struct ShellCall {
    WindowHandle owner;
    std::string file, parameters, directory;
};

}  // namespace lexaro::test
