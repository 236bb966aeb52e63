#pragma once

// Recording programs: shell scripts standing in for an opener or a program,
// which write down their arguments (NUL-separated), working folder and pid,
// so a test sees exactly what was started and how.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace lexaro::test {

// Writes the script at `script`: it records into `record` (record.cwd and
// record.pid beside it) and exits with `status`, or keeps running.
inline void WriteRecorder(const std::filesystem::path& script, const std::filesystem::path& record,
                          int status, bool keepRunning = false) {
    namespace fs = std::filesystem;
    std::string text =
        "#!/bin/sh\n"
        "out='" +
        record.string() +
        "'\n"
        ": > \"$out.tmp\"\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
        "pwd > \"$out.cwd\"\n"
        "echo $$ > \"$out.pid\"\n"
        "/bin/mv \"$out.tmp\" \"$out\"\n";
    text += keepRunning ? "exec /bin/sleep 60\n" : "exit " + std::to_string(status) + "\n";
    writeFile(script, text);
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

// The arguments a recorder was started with; nullopt when it never ran.
inline std::optional<std::vector<std::string>> ReadRecord(const std::filesystem::path& record) {
    if (!std::filesystem::exists(record))
        return std::nullopt;
    std::vector<std::string> args;
    std::string cur;
    for (char c : readFile(record)) {
        if (c == '\0') {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return args;
}

// Programs started and not waited for: their record, once it is there.
inline std::optional<std::vector<std::string>> AwaitRecord(const std::filesystem::path& record) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto r = ReadRecord(record))
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace lexaro::test
