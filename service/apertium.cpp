#include "service/apertium.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/text/ascii.h"
#include "service/streamformat.h"

namespace lexaro::service {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Directions in the modes folder: service pair ("en_es") -> mode name.
std::map<std::string, std::string> installedDirections(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".mode")
            continue;
        const std::string mode = it->path().stem().string();
        const std::size_t dash = mode.find('-');
        if (dash == std::string::npos || mode.find('-', dash + 1) != std::string::npos)
            continue;  // variants such as "eco-es-fr" or debug modes
        const std::string from = TwoLetterCode(std::string_view(mode).substr(0, dash));
        const std::string to = TwoLetterCode(std::string_view(mode).substr(dash + 1));
        if (!from.empty() && !to.empty())
            out.emplace(from + "_" + to, mode);
    }
    return out;
}

}  // namespace

std::vector<Pipeline::Program> ParseMode(std::string_view text) {
    std::vector<Pipeline::Program> programs(1);
    std::string word;
    bool inWord = false;
    auto endWord = [&] {
        if (inWord)
            programs.back().push_back(word);
        word.clear();
        inWord = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos)
                throw std::runtime_error("unclosed quote in mode file");
            word.append(text.substr(i + 1, close - i - 1));
            inWord = true;
            i = close;
        } else if (c == '"') {
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '\\' && j + 1 < text.size() &&
                    std::string_view("\"\\$`").find(text[j + 1]) != std::string_view::npos)
                    ++j;
                else if (text[j] == '$' || text[j] == '`')
                    throw std::runtime_error("expansion inside quotes in mode file");
                word += text[j];
            }
            if (j >= text.size())
                throw std::runtime_error("unclosed quote in mode file");
            inWord = true;
            i = j;
        } else if (c == '\\' && i + 1 < text.size()) {
            if (text[i + 1] != '\n')
                word += text[i + 1];
            inWord = inWord || text[i + 1] != '\n';
            ++i;
        } else if (c == '$' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            if (inWord)
                throw std::runtime_error("variable inside a word in mode file");
            if (text[i + 1] == '1')
                programs.back().push_back("-n");  // generation without unknown-word marks
            ++i;                                  // "$2" (the tagger's option) is empty
        } else if (c == '|') {
            endWord();
            programs.emplace_back();
        } else if (ascii::IsSpace(c)) {
            endWord();
        } else if (std::string_view("<>;&$`(){}*?#").find(c) != std::string_view::npos) {
            throw std::runtime_error(std::string("unexpected '") + c + "' in mode file");
        } else {
            word += c;
            inWord = true;
        }
    }
    endWord();
    for (Pipeline::Program& p : programs) {
        if (p.empty())
            throw std::runtime_error("empty program in mode file");
        p.insert(p.begin() + 1, "-z");
    }
    return programs;
}

ApertiumEngine::ApertiumEngine(ApertiumOptions options) : m_options(std::move(options)) {
    if (m_options.concurrent <= 0)
        m_options.concurrent = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (m_options.maxPipelines <= 0)
        m_options.maxPipelines = 2 * m_options.concurrent;
    m_options.maxPipelines = std::max(m_options.maxPipelines, m_options.concurrent);

    const auto direct = installedDirections(m_options.modesDir);
    auto load = [&](const std::string& mode) {
        if (m_modes.count(mode))
            return true;
        try {
            m_modes.emplace(mode, ParseMode(readFile(m_options.modesDir / (mode + ".mode"))));
            return true;
        } catch (const std::runtime_error&) {
            return false;  // a mode this engine cannot run is left out
        }
    };
    for (const std::string& pair : ServicePairs()) {
        const std::string from = pair.substr(0, 2), to = pair.substr(3);
        if (auto d = direct.find(pair); d != direct.end()) {
            if (load(d->second))
                m_routes[pair] = {d->second};
            continue;
        }
        const auto first = direct.find(from + "_es"), second = direct.find("es_" + to);
        if (from != "es" && to != "es" && first != direct.end() && second != direct.end() &&
            load(first->second) && load(second->second))
            m_routes[pair] = {first->second, second->second};
    }
}

ApertiumEngine::~ApertiumEngine() = default;

