// Real translation side by side: lexaro-service with its warm Apertium
// pipelines and Debian's apertium-apy, both on loopback, translating the same
// English pages (served by lexaro-service as web host) from English to
// Spanish. Page latency for a 1 KB and a 20 KB page, pages per second with 4
// clients, and the text form against APY's /translate. The 20 KB page
// repeats eight sentences (as menus and teasers repeat on real pages, and
// the service translates a repeated block once); the distinct 20 KB page
// repeats none, so every sentence goes through the pipelines.
//
//   build/bin/bench_apertium --benchmark_repetitions=3 --benchmark_min_time=3
//
// Each request is a fresh libcurl transfer for both, so connection set-up
// counts the same on either side.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "platform/clients/httpclient.h"
#include "tests/support/testsupport.h"

namespace {

using namespace std::chrono_literals;

// English text of eight sentences in turn, as a page of about `bytes` bytes.
std::string englishPage(std::size_t bytes) {
    static const char* const kSentences[] = {
        "The old man walked slowly along the river and looked at the boats.",
        "Our town has a small library where children read books after school.",
        "Yesterday the weather was cold, but today the sun is shining.",
        "She bought fresh bread, green apples and a bottle of milk at the market.",
        "The new train goes from the city to the coast in less than two hours.",
        "Many people work at home now and meet their colleagues on the internet.",
        "Please write your name and your address on the first page of the form.",
        "The museum opens at nine in the morning and closes at six in the evening.",
    };
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>A day in town</title>"
        "<style>p { margin: 1em }</style></head>\n<body>\n<h1>A day in town</h1>\n";
    const std::string end = "</body></html>\n";
    for (std::size_t i = 0; page.size() + end.size() < bytes; ++i) {
        page += "<p>";
        page += kSentences[i % std::size(kSentences)];
        page += " <a href=\"page" + std::to_string(i % 5) + ".html\">More</a></p>\n";
    }
    return page + end;
}

// English text in which no sentence repeats: a sentence is one of 512
// combinations of subject, action and time.
std::string distinctEnglishPage(std::size_t bytes) {
    static const char* const kWho[] = {
        "The old man",    "Our teacher",       "My sister",   "The young doctor",
        "A tired farmer", "The new neighbour", "Her brother", "The small girl",
    };
    static const char* const kDid[] = {
        "walked slowly along the river",       "bought fresh bread at the market",
        "read a long book in the library",     "wrote a letter to an old friend",
        "cooked dinner for the whole family",  "painted the door of the house green",
        "waited for the train at the station", "cleaned the windows of the kitchen",
    };
    static const char* const kWhen[] = {
        "early in the morning", "after school",   "on Sunday",       "before the storm",
        "last summer",          "in the evening", "during the week", "after the long winter",
    };
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>A day in town</title>"
        "<style>p { margin: 1em }</style></head>\n<body>\n<h1>A day in town</h1>\n";
    const std::string end = "</body></html>\n";
    for (std::size_t i = 0; page.size() + end.size() < bytes && i < 512; ++i) {
        page += "<p>";
        page += std::string(kWho[i % 8]) + " " + kDid[i / 8 % 8] + " " + kWhen[i / 64 % 8] + ".";
        page += " <a href=\"page" + std::to_string(i % 5) + ".html\">More</a></p>\n";
    }
    return page + end;
}

struct Peers {
    lexaro::test::TempDir dir;
    std::unique_ptr<lexaro::test::ServicePeer> service;
    std::unique_ptr<lexaro::test::ChildProcess> apy;
    int servicePort = 0;
    int apyPort = 0;
    std::string error;

    Peers() {
        lexaro::test::writeFile(dir / "page1k.html", englishPage(1024));
        lexaro::test::writeFile(dir / "page20k.html", englishPage(20 * 1024));
        lexaro::test::writeFile(dir / "distinct20k.html", distinctEnglishPage(20 * 1024));
        lexaro::test::writeFile(dir / "settings.conf", "[Engine]\nKind=apertium\n");
        try {
            service = std::make_unique<lexaro::test::ServicePeer>(
                std::vector<std::string>{"--root", dir.path().string()},
                std::vector<std::string>{"LEXARO_SETTINGS=" + (dir / "settings.conf").string()});
            servicePort = service->port();
        } catch (const std::exception& e) {
            error = e.what();
        }
        apyPort = lexaro::test::freePort();
        apy = std::make_unique<lexaro::test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/apertium-apy", "-p", std::to_string(apyPort), "-l",
                                     (dir / "langNames.db").string(), "/usr/share/apertium/modes"});
        if (servicePort != 0 && !lexaro::test::waitForPort(apyPort, 60s))
            error = "apertium-apy did not start:\n" + apy->log();
    }

    std::string service_url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(servicePort) + path;
    }
    std::string apy_url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(apyPort) + path;
    }
};

Peers& peers() {
    static Peers p;
    return p;
}

enum Side { kLexaro, kApy };

std::string pageRequest(Side side, const std::string& page) {
    const Peers& p = peers();
    const std::string address = p.service_url("/" + page);
    if (side == kLexaro)
        return p.service_url("/babelfish/trurl_pagecontent?url=" + address + "&lp=en_es");
    return p.apy_url("/translatePage?url=" + address + "&langpair=en%7Ces&markUnknown=no");
}

std::string textRequest(Side side) {
    const std::string q = "q=The+old+man+walked+slowly+along+the+river+and+looked+at+the+boats.";
    if (side == kLexaro)
        return peers().service_url("/translate?" + q + "&langpair=en%7Ces");
    return peers().apy_url("/translate?" + q + "&langpair=en%7Ces&markUnknown=no");
}

bool fetch(benchmark::State& state, const std::string& url) {
    try {
        lexaro::HttpGetOptions o;
        o.timeout = 120s;
        o.maxBytes = 8 * 1024 * 1024;
        const auto r = lexaro::HttpGet(url, o);
        // "The old man" opens every page and is the text: Spanish "hombre".
        if (r.body.find("hombre") == std::string::npos) {
            state.SkipWithError(("not translated: " + r.body.substr(0, 300)).c_str());
            return false;
        }
        return true;
    } catch (const lexaro::HttpError& e) {
        state.SkipWithError(e.what());
        return false;
    }
}

void run(benchmark::State& state, const std::string& url) {
    if (!peers().error.empty()) {
        state.SkipWithError(peers().error.c_str());
        return;
    }
    // Each side translates once before timing: both keep their pipelines.
    if (state.thread_index() == 0 && !fetch(state, url))
        return;
    for (auto _ : state)
        if (!fetch(state, url))
            break;
    state.SetItemsProcessed(state.iterations());
}

void BM_Page(benchmark::State& state, Side side, const char* page) {
    run(state, pageRequest(side, page));
}
void BM_Text(benchmark::State& state, Side side) {
    run(state, textRequest(side));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Page, lexaro_1k, kLexaro, "page1k.html")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, apy_1k, kApy, "page1k.html")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, lexaro_20k, kLexaro, "page20k.html")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, apy_20k, kApy, "page20k.html")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, lexaro_20k_distinct, kLexaro, "distinct20k.html")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, apy_20k_distinct, kApy, "distinct20k.html")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, lexaro_1k_4clients, kLexaro, "page1k.html")
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, apy_1k_4clients, kApy, "page1k.html")
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Text, lexaro, kLexaro)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Text, apy, kApy)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
