// What replacing worn Apertium pipelines costs the requests: one client
// translating a sentence after another in process, with pipelines replaced
// every 20 uses beside pipelines never replaced, in one run. The replacement
// loads its data off the request path, so the worst request should stay near
// the typical one instead of waiting for a cold pipeline (over a second).
//
//   build/bin/bench_apertium_restart --benchmark_repetitions=3

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "service/apertium.h"

namespace {

using lexaro::service::ApertiumEngine;
using lexaro::service::ApertiumOptions;

const ApertiumEngine& engine(int restartAfter) {
    static std::map<int, std::unique_ptr<ApertiumEngine>> engines;
    auto& e = engines[restartAfter];
    if (!e) {
        ApertiumOptions o;
        o.concurrent = 1;
        o.restartAfter = restartAfter;
        e = std::make_unique<ApertiumEngine>(o);
        e->warm("en_es", 1);
    }
    return *e;
}

void BM_Sentences(benchmark::State& state) {
    if (!ApertiumEngine::Installed()) {
        state.SkipWithError("Apertium's English-Spanish data is not installed");
        return;
    }
    const ApertiumEngine& e = engine(static_cast<int>(state.range(0)));
    double worst = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(e.translateText("The old man walks to the green house.", "en_es"));
        worst = std::max(worst, std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - started)
                                    .count());
    }
    state.counters["worst_ms"] = worst;
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// 1,000,000,000 uses: never replaced within the run.
BENCHMARK(BM_Sentences)
    ->ArgName("restartAfter")
    ->Arg(20)
    ->Arg(1000000000)
    ->Iterations(400)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