bool ApertiumEngine::Installed(const fs::path& modesDir) {
    return !ApertiumEngine(ApertiumOptions{modesDir}).m_routes.empty();
}

std::vector<std::string> ApertiumEngine::pairs() const {
    std::vector<std::string> out;
    for (const auto& [pair, route] : m_routes) out.push_back(pair);
    return out;
}

std::vector<std::string> ApertiumEngine::route(std::string_view pair) const {
    const auto it = m_routes.find(std::string(pair));
    return it == m_routes.end() ? std::vector<std::string>{} : it->second;
}

std::unique_ptr<Pipeline> ApertiumEngine::start(const std::string& mode) const {
    // The programs read and write UTF-8 whatever the service's own locale.
    return std::make_unique<Pipeline>(m_modes.at(mode), std::vector<std::string>{"LC_ALL=C.UTF-8"});
}

std::unique_ptr<Pipeline> ApertiumEngine::acquire(const std::string& mode) const {
    while (true) {
        std::unique_ptr<Pipeline> p, evicted;
        {
            std::lock_guard lock(m_mutex);
            auto& idle = m_idle[mode];
            if (!idle.empty()) {
                // The one used last, but a worn one only when no other is idle:
                // it is on its way out.
                auto it = std::find_if(idle.rbegin(), idle.rend(),
                                       [this](const auto& q) { return !m_worn.count(q.get()); });
                auto pick = it == idle.rend() ? std::prev(idle.end()) : std::prev(it.base());
                p = std::move(*pick);
                idle.erase(pick);
            } else {
                if (m_running >= m_options.maxPipelines) {
                    // Room for this direction: the pipeline idle longest elsewhere goes.
                    for (auto& [other, list] : m_idle)
                        if (!list.empty()) {
                            evicted = std::move(list.front());
                            list.erase(list.begin());
                            forget(evicted.get());
                            --m_running;
                            break;
                        }
                }
                ++m_running;
            }
        }
        if (p) {
            // A program that ended while the pipeline waited would fail this
            // request: such a pipeline is stopped and the next one tried.
            if (p->healthy())
                return p;
            std::lock_guard lock(m_mutex);
            forget(p.get());
            --m_running;
            continue;
        }
        evicted.reset();
        try {
            return start(mode);
        } catch (const PipelineError& e) {
            std::lock_guard lock(m_mutex);
            --m_running;
            throw EngineError(
                500, "Translator not available",
                "The Apertium programs of " + mode + " cannot be started: " + e.what() + ".");
        }
    }
}

void ApertiumEngine::release(const std::string& mode, std::unique_ptr<Pipeline> p,
                             bool failed) const {
    if (failed || !p->alive()) {
        {
            std::lock_guard lock(m_mutex);
            // A worn pipeline's replacement is already on its way.
            if (m_worn.erase(p.get())) {
                --m_running;
                p.reset();
                return;
            }
        }
        p.reset();
        // Started now, so it has loaded its data by the time it is needed.
        try {
            p = start(mode);
        } catch (const PipelineError&) {
        }
        std::lock_guard lock(m_mutex);
        if (p)
            m_idle[mode].push_back(std::move(p));
        else
            --m_running;
        return;
    }
    std::unique_lock lock(m_mutex);
    if (const auto worn = m_worn.find(p.get()); worn != m_worn.end() && worn->second) {
        // Its replacement has joined the pool.
        m_worn.erase(worn);
        --m_running;
        lock.unlock();
        p.reset();
        m_replaced.notify_all();
        return;
    }
    if (p->uses() >= m_options.restartAfter && !m_worn.count(p.get())) {
        // Replaced off the request path: it serves on while the new one loads.
        m_worn.emplace(p.get(), false);
        ++m_running;
        m_toReplace.emplace_back(mode, p.get());
        if (!m_replacer.joinable())
            m_replacer = std::jthread([this](std::stop_token stop) { replaceLoop(stop); });
        m_replaceWanted.notify_one();
    }
    m_idle[mode].push_back(std::move(p));
}

