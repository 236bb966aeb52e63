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
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QLocalSocket>
#include <QMimeData>
#include <filesystem>

#include "office/writer/writerhost.h"
#include "platform/com/dispatch.h"
#include "platform/com/loader.h"
#include "tests/com/testmodule.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
namespace fs = std::filesystem;

namespace {

// Sets up a private office in a fixed order: profile, extension, soffice process, document. A
// failing step throws from the constructor, so an Office that exists has its document open and a
// selection made.
struct Office {
    // The process id in the pipe name keeps two runs at the same time from reaching each other's
    // office.
    Office() : connect("pipe,name=lexaro_writer_bench_" + std::to_string(getpid())) {
        const fs::path profile = dir / "profile";
        fs::create_directories(profile);
        const std::string profileUrl = "-env:UserInstallation=file://" + profile.string();
        std::vector<std::string> unopkg = {"unopkg", "add", profileUrl, WRITER_OXT};
        if (geteuid() == 0) {  // unopkg refuses per-user installs by root
            // The account nobody must be able to pass through the temporary directory to reach the
            // profile, which the next step hands over to it. HOME is pointed there too, as the
            // command would otherwise keep root's.
            fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
            test::runProcess({"chown", "-R", "nobody:nogroup", profile.string()});
            unopkg.insert(unopkg.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                           "--clear-groups", "env", "HOME=" + profile.string()});
        }
        if (test::runProcess(unopkg, std::chrono::seconds(120)).exitCode != 0)
            throw std::runtime_error("unopkg add failed");
        // Chosen before soffice starts, because the path is handed over in the child's
        // environment. The host is later given the same path.
        socket = (dir / "bridge.sock").string();
        // Uses the same profile URL as unopkg above; with another profile the extension would not
        // be there. The --accept argument opens the pipe that drive() and the host connect to.
        soffice = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"soffice", "--headless", "--invisible", "--norestore",
                                     "--nologo", "--nodefault", "--accept=" + connect + ";urp;",
                                     profileUrl},
            std::vector<std::string>{"LEXARO_WRITER_SOCKET=" + socket,
                                     "LEXARO_WRITER_NO_AUTOSTART=1"});
        std::string text;
        for (int i = 0; i < 30; ++i) text += "Paragraph " + std::to_string(i) + " of the text.\n";
        test::writeFile(dir / "doc.txt", text);
        // The document must be open before the selection can be made. The selection gives the
        // add-in's Click handler something to read.
        drive({"open", (dir / "doc.txt").string()});
        drive({"select", "10", "40"});
    }
    // Runs the driver script once per command and waits up to 90 seconds for it. For example
    // {"select", "10", "40"} becomes python3, the script, --connect, the pipe, select, 10, 40.
    void drive(std::vector<std::string> args) const {
        args.insert(args.begin(), {"/usr/bin/python3", WRITER_DRIVER, "--connect", connect});
        if (test::runProcess(args, std::chrono::seconds(90)).exitCode != 0)
            throw std::runtime_error("writerdriver failed");
    }
    // Declared first and so destroyed last: the soffice member goes before the directory that
    // holds its profile and socket.
    test::TempDir dir;
    std::string connect;
    std::string socket;
    std::unique_ptr<test::ChildProcess> soffice;
};

// Benchmark functions are handed only their State, so the office and the host are globals. main
// sets both before the benchmarks run.
Office* g_office = nullptr;
std::unique_ptr<writer::WriterHost> g_host;

void ButtonToAddin(benchmark::State& state) {
    const auto& bars = g_host->state()->bars.bars();
    // The first control on the first bar. at() throws if startAddins has left no bar or no
    // control.
    const int id = bars.at(0)->controls.at(0)->id;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(g_office->socket));
    if (!socket.waitForConnected(5000)) {
        state.SkipWithError("no bridge socket");
        return;
    }
    int clicks = 0;
    // The handler refers to the local counter, so the connection has to be cut before this
    // function returns.
    const auto c = QObject::connect(g_host.get(), &writer::WriterHost::clicked, g_host.get(),
                                    [&clicks] { ++clicks; });
    const QByteArray line = "Click?id=" + QByteArray::number(id) + "\n";
    for (auto _ : state) {
        const int before = clicks;
        socket.write(line);
        // Pushes the line out now instead of leaving it to the event loop. The wait below sleeps
        // until events arrive, so it does not spin while the click is on its way.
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
    // The clipboard takes ownership of data, so it is not deleted here. It is filled once, outside
    // the timed loop.
    QGuiApplication::clipboard()->setMimeData(data);
    const auto app = office::MakeApplication(g_host->state());
    for (auto _ : state) {
        // Selection and Range are fetched again on each pass, so the figure covers the whole chain
        // of calls and not Paste alone.
        const com::ComPtr<com::IDispatch> selection =
            com::GetProperty(app.get(), "Selection").objectAs<com::IDispatch>();
        const com::ComPtr<com::IDispatch> range =
            com::GetProperty(selection.get(), "Range").objectAs<com::IDispatch>();
        com::CallMethod(range.get(), "Paste");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is made, which reads it to choose the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    test::ScopedRegistry registry;
    test::TempDir records;
    test::ScopedEnv record("LEXARO_TEST_RECORD", (records / "record.txt").string());
    test::ScopedEnv behaviour("LEXARO_TEST_ADDIN", "bar");
    if (com::LoadedModule::Load(TEST_ADDIN)->registerServer() != S_OK)
        return 1;
    // The add-in must be registered and listed before startAddins() below goes looking for add-ins
    // to load.
    office::WriteAddinEntry({test::kTestAddinProgId, "Test add-in", "", office::kLoadAtStartup});
    // Comes before the host, whose options take the pipe and the socket path from it.
    g_office = new Office;
    writer::WriterHostOptions options;
    options.helper = (test::binaryDir() / "lexaro-writer-uno.py").string();
    options.connect = g_office->connect;
    options.socketPath = g_office->socket;
    g_host = std::make_unique<writer::WriterHost>(std::move(options));
    g_host->startAddins();
    benchmark::RegisterBenchmark("ButtonToAddin", ButtonToAddin)->Unit(benchmark::kMillisecond);
    // The count is fixed because each paste changes the document the next one works on; 20 passes
    // bound how far it can grow.
    benchmark::RegisterBenchmark("ReturnToText", ReturnToText)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RunSpecifiedBenchmarks();
    // Taken down in reverse: the host lets go first, while the office it talks to still exists.
    g_host->shutdown();
    g_host.reset();
    delete g_office;
    return 0;
}
