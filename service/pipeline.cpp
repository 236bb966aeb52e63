/*
 * Starts a chain of programs and passes one request at a time through it. The constructor joins
 * them by pipes and keeps only the first one's input and the last one's output; run() then writes
 * and reads these two in one poll loop until the answer's NUL arrives. Failures inside that loop
 * go through stop(), after which the object stays but refuses further requests, so its owner has
 * to build a new one. Nothing here locks, so calls to run() must not overlap.
 */
#include "service/pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/clients/process.h"

namespace lexaro::service {

namespace {

// Waits at most `tick` ms; -2 once the deadline has passed.
int pollOnce(pollfd* fds, nfds_t n, std::chrono::steady_clock::time_point deadline, int tick) {
    // Rounded down to whole milliseconds: with less than 1 ms left the deadline counts as passed.
    // With 90 ms left and a tick of 250 the wait is 90.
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

}  // namespace

Pipeline::Pipeline(const std::vector<Program>& programs, const std::vector<std::string>& env) {
    if (programs.empty())
        throw PipelineError(PipelineError::Kind::StartFailed, "empty pipeline");

    // All names are looked up before the first start, so a missing program is reported while there
    // is still no process to end.
    std::vector<std::filesystem::path> paths;
    for (const Program& p : programs) {
        if (p.empty())
            throw PipelineError(PipelineError::Kind::StartFailed, "empty program in pipeline");
        paths.push_back(process::FindProgram(p[0]));
        if (paths.back().empty())
            throw PipelineError(PipelineError::Kind::StartFailed, "program not found: " + p[0]);
    }
    try {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            process::Options options;
            options.argv = programs[i];
            options.program = paths[i];
            options.env = env;
            // Each program reads what the one before writes; all share the
            // first one's group.
            options.in =
                i == 0 ? process::Stream::pipe() : process::Stream::from(m_children.back().out());
            options.out = process::Stream::pipe();
            options.err = process::Stream::null();
            options.group = i == 0 ? 0 : m_children.front().group();
            m_children.push_back(process::Start(options));
            m_pids.push_back(m_children.back().pid());
            // Were this read end left open here, a program whose reader has ended would not get a
            // broken pipe and could block on a full one.
            if (i > 0)
                ::close(m_children[i - 1].takeOut());  // the next program holds it now
        }
    } catch (const process::ProcessError&) {
        // A constructor that throws does not get its destructor run, so the programs already
        // started are ended here.
        stop();
        throw PipelineError(PipelineError::Kind::StartFailed, "cannot start the pipeline");
    }
    // From here on the two descriptors belong to the pipeline and stop() closes them. The write
    // end is made non-blocking because a poll that reports room does not promise room for all: a
    // blocking write of a long page could hang while the answer waits unread.
    m_in = m_children.front().takeIn();
    m_out = m_children.back().takeOut();
    ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) | O_NONBLOCK);
    m_alive = true;
}

bool Pipeline::anyEnded() const {
    return std::any_of(m_children.begin(), m_children.end(),
                       [](const process::Child& c) { return c.ended(); });
}

Pipeline::~Pipeline() {
    stop();
}

bool Pipeline::healthy() const {
    if (!m_alive || anyEnded())
        return false;
    pollfd waiting{m_out, POLLIN, 0};
    int rc;
    do {
        // A zero time-out only looks. poll reports a hang-up even when not asked for it, so a
        // closed output makes the pipeline unfit just as waiting bytes do.
        rc = ::poll(&waiting, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

// May be called again, as the destructor does after a failed run: the lists are then empty and
// both descriptors -1, so nothing is closed twice.
void Pipeline::stop() {
    m_alive = false;
    // The first program's stop ends the whole group; the others are reaped.
    for (process::Child& c : m_children) c.stop();
    m_children.clear();
    m_pids.clear();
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
    // Counted before anything is sent, so failed requests count as well.
    ++m_uses;
    // A NUL inside the input would act as a flush mark and bring an answer too early. The five
    // bytes "ab", NUL, "cd" go out as "abcd" and one NUL.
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
        // Once all is sent the write end is left out: it would nearly always be ready, and the
        // loop would spin instead of waiting for output. The read end comes first so that a count
        // of 1 keeps it.
        const nfds_t n = sent < send.size() ? 2 : 1;
        // The tick bounds how long a quiet chain goes without the check for ended programs below.
        const int rc = pollOnce(fds, n, deadline, 250);
        if (rc == -2) {
            stop();
            throw PipelineError(PipelineError::Kind::TimedOut, "the translation took too long");
        }
        if (rc == 0) {
            // A program that ended leaves the rest waiting for input that
            // never comes: no need to wait for the deadline.
            if (anyEnded()) {
                stop();
                throw PipelineError(PipelineError::Kind::Died, "a translation program ended");
            }
            continue;
        }
        if (rc < 0) {
            stop();
            throw PipelineError(PipelineError::Kind::Died, std::strerror(errno));
        }
        // Errors and hang-ups are let through too, so that the write itself fails and ends the
        // request. EAGAIN and EINTR just mean another turn.
        if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = process::WriteNoSignal(m_in, send.data() + sent, send.size() - sent);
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
                    // The NUL must be the last byte read and the input fully sent. Reading "abc"
                    // and NUL gives nul 3 of 4 bytes and passes; one more byte behind it fails.
                    if (nul + 1 != got.size() || sent != send.size()) {
                        // Out of step with its input: nothing later can be trusted.
                        stop();
                        throw PipelineError(PipelineError::Kind::Died,
                                            "the pipeline answered out of turn");
                    }
                    // Even a whole answer does not make up for a program
                    // gone: the next request would fail.
                    if (anyEnded()) {
                        stop();
                        throw PipelineError(PipelineError::Kind::Died,
                                            "a translation program ended");
                    }
                    return out;
                }
                // Checked after each read, so out never holds more than one buffer, 65536 bytes,
                // above the limit.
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