void ApertiumEngine::forget(const Pipeline* p) const {
    m_worn.erase(p);
    // A replacement not yet begun is not needed any more.
    m_running -= static_cast<int>(
        std::erase_if(m_toReplace, [p](const auto& entry) { return entry.second == p; }));
}

void ApertiumEngine::replaceLoop(std::stop_token stop) const {
    std::unique_lock lock(m_mutex);
    while (m_replaceWanted.wait(lock, stop, [this] { return !m_toReplace.empty(); })) {
        const std::string mode = m_toReplace.front().first;
        const Pipeline* worn = m_toReplace.front().second;
        m_toReplace.erase(m_toReplace.begin());
        lock.unlock();
        std::unique_ptr<Pipeline> fresh;
        try {
            fresh = start(mode);
            (void)fresh->run(DeformatText("The cat."),
                             std::chrono::steady_clock::now() + std::chrono::seconds(120), 65536);
        } catch (const PipelineError&) {
            fresh.reset();
        }
        std::unique_ptr<Pipeline> stopped;
        lock.lock();
        const auto entry = m_worn.find(worn);
        if (!fresh || !fresh->alive()) {
            // No replacement: the worn one serves on and is tried again later.
            --m_running;
            if (entry != m_worn.end())
                m_worn.erase(entry);
        } else {
            auto& idle = m_idle[mode];
            const auto it = std::find_if(idle.begin(), idle.end(),
                                         [worn](const auto& q) { return q.get() == worn; });
            if (it != idle.end()) {
                stopped = std::move(*it);
                idle.erase(it);
                m_worn.erase(worn);
                --m_running;
            } else if (entry != m_worn.end()) {
                entry->second = true;  // busy: it stops when released
            }
            idle.push_back(std::move(fresh));
        }
        lock.unlock();
        stopped.reset();
        fresh.reset();
        m_replaced.notify_all();
        lock.lock();
    }
}

void ApertiumEngine::waitForReplacements() const {
    std::unique_lock lock(m_mutex);
    m_replaced.wait(lock, [this] { return m_worn.empty(); });
}

void ApertiumEngine::takeTurn() const {
    // Waiting for a turn and translating each get the time limit: a long
    // queue must not make a healthy pipeline look stuck.
    const auto turnDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.timeoutMs);
    std::unique_lock lock(m_mutex);
    if (m_busy >= m_options.concurrent) {
        if (m_waiting >= m_options.queue)
            throw EngineError(503, "Translator busy",
                              "Too many translations are waiting; try again shortly.");
        ++m_waiting;
        const bool turn =
            m_freed.wait_until(lock, turnDeadline, [&] { return m_busy < m_options.concurrent; });
        --m_waiting;
        if (!turn)
            throw EngineError(
                503, "Translator busy",
                "No translator became free within " + std::to_string(m_options.timeoutMs) + " ms.");
    }
    ++m_busy;
}

int ApertiumEngine::takeSpareTurns(int wanted, const std::string& mode) const {
    std::lock_guard lock(m_mutex);
    // Only pipelines already warm, beside the one the request's own part
    // takes: starting one costs more than it saves. Requests waiting go first.
    const auto idle = m_idle.find(mode);
    int spare = idle == m_idle.end() ? 0 : static_cast<int>(idle->second.size()) - 1;
    spare = std::min({spare, wanted, m_options.concurrent - m_busy});
    if (m_waiting > 0 || spare <= 0)
        return 0;
    m_busy += spare;
    return spare;
}

void ApertiumEngine::giveBackTurns(int count) const {
    {
        std::lock_guard lock(m_mutex);
        m_busy -= count;
    }
    for (int i = 0; i < count; ++i) m_freed.notify_one();
}

namespace {

// Ends every stream sent to a pipeline. The NUL that comes back does not show
// that the whole chain worked: when a program ends, each one after it reads
// the end of its input and writes a NUL of its own after the part that got
// through. Nor does finding every program running after the answer: a
// program's output closes as it exits, before it can be seen to have ended,
// so the ones after it may have answered by then. This blank is sent after
// all the text; programs pass blanks on unchanged and in order, so it comes
// back last only when every program has read and passed on everything
// before it. Unit names are numbers, and blanks from pages are escaped, so
// no stream holds it otherwise.
constexpr std::string_view kStreamEnd = "[#end]";

}  // namespace

