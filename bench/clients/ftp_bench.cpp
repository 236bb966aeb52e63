// Publishing by FTP against a local pyftpdlib server:
//  - FTPTranslate from the call to the navigation (desktop and tray variants)
//    beside a plain upload of the same page: one libcurl transfer in-process,
//    and the curl program (`curl -T page ftp://...`);
//  - the longest pause of the window's event loop (a 1 ms timer) while a
//    5 MB page goes to a throttled server.
//
// Run: bench_ftp --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/browser.h"
#include "core/publish.h"
#include "core/textpage.h"

// POSIX leaves this declaration to the program. It is passed to the spawned children, so the
// server process also receives the password variable set in `Server`.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The server's environment, the upload settings, the libcurl transfer and the netrc file all take
// the password from here, so they cannot drift apart.
const char* kPassword = "bench-password";

// The tests' FTP server script, run as a child for the whole benchmark.
class Server {
public:
    // Makes a temporary folder, starts the script in it and returns only when the script has
    // printed its port. A throttle of 0 leaves the option out; any failure is thrown.
    explicit Server(int throttle) {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/lexaro-ftpbench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        const std::string out = (dir / "server.out").string();
        std::vector<std::string> args = {"/usr/bin/python3",
                                         LEXARO_FTP_SERVER_SCRIPT,
                                         "--root",
                                         (dir / "account").string(),
                                         "--log",
                                         (dir / "commands.log").string()};
        if (throttle > 0) {
            args.push_back("--throttle");
            args.push_back(std::to_string(throttle));
        }
        ::setenv("LEXARO_FTP_PASSWORD", kPassword, 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // The actions run in the order added: standard output is opened on the file first, then
        // standard error is pointed at it, so error messages land there too.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // The pointers refer into the strings of `args`, which must not change or go away before
        // the spawn. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("could not start the FTP server");
        posix_spawn_file_actions_destroy(&actions);
        // The output file is read afresh every 20 ms for up to 20 seconds.
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (port == 0 && Clock::now() < until) {
            std::ifstream in(out);
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            const auto at = s.find("listening on 127.0.0.1:");
            if (at != std::string::npos && s.find('\n', at) != std::string::npos)
                port = std::stoi(s.substr(at + 23));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (port == 0)
            throw std::runtime_error("the FTP server did not start");
    }
    ~Server() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        // Removal happens after the server has ended and can no longer write to the folder. The
        // error code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Valid once the constructor is done, since the port is the one the script reported.
    lexaro::UploadSettings settings() const {
        lexaro::UploadSettings u;
        u.Host = "127.0.0.1";
        u.Port = port;
        u.Username = "lexaro";
        u.Password = kPassword;
        u.PublicBaseUrl = "http://127.0.0.1:1/";
        return u;
    }

    fs::path dir;
    // 0 means not yet known and keeps the constructor's wait going.
    int port = 0;

private:
    pid_t m_pid = -1;
};

// Started at first use and shared by the benchmarks that need no throttle. They call it before
// their loops, so the start-up is not in any measured time.
Server& plainServer() {
    static Server server(0);
    return server;
}

// Notes when Navigate is called; shows nothing.
class TimingBrowser : public lexaro::Browser {
public:
    // This moment ends the interval measured for publishing.
    void Navigate(const std::string&) override { navigatedAt = Clock::now(); }
    void GoBack() override {}
    void GoForward() override {}
    void ExecWB(lexaro::OleCmdId, lexaro::OleCmdExecOpt) override {}
    bool HasDocument() const override { return false; }
    void DocumentSaveAs() override {}
    void SaveDocument(const fs::path&) override {}
    std::string LocationURL() const override { return {}; }
    // Empty until `Navigate` is called, which lets a run without navigation be told from one with
    // it.
    std::optional<Clock::time_point> navigatedAt;
};

std::vector<std::string> pageLines(std::size_t count, std::size_t width) {
    return std::vector<std::string>(count, std::string(width, 'w'));
}

lexaro::PublishJob job(const Server& server, const lexaro::FrontEndProfile& fe,
                       const fs::path& folder, std::vector<std::string> lines) {
    lexaro::PublishJob j;
    j.profile = fe;
    j.lines = std::move(lines);
    j.sourceCode = "en";
    j.targetCode = "fr";
    j.upload = server.settings();
    j.serviceUrl = "http://127.0.0.1:1/babelfish/trurl_pagecontent?url=";
    j.folder = folder;
    j.language = 0;
    return j;
}

const std::vector<std::string>& typicalText() {
    // 20 lines of 60 letters, 1200 characters in all, built once and used for each of the
    // small-page benchmarks, so that their times can be compared.
    static const auto lines = pageLines(20, 60);  // a short paragraph of typed text
    return lines;
}

// `Publisher` reports back through the event loop, so each pass starts the job and then runs a
// local loop until the callback quits it. The callback also comes after a success, with an empty
// exception pointer.
void BM_FTPTranslate(benchmark::State& state) {
    const lexaro::FrontEndProfile fe =
        state.range(0) == 0 ? lexaro::kDesktopProfile : lexaro::kTrayProfile;
    Server& server = plainServer();
    const fs::path folder = server.dir / "local";
    fs::create_directories(folder);
    TimingBrowser browser;
    QEventLoop loop;
    std::exception_ptr error;
    lexaro::Publisher publisher(browser, nullptr, [&](std::exception_ptr e) {
        error = e;
        loop.quit();
    });
    const lexaro::PublishJob j = job(server, fe, folder, typicalText());
    for (auto _ : state) {
        // Cleared so that the time of an earlier pass cannot pass for this one's.
        browser.navigatedAt.reset();
        const auto start = Clock::now();
        publisher.FTPTranslate(j);
        loop.exec();
        if (error || !browser.navigatedAt) {
            state.SkipWithError("publishing failed");
            break;
        }
        // Manual times are given in seconds, whatever unit the report uses. The end is the
        // navigation itself, so leaving the loop afterwards is not counted.
        state.SetIterationTime(std::chrono::duration<double>(*browser.navigatedAt - start).count());
    }
}
// With `UseManualTime` the report rests on the value given to `SetIterationTime`, not on the
// duration of the whole loop body.
BENCHMARK(BM_FTPTranslate)
    ->Arg(0)
    ->Name("FTPTranslate/desktop")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FTPTranslate)
    ->Arg(1)
    ->Name("FTPTranslate/tray")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The blocking form on the calling thread: the same steps without the
// worker thread and the trip back through the event loop.
void BM_FTPTranslateBlocking(benchmark::State& state) {
    Server& server = plainServer();
    const fs::path folder = server.dir / "local";
    fs::create_directories(folder);
    TimingBrowser browser;
    const lexaro::PublishJob j = job(server, lexaro::kDesktopProfile, folder, typicalText());
    for (auto _ : state) {
        // No event loop is needed here: the navigation has happened by the time the call returns.
        const auto start = Clock::now();
        lexaro::FTPTranslate(browser, nullptr, j);
        state.SetIterationTime(std::chrono::duration<double>(*browser.navigatedAt - start).count());
    }
}
BENCHMARK(BM_FTPTranslateBlocking)
    ->Name("FTPTranslate/desktop, blocking")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same page, one libcurl transfer doing connect, login, folder, store, quit.
void BM_LibcurlUpload(benchmark::State& state) {
    Server& server = plainServer();
    const fs::path page = server.dir / "page.html";
    lexaro::BuildTextPage(typicalText(), page, 0);
    // The cast matters because `curl_easy_setopt` is variadic: nothing converts the value, so it
    // must already have the type the large-size option reads. The long constant for the upload
    // switch follows the same rule.
    const auto size = static_cast<curl_off_t>(fs::file_size(page));
    for (auto _ : state) {
        const auto start = Clock::now();
        // The file and the handle are opened anew in each pass and inside the timed part, so no
        // connection is reused and each pass pays for its own login.
        std::FILE* f = std::fopen(page.c_str(), "rb");
        CURL* h = curl_easy_init();
        const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port) + "/httpdocs/" +
                                lexaro::NewPageFileName();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_USERNAME, "lexaro");
        curl_easy_setopt(h, CURLOPT_PASSWORD, kPassword);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READDATA, f);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size);
        // The result is kept and checked only after the clean-up, so that handle and file are
        // released on failure too.
        const CURLcode rc = curl_easy_perform(h);
        curl_easy_cleanup(h);  // QUIT
        std::fclose(f);
        if (rc != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(rc));
            break;
        }
        // Read after the clean-up, so the end of the FTP session is included.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_LibcurlUpload)
    ->Name("plain upload/libcurl")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same page with the curl program, as a person would upload it.
