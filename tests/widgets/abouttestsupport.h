#pragma once

// What the about-box and help tests share beyond every window test's
// environment: a private PATH and recording openers (scripts that write down
// their arguments).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clients/shell.h"
#include "platform/registry/registry.h"
#include "tests/support/recorder.h"
#include "tests/support/testsupport.h"
#include "tests/support/windowenvironment.h"
#include "widgets/errorreport.h"

namespace lexaro::test {

inline const std::string kSiteUrl = "http://www.lexaro.example:8080/site";

using Strings = std::vector<std::string>;

class AboutEnvironment : public WindowEnvironment {
public:
    AboutEnvironment()
        : m_path("PATH", (dir() / "bin").string()), m_browser("BROWSER", std::nullopt) {
        std::filesystem::create_directories(dir() / "bin");
        writeSettings("[Service]\nProductWebSiteUrl=" + kSiteUrl + "\n");
    }

    // An opener on the private PATH that records its arguments and exits with `status`.
    void installXdgOpen(int status) { writeRecorder(dir() / "bin" / "xdg-open", status); }

    // A recording program at `script`.
    void writeRecorder(const std::filesystem::path& script, int status) {
        WriteRecorder(script, record(), status);
    }

    std::filesystem::path record() const { return dir() / "record"; }

    std::optional<Strings> recorded() const { return ReadRecord(record()); }

    // For programs, which are started and not waited for.
    std::optional<Strings> awaitRecorded() const { return AwaitRecord(record()); }

private:
    ScopedEnv m_path;
    ScopedEnv m_browser;
};

// One recorded shell call.
struct ShellCall {
    WindowHandle owner;
    std::string file, parameters, directory;
};

}  // namespace lexaro::test
