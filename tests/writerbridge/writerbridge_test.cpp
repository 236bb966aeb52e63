// The Writer bridge against a real headless LibreOffice: one office for the
// whole program, with a private profile that holds the Lexaro extension, and
// a fresh three-paragraph document per case, opened by the test. The bridge
// runs in this process (as lexaro-writer runs it); the tests act on Writer
// and read it back over UNO through writerdriver.py, never through the
// bridge's own helper.
//
// The tests' add-in shows what the bridge presents (bar, selection, paste);
// Brevant itself then translates against the loopback FTP server and the
// local service and returns the page into Writer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>
#include <optional>
#include <sstream>

#include "office/writer/writerhost.h"
#include "platform/com/loader.h"
#include "tests/com/testmodule.h"
#include "tests/support/testsupport.h"
#include "tests/support/windowenvironment.h"

#ifdef BREVANT_MODULE
#include <QWebEngineView>

#include "tests/support/publishpeers.h"
#endif

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

namespace {

// The tests select by character offset, with one position for each paragraph break: "Alpha one"
// covers 0 to 8, "Beta two" starts at 10 and "Gamma three" at 19. Changing a paragraph shifts the
// offsets used in the cases below.
const std::vector<std::string> kParagraphs = {"Alpha one", "Beta two", "Gamma three"};

// The one office of this program, with the extension installed in its
// private profile.
class Writer {
public:
    // The process id keeps the pipe name apart from that of another run of this program on the
    // same machine.
    Writer() : m_connect("pipe,name=lexaro_writer_test_" + std::to_string(getpid())) {
        const fs::path profile = m_dir / "profile";
        fs::create_directories(profile);
        m_socket = (m_dir / "bridge.sock").string();
        const std::string profileUrl = "-env:UserInstallation=file://" + profile.string();
        // unopkg refuses a per-user install as root: then it runs as nobody
        // in a profile nobody owns, which the office (as root) can still use.
        std::vector<std::string> unopkg = {"unopkg", "add", profileUrl, WRITER_OXT};
        std::vector<std::string> env = {"HOME=" + profile.string()};
        if (geteuid() == 0) {
            // The temporary folder itself still belongs to root. Execute permission for others
            // lets nobody pass through it to the profile without being able to list it.
            fs::permissions(m_dir.path(), fs::perms::others_exec, fs::perm_options::add);
            runProcess({"chown", "-R", "nobody:nogroup", profile.string()});
            // Put in front of the finished command, so unopkg and its arguments run unchanged
            // under the other user, with HOME pointing into the profile that this user now owns.
            unopkg.insert(unopkg.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                           "--clear-groups", "env", "HOME=" + profile.string()});
        }
        const ProcessResult added = runProcess(unopkg, std::chrono::seconds(120), env);
        // An exception here leaves g_writer null, because the assignment in SetUpTestSuite never
        // happens. A later suite then tries to start the office again.
        if (added.exitCode != 0)
            throw std::runtime_error("unopkg add failed: " + added.output);
        // Started only after unopkg has finished with the profile. The socket path reaches the
        // extension through the environment and has to be the one the bridge gets in
        // startBridge().
        m_office = std::make_unique<ChildProcess>(
            std::vector<std::string>{"soffice", "--headless", "--invisible", "--norestore",
                                     "--nologo", "--nodefault", "--accept=" + m_connect + ";urp;",
                                     profileUrl},
            std::vector<std::string>{"LEXARO_WRITER_SOCKET=" + m_socket,
                                     "LEXARO_WRITER_NO_AUTOSTART=1"});
    }
    const std::string& connect() const { return m_connect; }
    const std::string& socket() const { return m_socket; }
    std::string log() const { return m_office->log(); }