std::string ApertiumEngine::runRoute(const std::vector<std::string>& modes, std::string stream,
                                     std::chrono::steady_clock::time_point deadline) const {
    for (const std::string& mode : modes) {
        std::unique_ptr<Pipeline> p = acquire(mode);
        stream += kStreamEnd;
        try {
            stream = p->run(stream, deadline, stream.size() * 8 + 65536);
        } catch (const PipelineError& e) {
            release(mode, std::move(p), true);
            switch (e.kind()) {
                case PipelineError::Kind::TimedOut:
                    throw EngineError(504, "Translation timed out",
                                      "Apertium (" + mode + ") did not finish within " +
                                          std::to_string(m_options.timeoutMs) +
                                          " ms; its pipeline has been restarted.");
                case PipelineError::Kind::TooLarge:
                    throw EngineError(502, "Translation failed",
                                      "Apertium (" + mode +
                                          ") answered far more than it was given; its pipeline "
                                          "has been restarted.");
                default:
                    throw EngineError(502, "Translation failed",
                                      "Apertium (" + mode + ") stopped while translating (" +
                                          e.what() + "); its pipeline has been restarted.");
            }
        }
        if (!stream.ends_with(kStreamEnd)) {
            release(mode, std::move(p), true);
            throw EngineError(502, "Translation failed",
                              "Apertium (" + mode +
                                  ") answered with part of the text only; its pipeline has been "
                                  "restarted.");
        }
        stream.resize(stream.size() - kStreamEnd.size());
        release(mode, std::move(p), false);
    }
    return stream;
}

namespace {

// Gives the request's turns back however it ends.
struct Turns {
    std::function<void(int)> giveBack;
    int count = 0;
    ~Turns() {
        if (count > 0)
            giveBack(count);
    }
};

// Units travel in one stream, each closed by a blank naming it: "[#3]". The
// units' own blanks are empty or a number, so the names cannot be mistaken.
void appendUnit(std::string& stream, const std::string& unit, std::size_t number) {
    stream += unit;
    stream += "[#";
    stream += std::to_string(number);
    stream += ']';
}

// Splits a translated stream at the unit names, which must come back in
// order, `first` onwards.
void splitUnits(std::string_view stream, std::size_t first, std::size_t count,
                std::vector<std::string>& out, const std::string& mode) {
    std::size_t start = 0, expected = first;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == '\\') {
            ++i;
            continue;
        }
        if (stream[i] != '[' || i + 1 >= stream.size() || stream[i + 1] != '#')
            continue;
        const std::size_t close = stream.find(']', i);
        if (close == std::string_view::npos)
            break;
        const std::string_view name = stream.substr(i + 2, close - i - 2);
        if (expected >= first + count || name != std::to_string(expected))
            break;
        out[expected++] = std::string(stream.substr(start, i - start));
        start = close + 1;
        i = close;
    }
    if (expected != first + count)
        throw EngineError(
            502, "Translation failed",
            "Apertium (" + mode + ") answered out of step with the page it was given.");
}

}  // namespace

