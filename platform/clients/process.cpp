/*
 * Starts programs with posix_spawn, moves data through their pipes and sees to it that they are
 * reaped. Start turns Options into a running process and returns a Child, which owns the pid and
 * our pipe ends; destroying it stops the process unless detach gave it up. Run builds on that: it
 * starts the child, feeds and reads the pipes in one poll loop, waits until the deadline and stops
 * what is still running. Once m_status holds a value the child is reaped and its pid may belong to
 * someone else, so the methods that signal or wait test it first.
 */
#include "platform/clients/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace fs = std::filesystem;

namespace lexaro::process {

namespace {

using Clock = std::chrono::steady_clock;

// stat follows links, so a link to a program counts. The type check keeps out folders, for which
// X_OK means permission to enter.
bool isExecutableFile(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Setting -1 makes a second call harmless; otherwise it could close a descriptor that has since
// been given the same number.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The time left in the form poll wants. A deadline 5 ms past gives 0, so poll just looks and
// returns, where -5 would wait for ever; the upper bound keeps a far deadline within an int.
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits until the child has ended or the deadline has passed; true when it
// has ended. With `reap`, the wait status goes to `status`; without, the
// child stays a zombie (its pid, and so its group, cannot be reused).
bool waitEnd(pid_t pid, Clock::time_point deadline, bool reap, int& status) {
    // A pidfd becomes readable when the process ends, which lets poll wait for it with a time
    // limit. On kernels without the call this is -1 and the loop below polls with waitid instead.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd pfd{pidfd, POLLIN, 0};
        int n;
        do {
            n = ::poll(&pfd, 1, msLeft(deadline));
        } while (n < 0 && errno == EINTR);
        ::close(pidfd);
        if (n <= 0)
            return false;
    }
    // After a successful poll the child has ended and waitid need not wait. Without a pidfd,
    // WNOHANG keeps it from blocking past the deadline.
    const int flags = WEXITED | (reap ? 0 : WNOWAIT) | (pidfd >= 0 ? 0 : WNOHANG);
    for (;;) {
        siginfo_t info{};
        const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, flags);
        if (rc == 0 && info.si_pid == pid) {
            // Rebuilds the status word waitpid would give, because waitid reports its parts
            // separately and the W* macros expect the word. Exit code 3 becomes 3 << 8 = 768, and
            // WEXITSTATUS gives 3 again; death by signal 9 becomes 9, with 0x80 added for a core
            // dump.
            status = info.si_code == CLD_EXITED
                         ? (info.si_status & 0xff) << 8
                         : (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
            return true;
        }
        if (rc < 0 && errno != EINTR)
            return false;
        if (rc == 0 && pidfd < 0) {
            // Kernels without pidfd: look now and then.
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// The environment with `add` ("NAME=value") put in: a variable of the same
// name is replaced.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& add) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        // The comparison includes the equals sign, so PATH=/x replaces PATH=/bin but leaves
        // PATHEXT=y alone.
        for (const std::string& a : add)
            replaced = replaced || entry.substr(0, entry.find('=') + 1) ==
                                       std::string_view(a).substr(0, a.find('=') + 1);
        if (!replaced)
            out.emplace_back(entry);
    }
    out.insert(out.end(), add.begin(), add.end());
    return out;
}

// posix_spawn's attributes and file actions, released however Start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

// A name with a slash is taken as a path and not searched for; other names go through PATH in
// order, and the first executable file wins. Empty PATH entries, which a shell reads as the
// current folder, are skipped. The result is empty when nothing fits.
fs::path FindProgram(const std::string& name) {
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return isExecutableFile(name) ? fs::path(name) : fs::path();
    const char* pathEnv = std::getenv("PATH");
    std::string_view path = pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
    while (!path.empty()) {
        const auto colon = path.find(':');
        const std::string_view dir = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
        if (dir.empty())
            continue;
        fs::path candidate = fs::path(dir) / name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

// Writes to a pipe whose reader may be gone. SIGPIPE is blocked for this thread alone, so a closed
// pipe comes back as -1 with EPIPE and does not kill the process, and no process-wide handler has
// to change.
ssize_t WriteNoSignal(int fd, const char* data, std::size_t size) {
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    const ssize_t n = ::write(fd, data, size);
    const int saved = errno;
    if (n < 0 && errno == EPIPE) {
        // The SIGPIPE is pending on this thread now: take it before unblocking.
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The signal calls above may have changed errno, and callers decide by it.
    errno = saved;
    return n;
}

// ---------------------------------------------------------------------------
// Child

Child::~Child() {
    release();
}

// The source is left with pid -1 and no descriptors, so its destructor neither stops the child nor
// closes pipes that now belong here.
Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_group(std::exchange(other.m_group, 0)),
      m_in(std::exchange(other.m_in, -1)),
      m_out(std::exchange(other.m_out, -1)),
      m_err(std::exchange(other.m_err, -1)),
      m_status(std::exchange(other.m_status, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_group = std::exchange(other.m_group, 0);
        m_in = std::exchange(other.m_in, -1);
        m_out = std::exchange(other.m_out, -1);
        m_err = std::exchange(other.m_err, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

// Stops a child that has not been reaped, which can block until it is gone, then closes our pipe
// ends. Shared by the destructor and move assignment, so assigning over a running child ends it.
void Child::release() {
    if (m_pid > 0 && !m_status)
        stop();
    closeFd(m_in);
    closeFd(m_out);
    closeFd(m_err);
    m_pid = -1;
}

// Hands the descriptor to the caller, who must close it; the Child forgets it and gives -1 the
// next time.
int Child::takeIn() {
    return std::exchange(m_in, -1);
}
int Child::takeOut() {
    return std::exchange(m_out, -1);
}
int Child::takeErr() {
    return std::exchange(m_err, -1);
}
void Child::closeIn() {
    closeFd(m_in);
}

// WNOWAIT leaves the child unreaped, so a later wait or stop still gets its status. When nothing
// has ended waitid also returns 0, with si_pid left at 0, hence the second test.
bool Child::ended() const {
    if (m_status)
        return true;
    if (m_pid <= 0)
        return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == m_pid;
}

// Reaps the child and keeps its status, so a repeated call returns the same value at once. No
// value means that the deadline passed, waiting failed or there is no child; after a timeout the
// child goes on running and can be waited for again.
std::optional<int> Child::wait(Clock::time_point deadline) {
    if (m_status || m_pid <= 0)
        return m_status;
    int status = 0;
    if (!waitEnd(m_pid, deadline, true, status))
        return std::nullopt;
    m_status = status;
    return m_status;
}

// Ends the child and, where it has one, its process group, and returns the wait status. With a
// grace period SIGTERM goes first and the child may finish by itself; zero goes straight to
// SIGKILL. A child that already ended keeps its own exit status, since a signal does not change a
// zombie.
int Child::stop(std::chrono::milliseconds grace) {
    if (m_status)
        return *m_status;
    if (m_pid <= 0)
        return 0;
    int status = 0;
    // The group is signalled while its leader is still unreaped: until then
    // its id cannot have passed to anyone else.
    if (grace.count() > 0) {
        if (m_group > 0)
            ::kill(-m_group, SIGTERM);
        ::kill(m_pid, SIGTERM);
        waitEnd(m_pid, Clock::now() + grace, false, status);
    }
    // Sent even when the child ended within the grace period: helpers in its group may have
    // ignored SIGTERM.
    if (m_group > 0)
        ::kill(-m_group, SIGKILL);
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_status = status;
    return status;
}

// Lets the child run on without us. A small thread waits for it so that it does not stay a zombie;
// it gets a copy of the pid because this object may be gone by then. Our pipe ends are closed, so
// a child reading its input sees the end of it.
void Child::detach() {
    if (m_pid > 0 && !m_status) {
        const pid_t pid = m_pid;
        try {
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (...) {
            // No thread to be had: the child is reaped when we end.
        }
    }
    closeFd(m_in);
    closeFd(m_out);
    closeFd(m_err);
    m_pid = -1;
    m_status.reset();
}

// ---------------------------------------------------------------------------
// Starting

Child Start(const Options& options) {
    if (options.argv.empty())
        throw ProcessError(EINVAL, "no program to start");
    const fs::path program = options.program.empty() ? fs::path(options.argv[0]) : options.program;

    SpawnSetup setup;
    // Our ends of the pipes, and the child's ends closed once it has them.
    int ours[3] = {-1, -1, -1};
    int theirs[3] = {-1, -1, -1};
    // closeFd marks what it closed with -1, so this may run at any stage, also after the child's
    // ends have been closed.
    auto cleanup = [&] {
        for (int i = 0; i < 3; ++i) {
            closeFd(ours[i]);
            closeFd(theirs[i]);
        }
    };
    const Stream* streams[3] = {&options.in, &options.out, &options.err};
    for (int i = 0; i < 3; ++i) {
        const Stream& s = *streams[i];
        switch (s.kind) {
            case Stream::Kind::Null:
                posix_spawn_file_actions_addopen(&setup.actions, i, "/dev/null",
                                                 i == 0 ? O_RDONLY : O_WRONLY, 0);
                break;
            case Stream::Kind::Pipe: {
                int p[2];
                // Close-on-exec keeps both ends out of programs that other threads start
                // meanwhile. The dup2 in the child makes a copy without that flag, so the child
                // keeps its own end.
                if (::pipe2(p, O_CLOEXEC) != 0) {
                    const int err = errno;
                    cleanup();
                    throw ProcessError(err, "cannot make a pipe for " + program.string() + ": " +
                                                std::strerror(err));
                }
                // p[0] is the reading end and p[1] the writing end. We write to the child's input
                // (i = 0) and read its output and errors.
                ours[i] = i == 0 ? p[1] : p[0];
                theirs[i] = i == 0 ? p[0] : p[1];
                posix_spawn_file_actions_adddup2(&setup.actions, theirs[i], i);
                break;
            }
            case Stream::Kind::Fd:
                posix_spawn_file_actions_adddup2(&setup.actions, s.fd, i);
                break;
            case Stream::Kind::SameAsOutput:
                // The actions run in the order they were added, so for the error stream descriptor
                // 1 already leads to the place chosen for the output.
                posix_spawn_file_actions_adddup2(&setup.actions, 1, i);
                break;
            case Stream::Kind::Inherit:
                break;
        }
    }
    // Descriptors of other threads' work (not all are close-on-exec) stay ours.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // The folder changes in the child alone; the current folder of this process, shared by its
    // threads, stays as it is.
    if (!options.directory.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.directory.c_str());

    // Blocked and ignored signals are passed on through exec. Starting with an empty mask and
    // default actions makes SIGTERM from stop and SIGPIPE from a closed pipe work whatever this
    // process has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        // A group of 0 makes the child the leader of a new group whose id is its own pid; another
        // value puts it into that existing group.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attr, options.group);
    }
    posix_spawnattr_setflags(&setup.attr, flags);

    // These pointers lead into the strings of options.argv and envStrings, so neither may change
    // before posix_spawn returns. Both lists end with a null pointer.
    std::vector<char*> argv;
    argv.reserve(options.argv.size() + 1);
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** env = environ;
    if (!options.env.empty()) {
        envStrings = mergedEnvironment(options.env);
        for (std::string& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the path is already resolved, and a file
    // the kernel cannot execute is reported (ENOEXEC), never handed to sh.
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), env);
    // Must happen here even on success: while this process holds a writing end too, reading the
    // child's output would never reach its end.
    for (int& fd : theirs) closeFd(fd);
    if (rc != 0) {
        cleanup();
        throw ProcessError(rc, "cannot start " + program.string() + ": " + std::strerror(rc));
    }
    Child child;
    child.m_pid = pid;
    // Has to match the attributes set above, because stop signals this group. With a new session
    // or group 0 the child leads a group numbered like its pid.
    child.m_group = options.newSession || options.group == 0 ? pid : options.group;
    child.m_in = ours[0];
    child.m_out = ours[1];
    child.m_err = ours[2];
    return child;
}

// ---------------------------------------------------------------------------
// Running to completion

bool RunResult::exited() const {
    return WIFEXITED(status);
}
// -1 stands for a program that a signal ended, which no real exit code (0 to 255) can be mistaken
// for.
int RunResult::exitCode() const {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
int RunResult::signal() const {
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Runs a program to its end within limits.deadline and collects its output. Reading goes on until
// the pipes reach their end, so a helper that inherited one can keep this waiting after the
// program itself has exited. On a timeout the output read so far stays in the result. Should an
// exception leave this function, the Child's destructor stops the program.
RunResult Run(const Options& options, const RunLimits& limits) {
    Child child = Start(options);
    RunResult result;
    result.pid = child.pid();
    if (child.in() >= 0) {
        ::fcntl(child.in(), F_SETFL, ::fcntl(child.in(), F_GETFL) | O_NONBLOCK);
        // With nothing to send, closing at once tells a program that reads its input that there is
        // none.
        if (limits.input.empty())
            child.closeIn();
    }

    std::size_t sent = 0;
    char buf[65536];
    // Reads one piece and returns whether the pipe should stay open: false at the end or on a real
    // error.
    auto capture = [&](int fd, std::string& into, bool& truncated) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0)
            return errno == EINTR || errno == EAGAIN;
        if (n == 0)
            return false;
        // Bytes past the cap are read and dropped, because a full pipe would block the child. With
        // a cap of 65536 and 65000 bytes held, 1000 more leave room for 536; the rest is lost and
        // truncated is set.
        const std::size_t room = limits.outputCap - std::min(limits.outputCap, into.size());
        const std::size_t got = static_cast<std::size_t>(n);
        into.append(buf, std::min(room, got));
        if (got > room)
            truncated = true;
        return true;
    };
    // Feeding and reading go together: a long input and a long answer fill
    // the pipes both ways.
    while (child.in() >= 0 || child.out() >= 0 || child.err() >= 0) {
        // Open pipes are packed to the front, and which tells the stream behind each slot: once
        // the input is closed, slot 0 holds the output and which[0] is 1.
        pollfd fds[3];
        int which[3];
        nfds_t n = 0;
        if (child.in() >= 0)
            fds[n] = {child.in(), POLLOUT, 0}, which[n++] = 0;
        if (child.out() >= 0)
            fds[n] = {child.out(), POLLIN, 0}, which[n++] = 1;
        if (child.err() >= 0)
            fds[n] = {child.err(), POLLIN, 0}, which[n++] = 2;
        const int ready = ::poll(fds, n, msLeft(limits.deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // 0 means the deadline passed. A failed poll also ends the loop but is no timeout, so the
        // child still gets its wait below.
        if (ready <= 0) {
            result.timedOut = ready == 0;
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (which[i] == 0) {
                const ssize_t w = WriteNoSignal(child.in(), limits.input.data() + sent,
                                                limits.input.size() - sent);
                // The pipe does not block, so a write may take just a part; sent marks where the
                // next round goes on.
                if (w > 0)
                    sent += static_cast<std::size_t>(w);
                // A program that stops reading early just gets no more input.
                if (sent == limits.input.size() || (w < 0 && errno != EAGAIN && errno != EINTR))
                    child.closeIn();
            } else if (which[i] == 1) {
                if (!capture(child.out(), result.out, result.outTruncated))
                    ::close(child.takeOut());
            } else if (!capture(child.err(), result.err, result.errTruncated)) {
                ::close(child.takeErr());
            }
        }
    }
    // Closed pipes do not mean that the program has ended, so the rest of the time goes to waiting
    // for it. If it does not end in time, it is stopped as after a timeout in the loop.
    if (!result.timedOut) {
        if (const auto status = child.wait(limits.deadline)) {
            result.status = *status;
            return result;
        }
        result.timedOut = true;
    }
    result.status = child.stop(limits.grace);
    return result;
}

}  // namespace lexaro::process
