// lexaro-band-host: the native messaging host of the browser extension, and
// the command that registers it with the browsers.
//
//   lexaro-band-host install   [--system] [--browser chromium|firefox|all] [--root DIR]
//   lexaro-band-host uninstall [--system] [--root DIR]
//
// Started by a browser (any other arguments: the caller's origin or manifest),
// it answers messages on standard input until the browser closes it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "extension/host/bandmessages.h"
#include "extension/host/hostmanifest.h"

namespace {

namespace fs = std::filesystem;
using namespace lexaro::bandhost;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage:\n"
    "  lexaro-band-host install   [--system] [--browser chromium|firefox|all] [--root DIR]\n"
    "  lexaro-band-host uninstall [--system] [--root DIR]\n"
    "Registers the Lexaro band's native messaging host with Chromium and Firefox,\n"
    "for the current user (default) or machine-wide (--system). Without --browser,\n"
    "for the browsers installed. --root prefixes the machine-wide folders (staging).\n";

// An empty HOME counts as unset: as a path it would be the same empty value that Manage passes on
// when no home folder is needed.
fs::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        throw std::runtime_error("HOME is not set");
    return home;
}

// Needs at least one argument, which main checks. Usage errors return before anything is
// registered or removed, while failures further down travel as exceptions to main, which prints
// them and returns kExitFailed.
int Manage(const std::vector<std::string>& args) {
    const bool install = args[0] == "install";
    Scope scope = Scope::User;
    fs::path root = "/";
    std::vector<BrowserKind> browsers;
    bool browsersGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--system") {
            scope = Scope::System;
        } else if (args[i] == "--user") {
            // Restates the default; of --user and --system, the one given last wins.
            scope = Scope::User;
        } else if (args[i] == "--root" && i + 1 < args.size()) {
            // The extra increment takes the value along, so it is not read as an option itself. A
            // trailing --root without a value fails the bounds test above and ends as an unknown
            // argument.
            root = args[++i];
        } else if (install && args[i] == "--browser" && i + 1 < args.size()) {
            // Accepted for install only, so "uninstall --browser firefox" is refused as an unknown
            // argument. Repeated options add up: chromium followed by firefox registers both.
            const std::string& b = args[++i];
            browsersGiven = true;
            if (b == "chromium" || b == "all")
                browsers.push_back(BrowserKind::Chromium);
            if (b == "firefox" || b == "all")
                browsers.push_back(BrowserKind::Firefox);
            if (b != "chromium" && b != "firefox" && b != "all") {
                std::cerr << "unknown browser: " << b << "\n" << kUsage;
                return kExitUsage;
            }
        } else {
            std::cerr << "unknown argument: " << args[i] << "\n" << kUsage;
            return kExitUsage;
        }
    }
    // HOME is read for user scope only, so --system also works where it is not set, as in a
    // packaging script.
    const fs::path home = scope == Scope::User ? HomeFolder() : fs::path();
    if (!install) {
        for (const auto& f : UninstallManifests(scope, home, root))
            std::cout << "removed " << f.string() << "\n";
        return kExitOk;
    }
    // Searching PATH is the fallback when no --browser was given. Finding neither browser counts
    // as success, so a scripted install does not fail on a machine without one.
    if (!browsersGiven) {
        const char* path = std::getenv("PATH");
        browsers = BrowsersPresent(path ? path : "");
        if (browsers.empty()) {
            std::cout << "neither Chromium nor Firefox is installed; nothing registered\n";
            return kExitOk;
        }
    }
    // Resolves the link to the running program's absolute path, whatever the working folder or the
    // name it was called by.
    const fs::path self = fs::canonical("/proc/self/exe");
    for (const auto& f : InstallManifests(browsers, scope, self, home, root))
        std::cout << "registered " << f.string() << "\n";
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return kExitOk;
    }
    if (!args.empty() && (args[0] == "install" || args[0] == "uninstall")) {
        try {
            return Manage(args);
        } catch (const std::exception& e) {
            std::cerr << "lexaro-band-host: " << e.what() << "\n";
            return kExitFailed;
        }
    }
    // A browser connects a pipe here, so a terminal means a person started the program; without
    // this test it would sit waiting for message frames.
    if (::isatty(STDIN_FILENO)) {
        std::cerr << "lexaro-band-host is started by the browser extension.\n" << kUsage;
        return kExitUsage;
    }
    // Has to come before the first input or output on the standard streams, and nothing on this
    // path has used them yet.
    std::ios::sync_with_stdio(false);
    Serve(std::cin, std::cout);
    return kExitOk;
}
