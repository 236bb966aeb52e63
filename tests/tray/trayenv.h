#pragma once

// What the tray window tests share: the desktop tests' private registry,
// settings and report sink, plus a private machine-wide autostart folder.

#include <filesystem>

#include "tests/support/testsupport.h"
#include "tests/support/windowenvironment.h"

namespace lexaro::test {

class TrayEnvironment : public WindowEnvironment {
public:
    TrayEnvironment()
        : m_configDirs("XDG_CONFIG_DIRS", (m_xdg.path() / "xdg").string() + ":/etc/xdg") {
        std::filesystem::create_directories(autostartFolder());
    }
    std::filesystem::path autostartFolder() const { return m_xdg.path() / "xdg" / "autostart"; }
    std::filesystem::path entry() const { return autostartFolder() / "Lexaro.desktop"; }

private:
    TempDir m_xdg;
    ScopedEnv m_configDirs;
};

}  // namespace lexaro::test
