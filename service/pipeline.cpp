#include "service/pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace lexaro::service {

namespace {

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        dirs.remove_prefix(colon + 1);
    }
}

// Waits at most `tick` ms; -2 once the deadline has passed.
int pollOnce(pollfd* fds, nfds_t n, std::chrono::steady_clock::time_point deadline, int tick) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return -2;
    int rc;
    do {
        rc = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), tick)));
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// write() to a pipe whose reader may be gone: EPIPE instead of a SIGPIPE
// that would end the whole process.
ssize_t writeNoSignal(int fd, const char* data, std::size_t size) {
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    const ssize_t n = ::write(fd, data, size);
    const int saved = errno;
    if (n < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

// Leaves the ended ones unreaped, so their pids cannot be reused before
// stop() signals them.
bool anyEnded(const std::vector<pid_t>& pids) {
    for (pid_t p : pids) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(p), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == p)
            return true;
    }
    return false;
}

}  // namespace

Pipeline::Pipeline(const std::vector<Program>& programs, const std::vector<std::string>& env) {
    if (programs.empty())
        throw PipelineError(PipelineError::Kind::StartFailed, "empty pipeline");

    // Everything the children need is made here: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<std::string> paths;
    for (const Program& p : programs) {
        if (p.empty())
            throw PipelineError(PipelineError::Kind::StartFailed, "empty program in pipeline");
        paths.push_back(findProgram(p[0]));
        if (paths.back().empty())
            throw PipelineError(PipelineError::Kind::StartFailed, "program not found: " + p[0]);
    }
    std::vector<std::vector<char*>> argvs;
    for (const Program& p : programs) {
        std::vector<char*> a;
        for (const std::string& s : p) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        argvs.push_back(std::move(a));
    }
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& add : env)
            replaced = replaced || entry.substr(0, entry.find('=') + 1) ==
                                       std::string_view(add).substr(0, add.find('=') + 1);
        if (!replaced)
            envStrings.emplace_back(entry);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    int prevRead = -1;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        int inPipe[2] = {-1, -1};
        if (i == 0 && ::pipe2(inPipe, O_CLOEXEC) != 0)
            break;
        int outPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0) {
            if (i == 0) {
                ::close(inPipe[0]);
                ::close(inPipe[1]);
            }
            break;
        }
        const int childIn = i == 0 ? inPipe[0] : prevRead;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, m_group);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::dup2(childIn, 0);
            ::dup2(outPipe[1], 1);
            if (devNull >= 0)
                ::dup2(devNull, 2);
            ::close_range(3, ~0U, 0);
            ::execve(paths[i].c_str(), argvs[i].data(), envp.data());
            ::_exit(127);
        }
        if (pid > 0) {
            if (m_group == 0)
                m_group = pid;
            ::setpgid(pid, m_group);  // either side may win the race; both ask the same
            m_pids.push_back(pid);
        }
        if (i == 0) {
            ::close(inPipe[0]);
            m_in = inPipe[1];
        } else {
            ::close(prevRead);
        }
        ::close(outPipe[1]);
        prevRead = outPipe[0];
        if (pid < 0)
            break;
    }
    if (devNull >= 0)
        ::close(devNull);
    m_out = prevRead;
    if (m_pids.size() != programs.size()) {
        stop();
        throw PipelineError(PipelineError::Kind::StartFailed, "cannot start the pipeline");
    }
    ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) | O_NONBLOCK);
    m_alive = true;
}

Pipeline::~Pipeline() {
    stop();
}

bool Pipeline::healthy() const {
    if (!m_alive || anyEnded(m_pids))
        return false;
    pollfd waiting{m_out, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&waiting, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

void Pipeline::stop() {
    m_alive = false;
    if (m_group > 0)
        ::kill(-m_group, SIGKILL);
    for (pid_t p : m_pids) {
        ::kill(p, SIGKILL);  // one that had not joined the group yet
        while (::waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pids.clear();
    m_group = 0;
    if (m_in >= 0)
        ::close(m_in);
    if (m_out >= 0)
        ::close(m_out);
    m_in = m_out = -1;
}

std::string Pipeline::run(std::string_view input, std::chrono::steady_clock::time_point deadline,
                          std::size_t maxOutput) {
    if (!m_alive)
        throw PipelineError(PipelineError::Kind::Died, "the pipeline is not running");
    ++m_uses;
    std::string send;
    send.reserve(input.size() + 1);
    for (char c : input)
        if (c != '\0')
            send += c;
    send += '\0';

    std::string out;
    std::size_t sent = 0;
    char buf[65536];
    // Writing and reading go together: a long page fills the pipes both ways.
    while (true) {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_in, POLLOUT, 0}};
        const nfds_t n = sent < send.size() ? 2 : 1;
        const int rc = pollOnce(fds, n, deadline, 250);
        if (rc == -2) {
            stop();
            throw PipelineError(PipelineError::Kind::TimedOut, "the translation took too long");
        }
        if (rc == 0) {
            // A program that ended leaves the rest waiting for input that
            // never comes: no need to wait for the deadline.
            if (anyEnded(m_pids)) {
                stop();
                throw PipelineError(PipelineError::Kind::Died, "a translation program ended");
            }
            continue;
        }
        if (rc < 0) {
            stop();
            throw PipelineError(PipelineError::Kind::Died, std::strerror(errno));
        }
        if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = writeNoSignal(m_in, send.data() + sent, send.size() - sent);
            if (w < 0 && errno != EAGAIN && errno != EINTR) {
                stop();
                throw PipelineError(PipelineError::Kind::Died, "a translation program ended");
            }
            if (w > 0)
                sent += static_cast<std::size_t>(w);
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            const ssize_t r = ::read(m_out, buf, sizeof buf);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
                stop();
                throw PipelineError(PipelineError::Kind::Died, "a translation program ended");
            }
            if (r > 0) {
                const std::string_view got(buf, static_cast<std::size_t>(r));
                const std::size_t nul = got.find('\0');
                out.append(got.substr(0, nul));
                if (nul != std::string_view::npos) {
                    if (nul + 1 != got.size() || sent != send.size()) {
                        // Out of step with its input: nothing later can be trusted.
                        stop();
                        throw PipelineError(PipelineError::Kind::Died,
                                            "the pipeline answered out of turn");
                    }
                    // Even a whole answer does not make up for a program
                    // gone: the next request would fail.
                    if (anyEnded(m_pids)) {
                        stop();
                        throw PipelineError(PipelineError::Kind::Died,
                                            "a translation program ended");
                    }
                    return out;
                }
                if (out.size() > maxOutput) {
                    stop();
                    throw PipelineError(PipelineError::Kind::TooLarge,
                                        "the translation grew beyond its limit");
                }
            }
        }
    }
}

}  // namespace lexaro::service