std::vector<std::string> ApertiumEngine::translateUnits(const std::vector<std::string>& units,
                                                        std::string_view pair) const {
    requirePair(pair);
    const std::vector<std::string>& modes = m_routes.find(std::string(pair))->second;
    std::vector<std::string> out(units.size());
    if (units.empty())
        return out;
    takeTurn();
    Turns turns{[this](int n) { giveBackTurns(n); }, 1};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.timeoutMs);

    std::size_t total = 0;
    for (const std::string& u : units) total += u.size();
    // A large page goes to several pipelines at once, cut between units.
    const int wanted = static_cast<int>(std::min<std::size_t>(
        units.size(), total / std::max<std::size_t>(m_options.splitBytes, 1)));
    turns.count += takeSpareTurns(wanted - 1, modes.front());
    const std::size_t parts = static_cast<std::size_t>(turns.count);

    std::vector<std::size_t> firsts{0};  // first unit of each part
    std::size_t sum = 0;
    for (std::size_t i = 0; i < units.size() && firsts.size() < parts; ++i) {
        sum += units[i].size();
        if (sum * parts >= total * firsts.size() && i + 1 < units.size())
            firsts.push_back(i + 1);
    }
    firsts.push_back(units.size());

    auto runPart = [&](std::size_t k) {
        std::string stream;
        for (std::size_t i = firsts[k]; i < firsts[k + 1]; ++i) appendUnit(stream, units[i], i);
        const std::string answer = runRoute(modes, std::move(stream), deadline);
        splitUnits(answer, firsts[k], firsts[k + 1] - firsts[k], out, modes.back());
    };
    std::vector<std::exception_ptr> errors(firsts.size() - 1);
    auto guarded = [&](std::size_t k) {
        try {
            runPart(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    std::vector<std::size_t> here{0};  // parts this thread translates
    for (std::size_t k = 1; k + 1 < firsts.size(); ++k) {
        try {
            helpers.emplace_back(guarded, k);
        } catch (const std::system_error&) {
            here.push_back(k);  // no thread to be had: done here, in turn
        }
    }
    for (std::size_t k : here) guarded(k);
    for (std::thread& t : helpers) t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
    return out;
}

std::string ApertiumEngine::translateStream(std::string stream, std::string_view pair) const {
    requirePair(pair);
    takeTurn();
    Turns turn{[this](int n) { giveBackTurns(n); }, 1};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.timeoutMs);
    return runRoute(m_routes.find(std::string(pair))->second, std::move(stream), deadline);
}

namespace {

void requirePageSize(std::size_t bytes, std::size_t limit) {
    if (bytes > limit)
        throw EngineError(413, "Page too large to translate",
                          "The page has " + std::to_string(bytes) +
                              " bytes; this service translates pages of up to " +
                              std::to_string(limit) + " bytes.");
}

}  // namespace

std::string ApertiumEngine::translatePage(std::string_view page, std::string_view pair) const {
    requirePageSize(page.size(), m_options.maxInputBytes);
    return translateSegments(SegmentHtml(page), pair);
}

// The service hands over the tokens it has already read: the page is not
// read again.
std::string ApertiumEngine::translateTokens(const TokenizedPage& page,
                                            std::string_view pair) const {
    requirePageSize(page.text().size(), m_options.maxInputBytes);
    return translateSegments(SegmentHtml(page), pair);
}

std::string ApertiumEngine::translateSegments(const SegmentedPage& segmented,
                                              std::string_view pair) const {
    const std::vector<std::string> translated = translateUnits(segmented.units, pair);
    try {
        return AssembleHtml(segmented, translated);
    } catch (const std::runtime_error& e) {
        throw EngineError(
            502, "Translation failed",
            std::string("Apertium's answer does not fit the page: ") + e.what() + ".");
    }
}

std::string ApertiumEngine::translateText(std::string_view text, std::string_view pair) const {
    if (text.size() > m_options.maxInputBytes)
        throw EngineError(413, "Text too large to translate",
                          "This service translates texts of up to " +
                              std::to_string(m_options.maxInputBytes) + " bytes.");
    return ReformatText(translateStream(DeformatText(text), pair));
}

void ApertiumEngine::warm(std::string_view pair, int count) const {
    for (const std::string& mode : route(pair)) {
        std::vector<std::unique_ptr<Pipeline>> started;
        for (int i = 0; i < count; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (m_running >= m_options.maxPipelines)
                    break;
                ++m_running;
            }
            try {
                started.push_back(start(mode));
            } catch (const PipelineError&) {
                std::lock_guard lock(m_mutex);
                --m_running;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (auto& p : started) {
            try {
                (void)p->run(DeformatText("The cat."), deadline, 65536);
            } catch (const PipelineError&) {
            }
            release(mode, std::move(p), false);
        }
    }
}

std::vector<pid_t> ApertiumEngine::idleProcesses(const std::string& mode) const {
    std::lock_guard lock(m_mutex);
    std::vector<pid_t> out;
    if (auto it = m_idle.find(mode); it != m_idle.end())
        for (const auto& p : it->second) out.insert(out.end(), p->pids().begin(), p->pids().end());
    return out;
}

}  // namespace lexaro::service