    // One action of writerdriver.py; its JSON answer.
    QJsonObject drive(std::vector<std::string> args) const {
        // Four entries go in front, so the action given by the caller, such as "open", ends up at
        // args[4], where the error text below picks it up.
        args.insert(args.begin(), {"/usr/bin/python3", WRITER_DRIVER, "--connect", m_connect});
        const ProcessResult r = runProcess(args, std::chrono::seconds(90));
        // The answer is one line; the office's own warnings (javaldx under
        // load) may come before or after it on the same output.
        QJsonDocument doc;
        const QList<QByteArray> lines = QByteArray::fromStdString(r.output).split('\n');
        // Goes from the last line to the first and stops at the first one that parses as a JSON
        // object. A warning line yields a document that is no object, so the search goes on past
        // it.
        for (auto line = lines.rbegin(); line != lines.rend() && !doc.isObject(); ++line)
            doc = QJsonDocument::fromJson(line->trimmed());
        // An answer counts only together with exit code 0. Everything else throws, with the
        // office's log attached, so callers need not check the result.
        if (r.exitCode != 0 || !doc.isObject())
            throw std::runtime_error("writerdriver " + args[4] + ": " + r.output + log());
        return doc.object();
    }

private:
    // Declared first and so destroyed last: the profile and the socket's folder outlast m_office,
    // which uses them.
    TempDir m_dir;
    std::string m_connect;
    std::string m_socket;
    std::unique_ptr<ChildProcess> m_office;
};

// Created by the first suite that needs it and shared by all later ones. Only WriterEnvironment
// deletes it.
Writer* g_writer = nullptr;

// The office ends with the program, not with the first suite that used it.
class WriterEnvironment : public testing::Environment {
public:
    void TearDown() override {
        delete g_writer;
        g_writer = nullptr;
    }
};
// The initializer runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, and it must not be deleted here.
testing::Environment* const kWriterEnvironment =
    testing::AddGlobalTestEnvironment(new WriterEnvironment);

std::vector<std::string> Paragraphs(const QJsonObject& text) {
    std::vector<std::string> out;
    for (const auto& p : text.value("paragraphs").toArray())
        out.push_back(p.toString().toStdString());
    return out;
}

// Common base of the suites. A case opens its document, makes its selection, starts the bridge and
// then presses a button. The office is shared between cases, while the document file, the settings
// and the bridge are new for each.
class WriterBridge : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!g_writer)
            g_writer = new Writer;
    }

    // Only writes the file. Opening is left to the test, which may want it read-only. The line end
    // after the last paragraph does not count as a fourth one: tests compare the text read back
    // with kParagraphs directly.
    void SetUp() override {
        m_document = m_files / "three.txt";
        std::string text;
        for (const auto& p : kParagraphs) text += p + "\n";
        writeFile(m_document, text);
    }
    // The bridge is shut down before it is destroyed. It is null when a test failed before
    // startBridge(), and a test that already called shutdown() makes this a second call on the
    // same bridge.
    void TearDown() override {
        if (host)
            host->shutdown();
        host.reset();
    }

    void openDocument(bool readOnly = false) {
        std::vector<std::string> args = {"open", m_document.string()};
        if (readOnly)
            args.push_back("readonly");
        g_writer->drive(args);
    }
    // Takes a start and a length, not a start and an end: 10 and 8 select "Beta two".
    void select(int start, int length) {
        g_writer->drive({"select", std::to_string(start), std::to_string(length)});
    }
    std::vector<std::string> documentText() const { return Paragraphs(g_writer->drive({"text"})); }
    QJsonValue toolbar(const std::string& name) const {
        return g_writer->drive({"toolbar", name}).value("toolbar");
    }

    // Pipe and socket must be those the office was started with. Add-ins have to be registered
    // before this call, because startAddins() is what brings them in; the fixtures do so in
    // SetUp().
    void startBridge() {
        writer::WriterHostOptions options;
        options.helper = (binaryDir() / "lexaro-writer-uno.py").string();
        options.connect = g_writer->connect();
        options.socketPath = g_writer->socket();
        host = std::make_unique<writer::WriterHost>(std::move(options));
        host->startAddins();
    }
    // Presses the bar's button in Writer and waits until its Click ran here.
    void press(const std::string& bar) {
        int clicks = 0;
        // Connected before the button is pressed, so that a click arriving early is counted too.
        const auto counting = QObject::connect(host.get(), &writer::WriterHost::clicked, host.get(),
                                               [&clicks] { ++clicks; });
        g_writer->drive({"press", bar});
        const bool clicked = QTest::qWaitFor([&] { return clicks > 0; }, 20000);
        // Comes before the assertion on purpose: the lambda refers to the local `clicks`, and a
        // failing ASSERT returns at once, which would leave the connection pointing at a dead
        // variable.
        QObject::disconnect(counting);
        // ASSERT leaves only this function, not the test. Callers that must stop wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(clicked) << g_writer->log();
    }

    WindowEnvironment env;
    TempDir m_files;
    fs::path m_document;
    std::unique_ptr<writer::WriterHost> host;
};

