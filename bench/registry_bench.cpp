// Cost of one read and one write in hives of growing size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"

using namespace lexaro::reg;
namespace fs = std::filesystem;

namespace {

// A hive folder with `keys` keys of three values each, made once per size.
fs::path hiveWithKeys(int keys) {
    // mkdtemp overwrites the X's in place, so it needs a writable buffer, and tmpl holds the real
    // folder name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "lexaro-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        std::abort();
    // Set before the cache is dropped, so that the next registry access looks in this folder and
    // not at a hive left from an earlier benchmark.
    setenv("LEXARO_REGISTRY_DIR", tmpl.c_str(), 1);
    ResetCache();
    std::string text = "; bench hive\n";
    for (int i = 0; i < keys; ++i) {
        text += "\n[Software\\Bench\\Key" + std::to_string(i) + "]\n";
        text += "\"Name\"=\"value number " + std::to_string(i) + "\"\n";
        // Hexadecimal: 0x2a is 42, the number the read benchmarks get back.
        text += "\"Count\"=dword:0000002a\n";
        text += "\"Data\"=hex:01,02,03,04,05,06,07,08\n";
    }
    FILE* f = fopen((fs::path(tmpl) / "user.reg").c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return tmpl;
}

void BM_ReadOneValue(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    // The library may call this function several times while it settles the iteration count; each
    // call builds its own hive, outside the timed loop.
    fs::path dir = hiveWithKeys(keys);
    for (auto _ : state) {
        Registry r(Access::Read);
        r.setRoot(Root::CurrentUser);
        // The middle key, which exists for any size from 1 up: 1000 keys run from Key0 to Key999,
        // and this opens Key500.
        r.openKey("Software\\Bench\\Key" + std::to_string(keys / 2), false);
        benchmark::DoNotOptimize(r.readInteger("Count"));
    }
    fs::remove_all(dir);
}

// A read after another process changed the file: the hive is parsed again.
void BM_ReadOneValueColdCache(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    fs::path dir = hiveWithKeys(keys);
    for (auto _ : state) {
        // Inside the timed loop, so the reset itself counts towards the result.
        ResetCache();
        Registry r(Access::Read);
        r.setRoot(Root::CurrentUser);
        r.openKey("Software\\Bench\\Key" + std::to_string(keys / 2), false);
        benchmark::DoNotOptimize(r.readInteger("Count"));
    }
    fs::remove_all(dir);
}

void BM_WriteOneValue(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    fs::path dir = hiveWithKeys(keys);
    std::uint32_t n = 0;
    for (auto _ : state) {
        Registry r;
        r.setRoot(Root::CurrentUser);
        r.openKey("Software\\Bench\\Key" + std::to_string(keys / 2), false);
        // Counting up from 1 makes each write differ from the stored value, first 42, then 1, 2
        // and so on.
        r.writeInteger("Count", static_cast<std::int32_t>(++n));
    }
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_ReadOneValue)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadOneValueColdCache)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteOneValue)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
