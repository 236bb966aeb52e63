/*
 * Starts, watches and ends the helper processes, sockets, accounts and folders that tests lean on.
 * Most helpers are objects that acquire in the constructor, throw std::runtime_error when that
 * fails, and give back in the destructor. Programs run in one of two ways: runProcess waits and
 * collects the output through a pipe, while ChildProcess returns at once and sends the output to a
 * log file. ListeningProcess polls that log until the program announces its port, and ServicePeer
 * is that with the service's command line.
 */
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/registry/registry.h"

extern char** environ;

namespace lexaro::test {

namespace fs = std::filesystem;

// mkdtemp replaces the X's in tmpl in place, so m_path is taken only after the call.
TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "lexaro-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Runs before increment() descends, so a folder that was closed to its owner can be walked
        // into. The error_code overloads keep the destructor from throwing.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

// Copies the old value before changing it, as the pointer from getenv need not survive a setenv. A
// nullopt value unsets the variable for the object's lifetime; an m_old left empty means it was
// not set before, which the destructor restores by unsetting.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str()))
        m_old = old;
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

// m_env is initialised from m_dir, so m_dir must be declared before it in the class.
ScopedRegistry::ScopedRegistry() : m_env("LEXARO_REGISTRY_DIR", m_dir.path().string()) {}

// Without a value the whole Lexaro key goes, with anything else stored under it, not just
// Language.
void SetInterfaceLanguage(std::optional<int> value) {
    reg::Registry r(reg::Access::All);
    r.setRoot(reg::Root::LocalMachine);
    if (!value) {
        r.deleteTree("SOFTWARE\\Velmora\\Lexaro");
        return;
    }
    if (!r.openKey("SOFTWARE\\Velmora\\Lexaro", true))
        throw std::runtime_error("cannot create the language key");
    r.writeInteger("Language", *value);
}

namespace {

// The pointers lead into v's own strings, so v must outlive the result and stay unchanged until
// exec. execvp needs the closing null pointer.
std::vector<char*> cArgs(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// "NAME=value" sets, a bare "NAME" unsets. The split is at the first '=', so "A=b=c" gives A the
// value "b=c". Called in the forked child only, which leaves the test's own environment alone.
void applyEnv(const std::vector<std::string>& extraEnv) {
    for (const auto& kv : extraEnv) {
        auto eq = kv.find('=');
        if (eq == std::string::npos)
            ::unsetenv(kv.c_str());
        else
            ::setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argvIn, std::chrono::milliseconds timeout,
                         const std::vector<std::string>& extraEnv, const std::string& input) {
    std::vector<std::string> argv = argvIn;
    // Close-on-exec drops the original descriptors in the started program; the dup2 copies on 0, 1
    // and 2 do not inherit the flag and stay open.
    int outPipe[2], inPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // The child leads a process group of its own, so that the kill(-pid) on timeout also reaches
    // whatever it started.
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(outPipe[1], 2);
        ::setpgid(0, 0);
        applyEnv(extraEnv);
        auto args = cArgs(argv);
        ::execvp(args[0], args.data());
        // Still in the child: a program that cannot be started shows up as exit code 127 with the
        // reason in the collected output.
        std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(inPipe[0]);
    if (!input.empty()) {
        ssize_t ignored = ::write(inPipe[1], input.data(), input.size());
        (void)ignored;
    }
    ::close(inPipe[1]);

    ProcessResult r;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    // Reads until end of file, which comes once every holder of the pipe's write end has closed
    // it. That is why the parent closes its own copy before this loop.
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        pollfd pfd{outPipe[0], POLLIN, 0};
        // Waits at most 200 ms a turn and never past the deadline: with 1500 ms left it waits 200,
        // with 50 left it waits 50.
        int n = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        if (n > 0) {
            ssize_t got = ::read(outPipe[0], buf, sizeof buf);
            if (got > 0) {
                r.output.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            break;  // EOF
        }
    }
    ::close(outPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    // Overrides a code the child may have returned itself, for instance when it exited but a
    // descendant held the pipe open until the deadline.
    if (r.timedOut)
        r.exitCode = -1;
    return r;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argvIn,
                           const std::vector<std::string>& extraEnv) {
    std::vector<std::string> argv = argvIn;
    static int counter = 0;
    // The pid keeps test programs running side by side apart, the counter the children within one
    // of them.
    m_log = fs::temp_directory_path() / ("lexaro-child-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter++) + ".log");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A file, unlike a pipe, needs no reader: the child cannot block on a full buffer, and
        // log() can be called at any time.
        int fd = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            ::dup2(devnull, 0);
        ::setpgid(0, 0);
        applyEnv(extraEnv);
        auto args = cArgs(argv);
        ::execvp(args[0], args.data());
        std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    m_pid = pid;
}

// Also reaps the child once it has ended. m_pid then becomes -1, so that stop() cannot signal a
// process that was later given the same number.
bool ChildProcess::running() {
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop() {
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        // Grants up to 50 x 20 ms, about a second, to end on SIGTERM before SIGKILL follows.
        // running() does the reaping, so m_pid is still positive afterwards only if the child has
        // not ended.
        for (int i = 0; i < 50; ++i) {
            if (!running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
}

ChildProcess::~ChildProcess() {
    stop();
    std::error_code ec;
    fs::remove(m_log, ec);
}

std::string ChildProcess::log() const {
    return readFile(m_log);
}

ListeningProcess::ListeningProcess(const std::vector<std::string>& argv, const std::string& prefix,
                                   const std::vector<std::string>& extraEnv)
    : m_child(argv, extraEnv) {
    waitUntil(
        [&] {
            const std::string out = m_child.log();
            const auto at = out.find(prefix);
            if (at != std::string::npos) {
                const auto end = out.find_first_not_of("0123456789", at + prefix.size());
                // Digits count only when some other character follows them. The log may be read in
                // mid-write, and "…:41" could be the start of "…:41873".
                if (end != std::string::npos && end > at + prefix.size())
                    m_port = std::stoi(out.substr(at + prefix.size(), end - at - prefix.size()));
            }
            // A child that has ended will announce nothing more, so waiting stops early. m_port,
            // still 0, then tells the failure below.
            return m_port != 0 || !m_child.running();
        },
        std::chrono::seconds(30));
    if (m_port == 0)
        throw std::runtime_error(argv.front() + " did not start listening:\n" + m_child.log());
}

namespace {
std::vector<std::string> serviceCommand(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {(binaryDir() / "lexaro-service").string(), "--port", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}
}  // namespace

ServicePeer::ServicePeer(const std::vector<std::string>& options,
                         const std::vector<std::string>& extraEnv)
    : ListeningProcess(serviceCommand(options), "listening on 127.0.0.1:", extraEnv) {}

SilentListener::SilentListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_fd, 8) != 0)
        throw std::runtime_error("cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // The pipe must exist before the thread starts, since run() polls its read end.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_thread = std::thread([this] { run(); });
}

// run() waits without a timeout, so a byte in the pipe is what ends it. m_accepted is read only
// after the join, when the thread can no longer add to it.
SilentListener::~SilentListener() {
    const char stop = 1;
    (void)!::write(m_wake[1], &stop, 1);
    m_thread.join();
    for (int fd : m_accepted) ::close(fd);
    ::close(m_fd);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void SilentListener::run() {
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Checked before the listening socket, so a stop wins over connections still waiting.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                // Kept open without reading or answering; the client sees a connection that stays
                // silent.
                m_accepted.push_back(c);
                ++m_count;
            }
        }
    }
}

// Matches at the start of a line only: "write_bytes" does not hit "cancelled_write_bytes: 0".
// Gives -1 when the file cannot be read or lacks the key.
long ProcIoCount(int pid, const std::string& key) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string line;
    while (std::getline(io, line))
        if (line.rfind(key + ": ", 0) == 0)
            return std::stol(line.substr(key.size() + 2));
    return -1;
}

// Bound but never put into listening state: connections are refused, and the system gives the port
// to nobody else while the object lives.
RefusingPort::RefusingPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot hold a port on 127.0.0.1");
    m_port = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() {
    ::close(m_fd);
}

ThrowawayUser::ThrowawayUser() {
    static int counter = 0;
    m_name = "lexaro-t" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const ProcessResult made =
        runProcess({"useradd", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                    "/usr/sbin/nologin", "--user-group", m_name});
    if (made.exitCode != 0)
        throw std::runtime_error("useradd " + m_name + " failed: " + made.output);
    const passwd* pw = ::getpwnam(m_name.c_str());
    if (!pw) {
        // The destructor does not run for a constructor that throws, so the account is removed
        // here.
        runProcess({"userdel", m_name});
        throw std::runtime_error("useradd made no entry for " + m_name);
    }
    m_uid = pw->pw_uid;
    m_gid = pw->pw_gid;
}

ThrowawayUser::~ThrowawayUser() {
    // The test ends what it started as this user; a straggler must not keep
    // the account alive.
    if (runProcess({"userdel", m_name}).exitCode != 0)
        runProcess({"userdel", "--force", m_name});
}

// setpriv switches to the user's ids and drops supplementary groups, then env sets the variables
// and starts argv, which must therefore come last.
std::vector<std::string> ThrowawayUser::command(std::vector<std::string> argv) const {
    argv.insert(argv.begin(),
                {"setpriv", "--reuid=" + std::to_string(m_uid), "--regid=" + std::to_string(m_gid),
                 "--clear-groups", "env", "HOME=/", "USER=" + m_name, "LOGNAME=" + m_name});
    return argv;
}

// Binding to port 0 lets the system choose. The socket is closed before returning so that the
// caller can bind the port; nothing reserves it in between.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Each try is a real connection, closed at once, which the server under test will see. A timeout
// of zero returns false without trying.
bool waitForPort(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// A file that cannot be opened reads as empty rather than throwing. ListeningProcess relies on
// this, as its child may not have created the log yet.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

fs::path binaryDir() {
    return LEXARO_BINARY_DIR_PATH;
}

// Registers the module first and the add-in entry only if that succeeded. Success returns an empty
// string, a failing step what it printed.
std::string RegisterOfficeAddIn(const std::string& module, const std::string& progId,
                                const std::string& friendlyName) {
    const std::string regsvr = (binaryDir() / "lexaro-regsvr").string();
    const ProcessResult reg = runProcess({regsvr, module});
    if (reg.exitCode != 0)
        return reg.output;
    const ProcessResult addin = runProcess({regsvr, "--office-addin", progId, "--friendly-name",
                                            friendlyName, "--load-behavior", "3"});
    return addin.exitCode == 0 ? std::string() : addin.output;
}

}  // namespace lexaro::test
