// Cost of the runtime's calls: creating an object through the registry and a
// module, a property read early-bound against the same read by name, and a
// button click that crosses into the tests' add-in module and back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/loader.h"
#include "platform/office/addins.h"
#include "platform/office/hostapp.h"
#include "platform/registry/registry.h"

using namespace lexaro;
namespace fs = std::filesystem;

namespace {

constexpr GUID kTestAddinClsid = com::GuidLiteral("{29379EBB-25D5-45FF-99AF-D57795DC6F22}");

// A private registry with the tests' module registered, made once.
void RegisterTestModule() {
    static bool done = false;
    if (done)
        return;
    std::string tmpl = (fs::temp_directory_path() / "lexaro-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        std::abort();
    setenv("LEXARO_REGISTRY_DIR", tmpl.c_str(), 1);
    reg::ResetCache();
    if (com::LoadedModule::Load(TEST_ADDIN)->registerServer() != S_OK)
        std::abort();
    done = true;
}

void BM_CreateThroughRegistry(benchmark::State& state) {
    RegisterTestModule();
    com::Loader loader;
    for (auto _ : state) {
        auto object = loader.create<com::IDispatch>(kTestAddinClsid);
        benchmark::DoNotOptimize(object.get());
    }
}
BENCHMARK(BM_CreateThroughRegistry);

void BM_NameEarlyBound(benchmark::State& state) {
    auto app = office::MakeApplication(std::make_shared<office::OfficeState>());
    std::string name;
    for (auto _ : state) {
        app->get_Name(&name);
        benchmark::DoNotOptimize(name.data());
    }
}
BENCHMARK(BM_NameEarlyBound);

void BM_NameLateBound(benchmark::State& state) {
    auto app = office::MakeApplication(std::make_shared<office::OfficeState>());
    for (auto _ : state) {
        com::Variant v = com::GetProperty(app.get(), "Name");
        benchmark::DoNotOptimize(&v);
    }
}
BENCHMARK(BM_NameLateBound);

void BM_NameLateBoundKnownId(benchmark::State& state) {
    auto app = office::MakeApplication(std::make_shared<office::OfficeState>());
    const com::DISPID id = com::GetDispId(app.get(), "Name");
    for (auto _ : state) {
        com::Variant v;
        app->Invoke(id, com::DISPATCH_PROPERTYGET, nullptr, 0, &v);
        benchmark::DoNotOptimize(&v);
    }
}
BENCHMARK(BM_NameLateBoundKnownId);

// One click: the host raises Click, the add-in reads the selection and the
// sections of a document of `range(0)` sections through the object model.
void BM_ClickIntoModule(benchmark::State& state) {
    RegisterTestModule();
    setenv("LEXARO_TEST_ADDIN", "bar", 1);
    unsetenv("LEXARO_TEST_RECORD");
    office::WriteAddinEntry({"LexaroTest.TestAddin", "Test", "", office::kLoadAtStartup});
    auto host = std::make_shared<office::OfficeState>();
    host->document = std::make_shared<office::DocumentModel>();
    std::string text;
    for (int i = 0; i < state.range(0); ++i)
        text += "Paragraph of section " + std::to_string(i) + "\f";
    host->document->setText(text);
    com::Loader loader;
    {
        office::AddinManager manager(
            loader, com::ComPtr<com::IDispatch>(office::MakeApplication(host)), {});
        manager.startup();
        manager.startupComplete();
        const auto bar = host->bars.find("Test");
        if (!bar)
            std::abort();
        for (auto _ : state) office::ClickButton(host, bar, bar->controls[0]);
        manager.shutdown();
    }
    host->closeConnections();
}
BENCHMARK(BM_ClickIntoModule)->Arg(1)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
