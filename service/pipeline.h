#pragma once

// A chain of programs joined by pipes, started once and kept running: each
// request is written whole, followed by the NUL flush mark, and the answer is
// read up to the NUL the last program writes back. The programs run in a
// process group of their own, so a time-out ends all of them at once.
//
// A NUL from the last program does not prove the chain is whole: when one
// program ends, each after it reads the end of its input and writes a NUL
// of its own, after whatever part got through. Callers that need the whole
// answer send a mark of their own at the end of the input and look for it
// at the end of the answer (see ApertiumEngine).

#include <sys/types.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clients/process.h"

namespace lexaro::service {

class PipelineError : public std::runtime_error {
public:
    enum class Kind { StartFailed, Died, TimedOut, TooLarge };
    PipelineError(Kind kind, const std::string& what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class Pipeline {
public:
    using Program = std::vector<std::string>;  // program name (looked up in PATH) and arguments

    // Starts the programs; throws PipelineError(StartFailed) when one cannot
    // be found. `env` entries ("NAME=value") are added to the environment.
    explicit Pipeline(const std::vector<Program>& programs,
                      const std::vector<std::string>& env = {});
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Sends `input` (NUL bytes dropped) and returns the answer, without its
    // NUL. Throws PipelineError when a program dies (also when one has ended
    // by the time the answer is in), the deadline passes or the answer grows
    // beyond maxOutput; the pipeline is then stopped and alive() is false.
    std::string run(std::string_view input, std::chrono::steady_clock::time_point deadline,
                    std::size_t maxOutput);

    bool alive() const { return m_alive; }
    // Fit to take a request: running, none of its programs ended, and no
    // output waiting (the end marks a dying chain writes).
    bool healthy() const;
    int uses() const { return m_uses; }
    const std::vector<pid_t>& pids() const { return m_pids; }

private:
    void stop();
    // Whether any program has ended; it is left unreaped until stop().
    bool anyEnded() const;

    std::vector<process::Child> m_children;
    std::vector<pid_t> m_pids;  // of m_children
    int m_in = -1;              // write end: the first program's input
    int m_out = -1;             // read end: the last program's output
    bool m_alive = false;
    int m_uses = 0;
};

}  // namespace lexaro::service
