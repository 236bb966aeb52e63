// The interface translator end to end: a Qt program whose menu bar holds one
// menu of 50 items is the window in front, `pellisk --hotkey` is run (as a
// desktop shortcut would), and the time is taken until the dialog's list
// holds all 51 texts with their translations from the local service. Run by
// bench/tray/menus_e2e.sh on a private X server and session bus.
//
//   bench_tray_menus [--benchmark_repetitions=N ...]
// With LEXARO_BENCH_EACH set, each hot key's time goes to stderr as
// "ENGINE MS".
// One case per engine of lexaro-service: apertium (en -> es) and marking.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/testsupport.h"
#include "tray/apptranslate.h"
#include "tray/hotkeybus.h"
#include "widgets/languagepicker.h"

using namespace lexaro::tray;

using namespace lexaro;
using namespace lexaro::test;

namespace {

constexpr int kItems = 50;
constexpr int kSpanish = 4;

template <typename T>
T* child(QObject& parent, const char* name) {
    T* c = parent.findChild<T*>(QString::fromLatin1(name));
    if (!c)
        std::abort();
    return c;
}

int count(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// The fixture gets the focus back by itself once the dialog is hidden; it
// says "active" each time.
bool waitInFront(const ChildProcess& fixture, int seen) {
    return QTest::qWaitFor([&] { return count(fixture.log(), "active") > seen; }, 20000);
}

void HotKeyToListFilled(benchmark::State& state, const char* engine) {
    TempDir dir;
    std::unique_ptr<ServicePeer> service;
    try {
        service = std::make_unique<ServicePeer>(std::vector<std::string>{"--engine", engine});
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    writeFile(dir.path() / "lexaro.conf",
              "[Service]\nTranslationServiceUrl=" + service->formUrl() + "\n");
    ::setenv("LEXARO_SETTINGS", (dir.path() / "lexaro.conf").c_str(), 1);
    ChildProcess fixture({(binaryDir() / "qtmenus").string(), "--items", std::to_string(kItems)});
    if (!waitInFront(fixture, 0)) {
        state.SkipWithError("the fixture did not get the focus");
        return;
    }
    TAppTranslate dialog;
    child<LanguagePicker>(dialog, "DestinationBox")->setCurrentIndex(kSpanish);
    tray::HotKeyReceiver receiver([&] { dialog.HotKeyShow(); });
    if (!receiver.exportOn(QDBusConnection::sessionBus())) {
        state.SkipWithError("no session bus");
        return;
    }
    auto* list = child<QTreeWidget>(dialog, "MenuList");
    const QString pellisk = QString::fromStdString((binaryDir() / "pellisk").string());
    auto* status = child<QLabel>(dialog, "StatusLine");
    const bool marking = std::string_view(engine) == "marking";
    // One hot key, its time in milliseconds; 0 when the list is not right.
    auto hotKey = [&]() -> double {
        const int seen = count(fixture.log(), "active");
        QSignalSpy filled(&dialog, &TAppTranslate::listFilled);
        QElapsedTimer clock;
        clock.start();
        QProcess hotkey;
        hotkey.start(pellisk, {QStringLiteral("--hotkey")});
        if (!filled.wait(20000))
            return 0;
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        hotkey.waitForFinished(5000);
        // Every row translated and nothing said, or the figure means nothing.
        bool complete = list->topLevelItemCount() == kItems + 1 && status->text().isEmpty();
        for (int i = 0; complete && i < list->topLevelItemCount(); ++i) {
            const QString t = list->topLevelItem(i)->text(1);
            complete = marking ? t.startsWith(QStringLiteral("[en_es] ")) : !t.isEmpty();
        }
        dialog.hide();
        if (!waitInFront(fixture, seen))
            return 0;
        return complete ? ms : 0;
    };
    // The service runs all day: its first translation (pipelines warming)
    // is not what a hot key costs.
    if (hotKey() == 0) {
        state.SkipWithError("the list was not filled with translations");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = hotKey();
        if (ms == 0) {
            state.SkipWithError("the list was not filled with translations");
            return;
        }
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
        if (std::getenv("LEXARO_BENCH_EACH"))
            std::fprintf(stderr, "%s %.0f\n", engine, ms);
    }
    // Each hot key's own figure beside Google Benchmark's mean.
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["min_ms"] = times.front();
        state.counters["max_ms"] = times.back();
    }
    ::unsetenv("LEXARO_SETTINGS");
}

BENCHMARK_CAPTURE(HotKeyToListFilled, apertium, "apertium")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(HotKeyToListFilled, marking, "marking")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // This process's windows join the bus too, as pellisk's do.
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
