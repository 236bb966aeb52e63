// Cost of the registry store beside the plain file operations it stands on:
//   BM_PlainAtomicRewrite/N  writing a file of the size of an N-key hive the
//                            safe way (new file, flush, rename, folder flush)
//   BM_WriteOneValue/N       one value written in an N-key hive
//   BM_ReadOneValue/N        one value read (hive unchanged since the last read)
//   BM_ReadAfterOtherWriter/N one value read after another process's write
//   BM_QueryInLargeKey/N     one value read in a key of N values
//   BM_Import/N              lexaro-reg import's path: read, parse and write N values
// Run: build/bin/bench_registry (the hives lie in the system temp folder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/regformat.h"
#include "platform/registry/registry.h"

using namespace lexaro::reg;
namespace fs = std::filesystem;

namespace {

fs::path NewHiveFolder() {
    std::string tmpl = (fs::temp_directory_path() / "lexaro-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        std::abort();
    setenv("LEXARO_REGISTRY_DIR", tmpl.c_str(), 1);
    ResetCache();
    return tmpl;
}

void WriteFile(const fs::path& p, const std::string& text) {
    FILE* f = fopen(p.c_str(), "w");
    if (!f)
        std::abort();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// A hive folder whose user hive has `keys` keys of three values each.
fs::path HiveWithKeys(int keys) {
    fs::path dir = NewHiveFolder();
    std::string text = "; bench hive\n";
    for (int i = 0; i < keys; ++i) {
        text += "\n[Software\\Bench\\Key" + std::to_string(i) + "]\n";
        text += "\"Name\"=\"value number " + std::to_string(i) + "\"\n";
        text += "\"Count\"=dword:0000002a\n";
        text += "\"Data\"=hex:01,02,03,04,05,06,07,08\n";
    }
    WriteFile(dir / "user.reg", text);
    // Once through the store, so the file is in the store's own layout and size.
    Registry r;
    r.setRoot(Root::CurrentUser);
    r.openKey("Software\\Bench\\Key0", false);
    r.writeInteger("Count", 42);
    return dir;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What any careful program pays to replace a file of this size.
void BM_PlainAtomicRewrite(benchmark::State& state) {
    const fs::path dir = HiveWithKeys(static_cast<int>(state.range(0)));
    const std::string text = ReadFile(dir / "user.reg");
    const fs::path target = dir / "plain.reg";
    int n = 0;
    for (auto _ : state) {
        const fs::path tmp = dir / ("plain.reg.tmp-" + std::to_string(++n));
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), target.c_str()) != 0)
            state.SkipWithError("plain rewrite failed");
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dfd);
        ::close(dfd);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    fs::remove_all(dir);
}

void BM_WriteOneValue(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const fs::path dir = HiveWithKeys(keys);
    std::uint32_t n = 0;
    for (auto _ : state) {
        Registry r;
        r.setRoot(Root::CurrentUser);
        r.openKey("Software\\Bench\\Key" + std::to_string(keys / 2), false);
        r.writeInteger("Count", static_cast<std::int32_t>(++n));
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(dir / "user.reg"));
    fs::remove_all(dir);
}

void BM_ReadOneValue(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const fs::path dir = HiveWithKeys(keys);
    for (auto _ : state) {
        Registry r(Access::Read);
        r.setRoot(Root::CurrentUser);
        r.openKey("Software\\Bench\\Key" + std::to_string(keys / 2), false);
        benchmark::DoNotOptimize(r.readInteger("Count"));
    }
    fs::remove_all(dir);
}

// Another process changed the hive: the read parses it again.
void BM_ReadAfterOtherWriter(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const fs::path dir = HiveWithKeys(keys);
    for (auto _ : state) {
        ResetCache();  // as if the file held another process's change
        Registry r(Access::Read);
        r.setRoot(Root::CurrentUser);
        r.openKey("Software\\Bench\\Key" + std::to_string(keys / 2), false);
        benchmark::DoNotOptimize(r.readInteger("Count"));
    }
    fs::remove_all(dir);
}

void BM_QueryInLargeKey(benchmark::State& state) {
    const int values = static_cast<int>(state.range(0));
    const fs::path dir = NewHiveFolder();
    std::string text = "[Software\\Large]\n";
    for (int i = 0; i < values; ++i)
        text += "\"Value" + std::to_string(i) + "\"=dword:" + std::to_string(10000000 + i) + "\n";
    WriteFile(dir / "user.reg", text);
    int i = 0;
    for (auto _ : state) {
        Registry r(Access::Read);
        r.setRoot(Root::CurrentUser);
        r.openKey("Software\\Large", false);
        // Spread over the key, the last values included.
        benchmark::DoNotOptimize(r.readInteger("VALUE" + std::to_string(values - 1 - i)));
        i = (i + 7919) % values;
    }
    fs::remove_all(dir);
}

// The path lexaro-reg import takes: the file read, checked whole, then one
// write per hive.
void BM_Import(benchmark::State& state) {
    const int values = static_cast<int>(state.range(0));
    const fs::path dir = HiveWithKeys(100);
    // Two files of other data in turn: an import that changes nothing writes nothing.
    fs::path files[2];
    for (int f = 0; f < 2; ++f) {
        std::string text = "; import\n";
        for (int i = 0; i < values; ++i) {
            if (i % 100 == 0)
                text += "\n[HKEY_CURRENT_USER\\Software\\Imported\\Key" + std::to_string(i / 100) +
                        "]\n";
            text += "\"Value" + std::to_string(i) + "\"=\"imported text " + std::to_string(i) +
                    (f ? " b" : " a") + "\"\n";
        }
        files[f] = dir / ("import" + std::to_string(f) + ".txt");
        WriteFile(files[f], text);
    }
    int turn = 0;
    for (auto _ : state) {
        const fs::path& file = files[turn++ % 2];
        WriteKeys(format::ParseExport(ReadFile(file), file));
    }
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_PlainAtomicRewrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOneValue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOneValue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAfterOtherWriter)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryInLargeKey)->Arg(40000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Import)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
