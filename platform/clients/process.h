#pragma once

// Child processes started from an argument vector, never through a shell,
// each in a process group of its own (or one it is told to join), so that a
// program and everything it starts can be stopped together. Two ways to use
// it: Run() starts a program, feeds its input, captures its output and waits
// for it up to a deadline; Start() hands back the running child with its
// pipe ends for callers that keep talking to it.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lexaro::process {

// A program that could not be started; error() is the errno of the failure
// (ENOENT for a missing program).
class ProcessError : public std::runtime_error {
public:
    ProcessError(int error, const std::string& message)
        : std::runtime_error(message), m_error(error) {}
    int error() const { return m_error; }

private:
    int m_error;
};

// Where one of a child's standard streams goes.
struct Stream {
    enum class Kind { Null, Pipe, Inherit, Fd, SameAsOutput };
    Kind kind = Kind::Null;
    int fd = -1;  // Fd: a descriptor of ours the child gets a copy of

    static Stream null() { return {Kind::Null, -1}; }
    static Stream pipe() { return {Kind::Pipe, -1}; }
    static Stream inherit() { return {Kind::Inherit, -1}; }
    static Stream from(int fd) { return {Kind::Fd, fd}; }
    // For the error stream only: wherever the output goes.
    static Stream sameAsOutput() { return {Kind::SameAsOutput, -1}; }
};

struct Options {
    std::vector<std::string> argv;  // argv[0] is what the program sees as its name
    // The file executed; empty: argv[0]. Used as given (see FindProgram), so
    // a file the kernel cannot execute is an error, never handed to sh.
    std::filesystem::path program;
    std::filesystem::path directory;  // working folder; empty: ours
    std::vector<std::string> env;     // "NAME=value", added to ours or replacing
    Stream in, out, err;              // /dev/null unless said otherwise
    // A session of its own (it outlives our terminal); else a process group.
    bool newSession = false;
    // The group to join (another child's group()); 0: a new one it leads.
    pid_t group = 0;
};

// A program named bare is looked up on $PATH (empty entries, which would
// mean the current folder, are skipped; without $PATH the usual bin
// folders); a name with a slash is taken as is. Returns the path of an
// executable regular file, or an empty path.
std::filesystem::path FindProgram(const std::string& name);

// write() that reports EPIPE for a pipe whose reader is gone instead of the
// SIGPIPE that would end the whole process.
ssize_t WriteNoSignal(int fd, const char* data, std::size_t size);

// A started child. Owns the parent's ends of its pipes and the duty to reap
// it: destroying a child that still runs stops it (see stop()), unless it
// was detached.
class Child {
public:
    Child() = default;
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    pid_t group() const { return m_group; }
    // Our ends of the pipes asked for (-1 when that stream is no pipe); they
    // stay the child object's to close.
    int in() const { return m_in; }
    int out() const { return m_out; }
    int err() const { return m_err; }
    // Hands the pipe end over to the caller, who closes it.
    int takeIn();
    int takeOut();
    int takeErr();
    void closeIn();

    // Whether the program has ended (it is left unreaped, so its pid cannot
    // be reused before stop() signals it).
    bool ended() const;
    // Waits up to `deadline` for the program to end and reaps it: its wait
    // status, or nullopt while it still runs. Nothing is stopped.
    std::optional<int> wait(std::chrono::steady_clock::time_point deadline);
    // Ends the program and the group it leads or joined: SIGTERM, up to
    // `grace` for the program to end, then SIGKILL (at once when `grace` is
    // zero); then reaps it. Returns its wait status.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    // Lets the program run on; it is reaped in the background when it ends.
    void detach();

private:
    friend Child Start(const Options& options);
    void release();

    pid_t m_pid = -1;
    pid_t m_group = 0;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::optional<int> m_status;  // once reaped
};

// Starts the program; throws ProcessError when it cannot be started (a
// missing or unexecutable file, no resources). The child's signal mask is
// empty and the signals a program expects at their default. Descriptors
// other than the three streams are not inherited.
Child Start(const Options& options);

struct RunLimits {
    std::chrono::steady_clock::time_point deadline;
    // Between SIGTERM and SIGKILL once the deadline has passed.
    std::chrono::milliseconds grace{2000};
    // Bytes kept of each captured stream; the rest is read and dropped, so
    // the program is never held up by a full pipe.
    std::size_t outputCap = 1 << 20;
    std::string input;  // written to the standard input when it is a pipe
};

struct RunResult {
    pid_t pid = -1;  // also the group it led
    int status = 0;  // the wait status
    bool timedOut = false;
    std::string out, err;  // captured streams (those that were pipes)
    bool outTruncated = false;
    bool errTruncated = false;

    bool exited() const;
    int exitCode() const;  // -1 unless it exited
    int signal() const;    // 0 unless a signal ended it
};

// Starts the program, writes limits.input to its input (then closes it) and
// reads its output and error pipes until both are closed and it has ended.
// A program still running, or its output still open, at the deadline is
// stopped with its whole group (timedOut). Throws ProcessError when it cannot
// be started.
RunResult Run(const Options& options, const RunLimits& limits);

}  // namespace lexaro::process
