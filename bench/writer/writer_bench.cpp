// The Writer bridge against a real headless LibreOffice (private profile,
// the Lexaro extension installed as the tests install it):
//
// - ButtonToAddin: a press as the extension reports it (a line on the
//   bridge's socket) until the add-in's Click handler has read Writer's
//   selection over UNO: what stands between the button and the dialog.
// - ReturnToText: Selection.Range.Paste of a translated page (about 2 KB of
//   HTML) through the bridge until Writer has it in the document.
//
//   build/bin/bench_writer --benchmark_repetitions=5
//
// The dialog itself is Brevant's and costs the same in any host.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QLocalSocket>
#include <QMimeData>
#include <filesystem>

#include "office/writer/writerhost.h"
#include "platform/com/dispatch.h"
#include "platform/com/loader.h"
#include "tests/platform/com/testmodule.h"
#include "tests/support/testsupport.h"
#include "tests/support/writeroffice.h"

using namespace lexaro;
namespace fs = std::filesystem;

namespace {

// The tests' office, with a document to work on.
struct Office : test::WriterOffice {
    Office() {
        std::string text;
        for (int i = 0; i < 30; ++i) text += "Paragraph " + std::to_string(i) + " of the text.\n";
        test::writeFile(files / "doc.txt", text);
        drive({"open", (files / "doc.txt").string()});
        drive({"select", "10", "40"});
    }
    test::TempDir files;
};

Office* g_office = nullptr;
std::unique_ptr<writer::WriterHost> g_host;

void ButtonToAddin(benchmark::State& state) {
    const auto& bars = g_host->state()->bars.bars();
    const int id = bars.at(0)->controls.at(0)->id;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(g_office->clickSocket()));
    if (!socket.waitForConnected(5000)) {
        state.SkipWithError("no bridge socket");
        return;
    }
    int clicks = 0;
    const auto c = QObject::connect(g_host.get(), &writer::WriterHost::clicked, g_host.get(),
                                    [&clicks] { ++clicks; });
    const QByteArray line = "Click?id=" + QByteArray::number(id) + "\n";
    for (auto _ : state) {
        const int before = clicks;
        socket.write(line);
        socket.flush();
        while (clicks == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QObject::disconnect(c);
}

void ReturnToText(benchmark::State& state) {
    std::string html = "<html><body>";
    for (int i = 0; i < 20; ++i)
        html += "<p>[en_fr] Paragraphe <b>" + std::to_string(i) + "</b> du texte traduit.</p>";
    html += "</body></html>";
    auto* data = new QMimeData;
    data->setHtml(QString::fromStdString(html));
    data->setText(QStringLiteral("page"));
    QGuiApplication::clipboard()->setMimeData(data);
    const auto app = office::MakeApplication(g_host->state());
    for (auto _ : state) {
        const com::ComPtr<com::IDispatch> selection =
            com::GetProperty(app.get(), "Selection").objectAs<com::IDispatch>();
        const com::ComPtr<com::IDispatch> range =
            com::GetProperty(selection.get(), "Range").objectAs<com::IDispatch>();
        com::CallMethod(range.get(), "Paste");
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    test::ScopedRegistry registry;
    test::TempDir records;
    test::ScopedEnv record("LEXARO_TEST_RECORD", (records / "record.txt").string());
    test::ScopedEnv behaviour("LEXARO_TEST_ADDIN", "bar");
    if (com::LoadedModule::Load(TEST_ADDIN)->registerServer() != S_OK)
        return 1;
    office::WriteAddinEntry({test::kTestAddinProgId, "Test add-in", "", office::kLoadAtStartup});
    g_office = new Office;
    writer::WriterHostOptions options;
    options.helper = (test::binaryDir() / "lexaro-writer-uno.py").string();
    options.office = g_office->office();
    options.socketPath = g_office->clickSocket();
    g_host = std::make_unique<writer::WriterHost>(std::move(options));
    g_host->startAddins();
    benchmark::RegisterBenchmark("ButtonToAddin", ButtonToAddin)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReturnToText", ReturnToText)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RunSpecifiedBenchmarks();
    g_host->shutdown();
    g_host.reset();
    delete g_office;
    return 0;
}
