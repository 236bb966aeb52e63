/*
 * Prepares the process for the browser engine by filling in environment variables and an
 * application attribute, going by the effective user and whether there is a display. Root gets
 * both the sandbox and the GPU switched off; an ordinary user without a display loses only the
 * GPU.
 */
#include "widgets/webengineenv.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>

namespace lexaro {

namespace {

bool isSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool hasDisplay() {
    // The platform choice is tested first: with an offscreen platform, even a set DISPLAY doesn't
    // count.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform).starts_with("offscreen"))
        return false;
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

// The added spaces make this a match of whole flags: "--disable-gpu" isn't found within
// "--disable-gpu-compositing".
void addChromiumFlag(std::string& flags, const std::string& flag) {
    if ((" " + flags + " ").find(" " + flag + " ") != std::string::npos)
        return;
    if (!flags.empty())
        flags += ' ';
    flags += flag;
}

}  // namespace

void PrepareWebEngineEnvironment() {
    const bool root = ::geteuid() == 0;
    const bool display = hasDisplay();
    // An explicit choice in the environment wins: only fill in what is unset.
    if (!isSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        std::string flags;
        if (root)
            addChromiumFlag(flags, "--no-sandbox");
        if (root || !display)
            addChromiumFlag(flags, "--disable-gpu");
        if (!flags.empty())
            ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }
    if (root && !isSet("QTWEBENGINE_DISABLE_SANDBOX"))
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // Only takes effect before the application object exists.
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace lexaro