void BM_CurlCommand(benchmark::State& state) {
    Server& server = plainServer();
    const fs::path page = server.dir / "page.html";
    lexaro::BuildTextPage(typicalText(), page, 0);
    // The login goes through a file because command-line arguments show up in the process list.
    const fs::path netrc = server.dir / "netrc";
    {
        // The inner block closes the stream, which writes the text out before curl reads the file.
        std::ofstream out(netrc);
        out << "machine 127.0.0.1 login lexaro password " << kPassword << "\n";
    }
    fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);
    for (auto _ : state) {
        const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port) + "/httpdocs/" +
                                lexaro::NewPageFileName();
        // `-s` hides the progress meter while `-S` still shows errors. `--noproxy "*"` turns
        // proxies off for every host.
        std::vector<std::string> args = {"curl",         "-s",           "-S", "--noproxy",   "*",
                                         "--netrc-file", netrc.string(), "-T", page.string(), url};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The clock starts just before the spawn, so starting the program is part of the result,
        // unlike in the libcurl case.
        const auto start = Clock::now();
        pid_t pid = -1;
        int status = 0;
        // The tests run from left to right: the wait happens only if the spawn worked, and the
        // exit code is read only after a normal exit.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_CurlCommand)
    ->Name("plain upload/curl -T")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The window's event loop while a 5 MB page goes to a server that reads
