#pragma once

// Translation by the Apertium programs installed on this machine. For each
// direction the programs of its mode file run once, in null-flush mode and
// chained by pipes; a page is deformatted once, its distinct blocks sent in
// one stream and read back up to the flush mark (a large page in parts, on
// several idle pipelines at once). An answer counts only when a blank sent
// after all the text comes back at its end and every program still runs;
// otherwise the request fails and the pipeline is replaced. An idle
// pipeline is checked before it is handed out. The programs' time goes into
// the text: markup between blocks never enters the pipeline, and a block
// that repeats is translated once. Pipelines wait warm in a pool; a bounded number of
// requests translate at once, a bounded number wait, the rest are refused.
// Pairs without a direct mode go through Spanish.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service/engine.h"
#include "service/pipeline.h"
#include "service/streamformat.h"

namespace lexaro::service {

// The programs of a mode file, with its shell quoting read; "$1" becomes
// the generator's "-n" (unknown words unmarked), "$2" nothing, and every
// program gets "-z" (null flush) after its name. Throws std::runtime_error
// on what a mode file never holds (redirections, other variables, an
// unclosed quote).
std::vector<Pipeline::Program> ParseMode(std::string_view text);

struct ApertiumOptions {
    std::filesystem::path modesDir = "/usr/share/apertium/modes";
    int concurrent = 0;    // requests translating at once; 0: the number of cores
    int queue = 64;        // requests waiting beyond those; more are refused
    int maxPipelines = 0;  // running pipelines of all directions; 0: twice `concurrent`
    // Uses before a pipeline is replaced. The replacement loads its data off
    // the request path; the old pipeline serves until it is ready.
    int restartAfter = 500;
    long timeoutMs = 30000;  // one request, waiting included
    // A page with at least this much distinct text is cut at its block
    // boundaries and sent to several warm pipelines at once, as many as are
    // idle and have a free turn.
    std::size_t splitBytes = 4096;
    std::size_t maxInputBytes = 1024 * 1024;  // larger pages are refused
};

class ApertiumEngine final : public TranslationEngine {
public:
    // Reads the installed modes; starts nothing yet.
    explicit ApertiumEngine(ApertiumOptions options = {});
    ~ApertiumEngine() override;

    // Whether the modes folder holds a direction this engine can use.
    static bool Installed(const std::filesystem::path& modesDir = "/usr/share/apertium/modes");

    std::string name() const override { return "apertium"; }
    std::vector<std::string> pairs() const override;
    std::string translatePage(std::string_view page, std::string_view pair) const override;
    std::string translateTokens(const TokenizedPage& page, std::string_view pair) const override;
    std::string translateText(std::string_view text, std::string_view pair) const override;

    // Starts `count` pipelines for each direction the pair goes through and
    // waits until each has answered once.
    void warm(std::string_view pair, int count) const;

    // Requests (or parts of one) translating at once.
    int concurrent() const { return m_options.concurrent; }

    // Process ids of the programs of the idle pipelines of a direction
    // ("eng-spa"), for tests that kill one.
    std::vector<pid_t> idleProcesses(const std::string& mode) const;
    // The mode names a pair goes through, in order; empty when it has none.
    std::vector<std::string> route(std::string_view pair) const;
    // Waits until no worn pipeline waits for its replacement (for tests).
    void waitForReplacements() const;

private:
    // Waits for a turn (bounded queue); the turn is given back by release().
    void takeTurn() const;
    // Turns free right now, up to `wanted`, for pipelines that are idle.
    int takeSpareTurns(int wanted, const std::string& mode) const;
    void giveBackTurns(int count) const;
    std::string runRoute(const std::vector<std::string>& modes, std::string stream,
                         std::chrono::steady_clock::time_point deadline) const;
    std::string translateStream(std::string stream, std::string_view pair) const;
    // A segmented page through the pipelines and back into markup.
    std::string translateSegments(const SegmentedPage& segmented, std::string_view pair) const;
    std::vector<std::string> translateUnits(const std::vector<std::string>& units,
                                            std::string_view pair) const;
    std::unique_ptr<Pipeline> acquire(const std::string& mode) const;
    void release(const std::string& mode, std::unique_ptr<Pipeline> p, bool failed) const;
    std::unique_ptr<Pipeline> start(const std::string& mode) const;
    // The replacer thread: starts and warms replacements for worn pipelines.
    void replaceLoop(std::stop_token stop) const;
    // Drops the replacement bookkeeping of a pipeline being stopped, with a
    // replacement not yet begun; called with m_mutex held.
    void forget(const Pipeline* p) const;

    ApertiumOptions m_options;
    std::map<std::string, std::vector<Pipeline::Program>> m_modes;  // "eng-spa" -> programs
    std::map<std::string, std::vector<std::string>> m_routes;       // "en_es" -> modes

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_freed;
    mutable int m_busy = 0;     // requests translating
    mutable int m_waiting = 0;  // requests waiting for their turn
    mutable int m_running = 0;  // pipelines started and not yet stopped
    mutable std::map<std::string, std::vector<std::unique_ptr<Pipeline>>> m_idle;

    // Worn pipelines: false while the replacement warms, true once it has
    // joined the pool and the worn one is to stop at its next release.
    mutable std::map<const Pipeline*, bool> m_worn;
    mutable std::vector<std::pair<std::string, const Pipeline*>> m_toReplace;
    mutable std::condition_variable_any m_replaceWanted;
    mutable std::condition_variable m_replaced;
    mutable std::jthread m_replacer;  // started at the first need; declared last, stopped first
};

}  // namespace lexaro::service
