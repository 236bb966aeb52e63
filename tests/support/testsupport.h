#pragma once

// Small helpers for tests: a temporary folder, environment overrides, child
// processes (run to completion or kept running as peers) and loopback ports.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lexaro::test {

// A fresh folder under the system temp folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Sets (or with nullopt unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Points the registry (and settings) at a private folder for the scope.
class ScopedRegistry {
public:
    ScopedRegistry();
    const std::filesystem::path& dir() const { return m_dir.path(); }

private:
    TempDir m_dir;
    ScopedEnv m_env;
};

// Sets the machine-wide interface language ("Language" in
// HKEY_LOCAL_MACHINE\SOFTWARE\Velmora\Lexaro) in the current registry folder;
// nullopt removes the key. Throws when the key cannot be written.
void SetInterfaceLanguage(std::optional<int> value);

struct ProcessResult {
    int exitCode = -1;  // -1 when killed by a signal or timed out
    int signal = 0;
    bool timedOut = false;
    std::string output;  // stdout and stderr together
};

// Runs a program (no shell) and waits for it, up to the timeout.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::vector<std::string>& extraEnv = {},
                         const std::string& input = {});

// A child kept running while the object lives (a server peer); killed and
// reaped on destruction. Output goes to a log file in the temp folder.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv,
                 const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    int pid() const { return m_pid; }
    bool running();
    std::string log() const;
    void stop();

private:
    int m_pid = -1;
    std::filesystem::path m_log;
};

// A local account of its own for one test, deleted again at the end: the
// "other user of this machine". Needs root (useradd); throws when it cannot
// be made. It has no password, no home and no supplementary groups.
class ThrowawayUser {
public:
    ThrowawayUser();
    ~ThrowawayUser();
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;
    const std::string& name() const { return m_name; }
    unsigned uid() const { return m_uid; }
    unsigned gid() const { return m_gid; }
    // argv run as this user (through setpriv), for runProcess or ChildProcess.
    std::vector<std::string> command(std::vector<std::string> argv) const;

private:
    std::string m_name;
    unsigned m_uid = 0;
    unsigned m_gid = 0;
};

// Polls pred until it holds or the limit passes; whether it held. The limit
// is a bound for a broken case, never the expected wait.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A server peer that picks its own port and says it on a line of its log,
// as "<prefix><port>": started with the port left to the system, so no
// other process can take the port between choosing and listening.
// Throws, with the log, when the line does not come.
class ListeningProcess {
public:
    ListeningProcess(const std::vector<std::string>& argv, const std::string& prefix,
                     const std::vector<std::string>& extraEnv = {});
    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string log() const { return m_child.log(); }
    ChildProcess& process() { return m_child; }

private:
    ChildProcess m_child;
    int m_port = 0;
};

// The project's service on 127.0.0.1 with the given options ("--engine",
// "--root", ...) and a port of its own choosing.
class ServicePeer : public ListeningProcess {
public:
    explicit ServicePeer(const std::vector<std::string>& options = {},
                         const std::vector<std::string>& extraEnv = {});
    // The translation request form of this service, as the settings name it.
    std::string formUrl() const { return base() + "/babelfish/trurl_pagecontent?url="; }
};

// A port on 127.0.0.1 held bound without listening while the object lives:
// connecting to it is refused, and no other process can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Accepts connections on 127.0.0.1 and never answers them: the host that
// hangs. Connections are held open until the object goes.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return m_port; }
    std::string host() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int accepted() const { return m_count.load(); }

private:
    void run();

    int m_fd = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::vector<int> m_accepted;
    std::atomic<int> m_count{0};
    std::thread m_thread;
};

// A counter of /proc/PID/io ("rchar", "wchar", ...): bytes the process has
// read or written so far; -1 when the process or the counter is gone.
long ProcIoCount(int pid, const std::string& key);

// A TCP port on 127.0.0.1 that was free a moment ago. Only for peers that
// cannot pick their own port: another process may take it before they do.
int freePort();
// Waits until something accepts connections on 127.0.0.1:port.
bool waitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(15));

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& content);

// The folder holding the built programs (the build tree's bin folder).
std::filesystem::path binaryDir();

// Registers an add-in module and enables it for the office hosts (load at
// start-up), as a person does with lexaro-regsvr. Empty when both steps
// succeeded, else what the tool said.
std::string RegisterOfficeAddIn(const std::string& module, const std::string& progId,
                                const std::string& friendlyName);

}  // namespace lexaro::test