// ---- What the bridge presents, seen by the tests' add-in ------------------

class TestAddinInWriter : public WriterBridge {
protected:
    // Everything the add-in needs, its registration, its entry for loading at startup and its
    // behaviour, is in place before a test calls startBridge().
    void SetUp() override {
        WriterBridge::SetUp();
        ASSERT_EQ(com::LoadedModule::Load(TEST_ADDIN)->registerServer(), S_OK);
        office::WriteAddinEntry({kTestAddinProgId, "Test add-in", "", office::kLoadAtStartup});
        // Set here and not in a member initializer, because behaviour() is virtual. During
        // construction of this base the call would not reach the override in SelectionInWriter,
        // and its add-in would paste as well.
        m_behaviour.emplace("LEXARO_TEST_ADDIN", behaviour());
    }
    std::vector<std::string> record() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(m_record));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Returns the last line that starts with `prefix`, or an empty string if there is none, so a
    // comparison also fails when the add-in recorded nothing.
    std::string lastRecord(const std::string& prefix) const {
        std::string found;
        for (const auto& line : record())
            if (line.rfind(prefix, 0) == 0)
                found = line;
        return found;
    }

    // The add-in's behaviours: its bar, and a paste after every click.
    virtual const char* behaviour() const { return "bar,paste"; }

    // m_files belongs to the base class and exists by now. m_recordEnv below reads this path, so
    // the two must stay in this order.
    fs::path m_record = m_files / "record.txt";
    ScopedEnv m_recordEnv{"LEXARO_TEST_RECORD", m_record.string()};
    std::optional<ScopedEnv> m_behaviour;
};

TEST_F(TestAddinInWriter, TheAddinsBarIsAWriterToolbarUntilShutdown) {
    openDocument();
    startBridge();
    const QJsonValue bar = toolbar("Test");
    ASSERT_TRUE(bar.isObject()) << g_writer->log();
    EXPECT_TRUE(bar["visible"].toBool());
    const QJsonArray buttons = bar["buttons"].toArray();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]["label"].toString(), "~Test");
    // Only the start is compared, since the id that follows is not fixed by the test.
    EXPECT_TRUE(buttons[0]["command"].toString().startsWith("vnd.lexaro.bridge:Click?id="));

    host->shutdown();  // OnBeginShutdown deletes the bar
    // isNull() holds for a JSON null only. An answer without the key "toolbar" would give an
    // undefined value and fail here, so the driver has to state that the bar is gone.
    EXPECT_TRUE(toolbar("Test").isNull());
}

struct SelectionCase {
    const char* name;
    int start;
    int length;
    const char* expected;  // as the add-in records it, "\r" written "\\r"
};

class SelectionInWriter : public TestAddinInWriter,
                          public testing::WithParamInterface<SelectionCase> {
protected:
    // With a paste after the click, the check that the document is unchanged could not hold.
    const char* behaviour() const override { return "bar"; }  // no paste
};

TEST_P(SelectionInWriter, PressingTheButtonHandsTheAddinWritersText) {
    openDocument();
    select(GetParam().start, GetParam().length);
    startBridge();
    ASSERT_NO_FATAL_FAILURE(press("Test"));
    EXPECT_EQ(lastRecord("Click"), std::string("Click tag=Test text=") + GetParam().expected);
    EXPECT_EQ(documentText(), kParagraphs);  // reading changes nothing
}