// 2 MB a second: the longest gap between two ticks of a 1 ms timer, from the
// call until the request has ended.
void BM_EventLoopPauseDuringUpload(benchmark::State& state) {
    // A server of its own, since the throttle is fixed at start: 2 * 1024 * 1024 = 2097152.
    static Server throttled(2 * 1024 * 1024);
    const fs::path folder = throttled.dir / "local";
    fs::create_directories(folder);
    // 50000 lines of 103 letters make 5150000 characters, about 2.5 seconds of upload at the
    // throttled rate.
    const lexaro::PublishJob j =
        job(throttled, lexaro::kTrayProfile, folder, pageLines(50000, 103));
    TimingBrowser browser;
    QEventLoop loop;
    std::exception_ptr error;
    lexaro::Publisher publisher(browser, nullptr, [&](std::exception_ptr e) {
        error = e;
        loop.quit();
    });
    double maxGapMs = 0;
    double uploadMs = 0;
    for (auto _ : state) {
        Clock::time_point last = Clock::now();
        double gap = 0;
        QTimer tick;
        // Qt's default coarse timer may shift its ticks, which would look like pauses of the loop.
        tick.setTimerType(Qt::PreciseTimer);
        // Each tick measures the time since the one before and keeps the largest. Ticks at 1, 2
        // and 10 ms give a gap of 8.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            gap = std::max(gap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        // The window hands over a job it has just made from its text.
        lexaro::PublishJob fresh = j;
        tick.start(1);
        const auto start = Clock::now();
        // Set again so that copying the job above does not count as a pause.
        last = start;
        publisher.FTPTranslate(std::move(fresh));
        // No tick can fire while the call holds this thread, so its duration is entered as a gap
        // by hand.
        gap = std::max(gap, std::chrono::duration<double, std::milli>(Clock::now() - last).count());
        last = Clock::now();
        loop.exec();
        tick.stop();
        if (error) {
            state.SkipWithError("publishing failed");
            break;
        }
        maxGapMs = gap;
        uploadMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The benchmark's time is the longest pause, not the upload; a gap of 8 ms is reported as
        // 0.008 seconds. The upload's duration appears only as a counter.
        state.SetIterationTime(gap / 1000.0);
    }
    state.counters["max_gap_ms"] = maxGapMs;
    state.counters["upload_ms"] = uploadMs;
}
BENCHMARK(BM_EventLoopPauseDuringUpload)
    ->Name("event loop pause/5 MB upload")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The program has its own main because Qt's event loops and timers need an application object that
// exists before any benchmark runs.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Removes the flags it knows from the arguments, so whatever remains is unknown and ends the
    // program with code 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
