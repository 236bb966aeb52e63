// The engine's environment as programs prepare it before their application
// object: sandbox and GPU switched off where they can't run, choices already
// in the environment kept.
#include "widgets/webengineenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>

#include "tests/support/testsupport.h"

using namespace lexaro::test;

namespace {

// Gives unset variables a text of their own, so that a comparison can tell them from ones set to
// an empty value.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "<unset>";
}

// Spaces around both strings make the search match whole flags: "--disable-gpu" is not found
// inside "--disable-gpu-compositing".
bool hasFlag(const std::string& flags, const std::string& flag) {
    return (" " + flags + " ").find(" " + flag + " ") != std::string::npos;
}

TEST(WebEngineEnvironment, FillsInWhatTheEngineNeedsHere) {
    struct Row {
        const char* platform;  // QT_QPA_PLATFORM
        const char* display;   // DISPLAY
        bool gpuOff;
    };
    // The expected results depend on who runs the test: the sandbox is expected off for root
    // alone, and with an X display the GPU is too.
    const bool root = ::geteuid() == 0;
    for (const Row row :
         {Row{"offscreen", nullptr, true}, Row{"xcb", ":5", root}, Row{"xcb", nullptr, true}}) {
        SCOPED_TRACE(std::string(row.platform) + " " + (row.display ? row.display : "-"));
        ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
        ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", std::nullopt);
        ScopedEnv platform("QT_QPA_PLATFORM", std::string(row.platform));
        ScopedEnv display("DISPLAY",
                          row.display ? std::optional<std::string>(row.display) : std::nullopt);
        // Cleared so that a Wayland session on the machine can't influence the rows, which vary
        // DISPLAY alone.
        ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        lexaro::PrepareWebEngineEnvironment();
        EXPECT_EQ(hasFlag(env("QTWEBENGINE_CHROMIUM_FLAGS"), "--disable-gpu"), row.gpuOff);
        EXPECT_EQ(hasFlag(env("QTWEBENGINE_CHROMIUM_FLAGS"), "--no-sandbox"), root);
        EXPECT_EQ(env("QTWEBENGINE_DISABLE_SANDBOX"), root ? "1" : "<unset>");
    }
    // Qt wants this attribute set before the application object exists, so it belongs to the same
    // preparation.
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
}

TEST(WebEngineEnvironment, KeepsChoicesAlreadyMade) {
    ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", std::string("--enable-logging"));
    ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", std::string("0"));
    ScopedEnv platform("QT_QPA_PLATFORM", std::string("offscreen"));
    lexaro::PrepareWebEngineEnvironment();
    // The offscreen platform would otherwise bring in --disable-gpu. Exact equality shows that
    // nothing is appended to flags already given.
    EXPECT_EQ(env("QTWEBENGINE_CHROMIUM_FLAGS"), "--enable-logging");
    EXPECT_EQ(env("QTWEBENGINE_DISABLE_SANDBOX"), "0");
}

}  // namespace