// "AcrossParagraphs" takes 8 positions from 6: "one" is 3, the paragraph break 1 and "Beta" 4.
// With a length of 0 the add-in gets the whole document, with each paragraph closed by "\r", the
// last one included.
INSTANTIATE_TEST_SUITE_P(Cases, SelectionInWriter,
                         testing::Values(SelectionCase{"Word", 10, 4, "Beta"},
                                         SelectionCase{"AcrossParagraphs", 6, 8, "one\\rBeta"},
                                         SelectionCase{"NothingSelected", 3, 0,
                                                       "Alpha one\\rBeta two\\rGamma three\\r"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestAddinInWriter, PasteReplacesTheSelectionInWriter) {
    openDocument();
    select(10, 8);  // "Beta two"
    startBridge();
    auto* data = new QMimeData;
    // Both formats carry the same words, so the expected paragraph is "Uno dos" whichever of them
    // Writer takes.
    data->setHtml("<html><body><p>Uno <b>dos</b></p></body></html>");
    data->setText("Uno dos");
    // The clipboard takes ownership of the data, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(data);
    ASSERT_NO_FATAL_FAILURE(press("Test"));
    EXPECT_EQ(lastRecord("Paste"), "Paste S_OK (0x00000000)");
    const auto text = documentText();
    // At least three, not exactly three: the paste may bring a paragraph break of its own. The
    // checks that follow therefore look at the first, second and last paragraph and make sure that
    // "Beta two" is gone.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.front(), "Alpha one");
    EXPECT_EQ(text[1], "Uno dos");
    EXPECT_EQ(text.back(), "Gamma three");
    EXPECT_EQ(std::count(text.begin(), text.end(), "Beta two"), 0);
}

TEST_F(TestAddinInWriter, PasteIntoAReadOnlyDocumentIsRefusedAndChangesNothing) {
    openDocument(/*readOnly=*/true);
    select(10, 8);
    startBridge();
    auto* data = new QMimeData;
    data->setText("Uno dos");
    QGuiApplication::clipboard()->setMimeData(data);
    ASSERT_NO_FATAL_FAILURE(press("Test"));
    // Reading still works in a read-only document: the add-in gets the selection, and only the
    // paste that follows is refused.
    EXPECT_EQ(lastRecord("Click"), "Click tag=Test text=Beta two");
    EXPECT_NE(lastRecord("Paste").find("E_ACCESSDENIED"), std::string::npos) << lastRecord("Paste");
    EXPECT_EQ(documentText(), kParagraphs);
}

TEST_F(TestAddinInWriter, ASecondBridgeForTheSameSocketIsRefused) {
    openDocument();
    startBridge();
    writer::WriterHostOptions options;
    options.helper = (binaryDir() / "lexaro-writer-uno.py").string();
    options.connect = g_writer->connect();
    options.socketPath = g_writer->socket();
    // The refusal comes from the constructor, so no second object ever exists. The press below
    // shows that the failed attempt did not take the socket from the first bridge.
    EXPECT_THROW(writer::WriterHost second(std::move(options)), writer::WriterError);
    // The first one still gets the clicks.
    ASSERT_NO_FATAL_FAILURE(press("Test"));
}

#ifdef BREVANT_MODULE

// ---- Brevant in Writer, end to end ----------------------------------------

std::vector<QWidget*> OpenDialogs() {
    // The add-in runs in this process, so its dialogs are among the application's own top-level
    // widgets. Closed dialogs that are not yet freed are left out by the visibility check.
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TranslateForm" && w->isVisible())
            out.push_back(w);
    return out;
}

class BrevantInWriter : public WriterBridge {
protected:
    static void SetUpTestSuite() {
        // This function hides the one in the base class, which GoogleTest then does not call by
        // itself. Without this line g_writer would stay null when this suite runs alone.
        WriterBridge::SetUpTestSuite();
        peers = new PublishPeers;
        ASSERT_TRUE(peers->ready()) << peers->logs();
    }
    static void TearDownTestSuite() {
        delete peers;
        peers = nullptr;
    }
    void SetUp() override {
        WriterBridge::SetUp();
        // Writes into the settings folder of this case's `env`, so it is repeated for each test
        // although the peers are shared by the suite.
        peers->configure(env.dir() / "lexaro.conf");
        ASSERT_EQ(RegisterOfficeAddIn(BREVANT_MODULE, "Brevant.TestIt", "Lexaro"), "");
    }
    void TearDown() override {
        // Dialogs a test left open are closed and freed while the bridge still runs; the base
        // class shuts it down only afterwards.
        for (QWidget* d : OpenDialogs()) d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WriterBridge::TearDown();
    }

    QWidget* pressLexaro() {
        // The new dialog is found by comparing the lists before and after the click, so one that
        // was already open is not mistaken for it. If press() fails, it returns here as usual, and
        // the search ends in the exception.
        const auto before = OpenDialogs();
        press("Lexaro");
        for (QWidget* d : OpenDialogs())
            if (std::find(before.begin(), before.end(), d) == before.end())
                return d;
        throw std::runtime_error("no dialog opened");
    }
    void translate(QWidget* dialog) {
        // The person works in the dialog: it is the active window.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* view = qobject_cast<QWebEngineView*>(Child<QWidget>(*dialog, "IE"));
        ASSERT_TRUE(view);
        Child<QToolButton>(*dialog, "TranslateButton")->click();
        const QString prefix = QString::fromStdString(peers->serviceUrl());
        // Neither condition is enough alone: the status can read "Ready..." before anything has
        // been sent, and the address can change before the page is complete. Together they mean
        // that the translated page is shown.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view->url().toString().startsWith(prefix) &&
                       Child<QLabel>(*dialog, "StatusText")->text() == "Ready...";
            },
            60000))
            << peers->logs();
    }

    static PublishPeers* peers;
};

PublishPeers* BrevantInWriter::peers = nullptr;

TEST_F(BrevantInWriter, TheButtonOpensTheDialogWithTheSelectionAndReturnReplacesIt) {
    openDocument();
    select(10, 8);  // "Beta two"
    startBridge();
    const QJsonValue bar = toolbar("Lexaro");
    ASSERT_TRUE(bar.isObject());
    EXPECT_EQ(bar["buttons"][0]["label"].toString(), "~Lexaro");

    QWidget* dialog = pressLexaro();
    EXPECT_EQ(Child<QTextEdit>(*dialog, "Source")->toPlainText(), "Beta two");
    // Turns null when the dialog is deleted. `dialog` itself must not be used after that, which is
    // why the message of the check below reads it only when the dialog is still there.
    QPointer<QWidget> watch(dialog);
    ASSERT_NO_FATAL_FAILURE(translate(dialog));
    Child<QToolButton>(*dialog, "ReturnButton")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(watch.isNull()) << Child<QLabel>(*dialog, "StatusText")->text().toStdString()
                                << host->lastReport();  // closed and freed

    const auto text = documentText();
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.front(), "Alpha one");
    EXPECT_EQ(text.back(), "Gamma three");
    // The returned page may spread over several paragraphs, so the translation is searched in the
    // whole text and not at a fixed index. "[en_fr]" in front of the words shows that the text
    // came back through the service.
    std::string joined;
    for (const auto& p : text) joined += p + "\n";
    EXPECT_NE(joined.find("[en_fr] Beta two"), std::string::npos) << joined;
    EXPECT_TRUE(env.reports.empty());
}

TEST_F(BrevantInWriter, ReturnInAReadOnlyDocumentLeavesDialogAndDocumentAlone) {
    openDocument(/*readOnly=*/true);
    select(0, 5);
    startBridge();
    QWidget* dialog = pressLexaro();
    EXPECT_EQ(Child<QTextEdit>(*dialog, "Source")->toPlainText(), "Alpha");
    ASSERT_NO_FATAL_FAILURE(translate(dialog));
    Child<QToolButton>(*dialog, "ReturnButton")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Compares pointers: exactly one dialog is visible, and it is the one opened above. Had it
    // closed, the deferred deletion would already have been carried out.
    EXPECT_EQ(OpenDialogs(), std::vector<QWidget*>{dialog});
    EXPECT_EQ(documentText(), kParagraphs);
    EXPECT_TRUE(env.reports.empty());
}

#endif

}  // namespace
