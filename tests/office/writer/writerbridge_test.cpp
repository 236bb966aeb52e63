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
//
// Office and bridge meet only in the office's private runtime folder; the
// tests also try both from a second local account (made for the test, so
// only as root), and feed the bridge's socket lines past its limit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalSocket>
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
#include "tests/platform/com/testmodule.h"
#include "tests/support/testsupport.h"
#include "tests/support/windowenvironment.h"
#include "tests/support/writeroffice.h"

#ifdef BREVANT_MODULE
#include <QWebEngineView>

#include "tests/support/publishpeers.h"
#endif

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

namespace {

// Joined with one character for each paragraph end, the texts start at 0, 10 and 19. The offsets
// given to select() in the cases below are counted this way.
const std::vector<std::string> kParagraphs = {"Alpha one", "Beta two", "Gamma three"};

// The one office of this program, with the extension installed in its
// private profile.
using Writer = WriterOffice;

// Shared by the suites and null until the first of them needs it, so a run of cases that use no
// shared office starts none.
Writer* g_writer = nullptr;

// The office ends with the program, not with the first suite that used it.
class WriterEnvironment : public testing::Environment {
public:
    // googletest calls this once after the last suite. Deleting a null pointer is fine when no
    // suite made the office.
    void TearDown() override {
        delete g_writer;
        g_writer = nullptr;
    }
};
// Runs while the program's globals are set up, before the tests start. googletest owns the
// environment from then on, so nobody may delete it; the variable exists just to make the call
// happen.
testing::Environment* const kWriterEnvironment =
    testing::AddGlobalTestEnvironment(new WriterEnvironment);

// A reply without "paragraphs" gives an empty list and no error, so callers check the size before
// they index.
std::vector<std::string> Paragraphs(const QJsonObject& text) {
    std::vector<std::string> out;
    for (const auto& p : text.value("paragraphs").toArray())
        out.push_back(p.toString().toStdString());
    return out;
}

class WriterBridge : public testing::Test {
protected:
    // Runs once for each suite built on this class, hence the check: later suites go on with the
    // office the first one started.
    static void SetUpTestSuite() {
        if (!g_writer)
            g_writer = new Writer;
    }

    // Writes the file but does not open it, so that a case can choose read-only or open it in
    // another office.
    void SetUp() override {
        m_document = m_files / "three.txt";
        std::string text;
        for (const auto& p : kParagraphs) text += p + "\n";
        writeFile(m_document, text);
    }
    void TearDown() override {
        // Also reached after a failed assertion, so the add-ins still get their shutdown. A case
        // may have called shutdown() already, so it has to bear a second call.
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
    // The start counts from the beginning of the document with one character for each paragraph
    // end, so 10 and 4 select "Beta".
    void select(int start, int length) {
        g_writer->drive({"select", std::to_string(start), std::to_string(length)});
    }
    // Asks Writer itself each time, so a change the bridge merely believes it made would not pass.
    std::vector<std::string> documentText() const { return Paragraphs(g_writer->drive({"text"})); }
    // Gives JSON null when Writer has no toolbar of that name, which is how the cases see that a
    // bar is gone.
    QJsonValue toolbar(const std::string& name) const {
        return g_writer->drive({"toolbar", name}).value("toolbar");
    }

    void startBridge() {
        writer::WriterHostOptions options;
        // The helper, the office and the socket are all given, so this bridge has no need to find
        // them in the runtime folder. The socket must be the one Writer's extension sends its
        // clicks to.
        options.helper = (binaryDir() / "lexaro-writer-uno.py").string();
        options.office = g_writer->office();
        options.socketPath = g_writer->clickSocket();
        host = std::make_unique<writer::WriterHost>(std::move(options));
        // Separate from the constructor: once the host stands, this loads the registered add-ins,
        // so registration and behaviour must be in place before startBridge().
        host->startAddins();
    }
    // Presses the bar's button in Writer and waits until its Click ran here.
    void press(const std::string& bar) {
        // The count is connected before the button is pressed, so a click that is handled early is
        // not missed.
        int clicks = 0;
        const auto counting = QObject::connect(host.get(), &writer::WriterHost::clicked, host.get(),
                                               [&clicks] { ++clicks; });
        g_writer->drive({"press", bar});
        // Waiting this way keeps the event loop turning. The bridge lives in this thread and could
        // not serve the click if the test simply slept.
        const bool clicked = QTest::qWaitFor([&] { return clicks > 0; }, 20000);
        // The lambda refers to the local counter, so it must be disconnected before this function
        // returns.
        QObject::disconnect(counting);
        // A failed assertion leaves just this function, which is why callers wrap press() in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(clicked) << g_writer->log();
    }

    // The environment comes first and the host last, so on destruction the host goes before the
    // files and settings it works with.
    WindowEnvironment env;
    TempDir m_files;
    fs::path m_document;
    std::unique_ptr<writer::WriterHost> host;
};

// ---- What the bridge presents, seen by the tests' add-in ------------------

class TestAddinInWriter : public WriterBridge {
protected:
    // The base has to prepare the document first. behaviour() is virtual and gives the derived
    // class's answer here, because googletest calls SetUp() after the whole object is built.
    void SetUp() override {
        WriterBridge::SetUp();
        ASSERT_EQ(com::LoadedModule::Load(TEST_ADDIN)->registerServer(), S_OK);
        office::WriteAddinEntry({kTestAddinProgId, "Test add-in", "", office::kLoadAtStartup});
        m_behaviour.emplace("LEXARO_TEST_ADDIN", behaviour());
    }
    std::vector<std::string> record() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(m_record));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Returns the last line that begins with the prefix, or an empty string when there is none. A
    // click may be followed by a paste line, so the last line of the record would not do.
    std::string lastRecord(const std::string& prefix) const {
        std::string found;
        for (const auto& line : record())
            if (line.rfind(prefix, 0) == 0)
                found = line;
        return found;
    }

    // The add-in's behaviours: its bar, and a paste after every click.
    virtual const char* behaviour() const { return "bar,paste"; }

    // Lies in the base class's folder, which already exists when this member is initialised; the
    // variable below needs this path in turn.
    fs::path m_record = m_files / "record.txt";
    ScopedEnv m_recordEnv{"LEXARO_TEST_RECORD", m_record.string()};
    std::optional<ScopedEnv> m_behaviour;
};

TEST_F(TestAddinInWriter, TheAddinsBarIsAWriterToolbarUntilShutdown) {
    openDocument();
    startBridge();
    const QJsonValue bar = toolbar("Test");
    // Checked first, since the fields read below would just come back empty from a missing bar.
    ASSERT_TRUE(bar.isObject()) << g_writer->log();
    EXPECT_TRUE(bar["visible"].toBool());
    const QJsonArray buttons = bar["buttons"].toArray();
    ASSERT_EQ(buttons.size(), 1);
    // Writer marks the shortcut letter with "~" where Qt uses "&", so "&Test" has to arrive as
    // "~Test".
    EXPECT_EQ(buttons[0]["label"].toString(), "~Test");
    // Only the start is compared, because the id behind it is handed out at run time.
    EXPECT_TRUE(buttons[0]["command"].toString().startsWith("vnd.lexaro.bridge:Click?id="));

    host->shutdown();  // OnBeginShutdown deletes the bar
    // The document is still open in Writer, so this shows the bar was removed and not merely lost
    // with its window.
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
    // Without this the base's behaviour would paste after the click and change the text that the
    // case compares at its end.
    const char* behaviour() const override { return "bar"; }  // no paste
};

TEST_P(SelectionInWriter, PressingTheButtonHandsTheAddinWritersText) {
    openDocument();
    // Selected before the bridge starts, so the add-in's text must come from asking Writer and not
    // from selection changes the bridge has watched.
    select(GetParam().start, GetParam().length);
    startBridge();
    ASSERT_NO_FATAL_FAILURE(press("Test"));
    EXPECT_EQ(lastRecord("Click"), std::string("Click tag=Test text=") + GetParam().expected);
    EXPECT_EQ(documentText(), kParagraphs);  // reading changes nothing
}

// In "AcrossParagraphs", 6 is the start of "one": 3 letters, 1 paragraph end and the 4 letters of
// "Beta" make the length 8. With length 0 the add-in gets the whole document, with its closing
// paragraph end.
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
    // The clipboard takes ownership. Both formats hold the same words, so this case shows where
    // the paste lands, not which format was used.
    auto* data = new QMimeData;
    data->setHtml("<html><body><p>Uno <b>dos</b></p></body></html>");
    data->setText("Uno dos");
    QGuiApplication::clipboard()->setMimeData(data);
    ASSERT_NO_FATAL_FAILURE(press("Test"));
    EXPECT_EQ(lastRecord("Paste"), "Paste S_OK (0x00000000)");
    const auto text = documentText();
    // At least three, not exactly three: the paste may bring a paragraph of its own, so the checks
    // take the first, the second and the last.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.front(), "Alpha one");
    EXPECT_EQ(text[1], "Uno dos");
    EXPECT_EQ(text.back(), "Gamma three");
    // The selected text must be gone, which rules out an insertion beside it.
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
    // Reading is still allowed: the add-in gets the selection from a read-only document, and only
    // the paste after it is refused.
    EXPECT_EQ(lastRecord("Click"), "Click tag=Test text=Beta two");
    EXPECT_NE(lastRecord("Paste").find("E_ACCESSDENIED"), std::string::npos) << lastRecord("Paste");
    EXPECT_EQ(documentText(), kParagraphs);
}

TEST_F(TestAddinInWriter, ASecondBridgeForTheSameSocketIsRefused) {
    openDocument();
    startBridge();
    writer::WriterHostOptions options;
    options.helper = (binaryDir() / "lexaro-writer-uno.py").string();
    options.office = g_writer->office();
    options.socketPath = g_writer->clickSocket();
    // The constructor itself has to throw, so no half-started bridge is left. The press below then
    // shows that the refused one did not take the socket away from the first.
    EXPECT_THROW(writer::WriterHost second(std::move(options)), writer::WriterError);
    // The first one still gets the clicks.
    ASSERT_NO_FATAL_FAILURE(press("Test"));
}

// ---- What arrives on the bridge's socket -----------------------------------

// A click line padded with blanks (which the bridge trims) to `length` bytes.
std::string PaddedClick(int id, std::size_t length) {
    std::string line = "Click?id=" + std::to_string(id);
    // The larger of the two sizes is used, so the line is never cut: "Click?id=7" has 10 bytes,
    // stays so for a length of 0 and gains 90 blanks for a length of 100.
    line.resize(std::max(line.size(), length), ' ');
    return line;
}

struct ClickLineCase {
    const char* name;
    // A function instead of a text, because the button's id is known only after the add-in has
    // made its bar.
    std::string (*payload)(int id);
    bool runs;  // else the connection is closed and nothing runs
};

// googletest finds this by its argument type and shows the case name, where it would otherwise
// print the raw bytes of the struct.
void PrintTo(const ClickLineCase& c, std::ostream* out) {
    *out << c.name;
}

class ClickLines : public TestAddinInWriter, public testing::WithParamInterface<ClickLineCase> {
protected:
    const char* behaviour() const override { return "bar"; }
};

TEST_P(ClickLines, RunOrCloseTheConnectionWithinTheLineLimit) {
    openDocument();
    startBridge();
    // The id of the real button, so a line that is refused is not refused for an unknown id.
    const int id = host->state()->bars.find("Test")->controls.at(0)->id;
    int clicks = 0;
    QObject::connect(host.get(), &writer::WriterHost::clicked, host.get(), [&clicks] { ++clicks; });
    // Connects straight to the socket without Writer, as Writer's extension would not send lines
    // of these sizes on request.
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(g_writer->clickSocket()));
    ASSERT_TRUE(client.waitForConnected(5000)) << client.errorString().toStdString();
    // This only queues the bytes; they go out while the waits below turn the event loop, which
    // serves the client and the bridge alike.
    client.write(QByteArray::fromStdString(GetParam().payload(id)));
    if (GetParam().runs) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicks > 0; }, 20000));
        EXPECT_EQ(clicks, 1);
        // A good click leaves the connection open, so a client can send more lines on it.
        EXPECT_EQ(client.state(), QLocalSocket::ConnectedState);
        return;
    }
    // Waits for the bridge to hang up. The client never closes the connection itself, so this
    // state can only come from the other end.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 20000))
        << "the bridge kept reading";
    EXPECT_EQ(clicks, 0);
    // The report has to name the limit, so the connection was closed for its length and not for
    // some other reason.
    EXPECT_NE(
        host->lastReport().find("more than " + std::to_string(writer::kMaxClickLine) + " bytes"),
        std::string::npos)
        << host->lastReport();
    // Only that connection ended: the buttons still work.
    ASSERT_NO_FATAL_FAILURE(press("Test"));
}

// The limit leaves out the line end: kMaxClickLine bytes plus "\n" still run, one byte more does
// not. The last case sends 8 << 20 = 8388608 bytes with no line end, so the bridge has to stop
// before it has seen a full line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClickLines,
    testing::Values(
        ClickLineCase{"AClick", [](int id) { return PaddedClick(id, 0) + "\n"; }, true},
        ClickLineCase{"AClickAsLongAsTheLimit",
                      [](int id) { return PaddedClick(id, writer::kMaxClickLine) + "\n"; }, true},
        ClickLineCase{"AClickOneByteOverTheLimit",
                      [](int id) { return PaddedClick(id, writer::kMaxClickLine + 1) + "\n"; },
                      false},
        ClickLineCase{"EightMegabytesWithoutALineEnd",
                      [](int) { return std::string(8 << 20, 'x'); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The runtime folder ----------------------------------------------------

struct RuntimeFolderCase {
    const char* name;
    // Gets the case's scratch folder, so a case can change that folder's mode and return its path.
    std::optional<std::string> (*folder)(const fs::path& scratch);  // nullopt: unset
    const char* message;
};

void PrintTo(const RuntimeFolderCase& c, std::ostream* out) {
    *out << c.name;
}

// Built on the plain test class, not on WriterBridge: the bridge must refuse before it needs any
// office, so none is started.
class BridgeWithoutPrivateRuntimeFolder : public testing::TestWithParam<RuntimeFolderCase> {};

TEST_P(BridgeWithoutPrivateRuntimeFolder, RefusesToStartAndCreatesNothingInTmp) {
    TempDir scratch;
    // The folder function runs here, before the bridge is made, and the old value returns at the
    // end of the scope.
    ScopedEnv runtime("XDG_RUNTIME_DIR", GetParam().folder(scratch.path()));
    const fs::path fallback = "/tmp/lexaro-writer-" + std::to_string(::getuid()) + ".sock";
    // The file may be there already from elsewhere, so the test compares before and after instead
    // of expecting it to be absent.
    const bool fallbackBefore = fs::exists(fallback);
    // No socket path is set, which leaves the bridge to look for the runtime folder.
    writer::WriterHostOptions options;
    options.helper = (binaryDir() / "lexaro-writer-uno.py").string();
    // Written out instead of EXPECT_THROW because the message is compared too. An exception of
    // another type is not caught here and fails the test.
    try {
        writer::WriterHost host(std::move(options));
        FAIL() << "the bridge started";
    } catch (const writer::WriterError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::exists(fallback), fallbackBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeWithoutPrivateRuntimeFolder,
    testing::Values(
        RuntimeFolderCase{
            "Unset", [](const fs::path&) -> std::optional<std::string> { return std::nullopt; },
            "XDG_RUNTIME_DIR is not set"},
        RuntimeFolderCase{"Empty", [](const fs::path&) -> std::optional<std::string> { return ""; },
                          "XDG_RUNTIME_DIR is not set"},
        RuntimeFolderCase{"SharedTmp",
                          [](const fs::path&) -> std::optional<std::string> { return "/tmp"; },
                          "is not private to this user"},
        RuntimeFolderCase{"OpenToOthers",
                          [](const fs::path& scratch) -> std::optional<std::string> {
                              // This makes mode 0755: others may list and enter the folder but not
                              // write to it, and that alone must be enough for a refusal.
                              fs::permissions(scratch,
                                              fs::perms::owner_all | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read |
                                                  fs::perms::others_exec);
                              return scratch.string();
                          },
                          "is not private to this user"},
        RuntimeFolderCase{"Relative",
                          [](const fs::path&) -> std::optional<std::string> { return "run/user"; },
                          "is not a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Another account of this machine ---------------------------------------

// otheraccount.py as `user`, kept running: the bridge serves it from this
// thread's event loop meanwhile.
QJsonObject SendAs(const ThrowawayUser& user, const std::string& path, const std::string& line) {
    // Runs as a separate process while this thread turns its event loop. A blocking call would
    // leave the bridge, which lives in this thread, unable to answer the sender.
    ChildProcess sender(user.command({"/usr/bin/python3", OTHER_ACCOUNT, "send", path, line}));
    if (!QTest::qWaitFor([&] { return !sender.running(); }, 60000))
        throw std::runtime_error("otheraccount.py send did not end");
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(sender.log()));
    // The script's whole output must be one JSON object; anything else, such as an error text, is
    // thrown with its content.
    if (!doc.isObject())
        throw std::runtime_error("otheraccount.py send: " + sender.log());
    return doc.object();
}

// The runtime folder and the sockets in it opened to everyone for the scope,
// as a careless setup might: the peer checks must hold alone.
class OpenedToEveryone {
public:
    explicit OpenedToEveryone(std::vector<fs::path> paths) : m_paths(std::move(paths)) {
        for (const auto& p : m_paths) {
            // The old mode is noted before the change, at the same index as its path, which the
            // destructor relies on.
            m_modes.push_back(fs::status(p).permissions());
            fs::permissions(p, fs::perms::all);
        }
    }
    ~OpenedToEveryone() {
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            // Uses the form that returns an error instead of throwing, since a path may be gone by
            // now and a destructor must not throw.
            std::error_code ec;
            fs::permissions(m_paths[i], m_modes[i], ec);
        }
    }

private:
    std::vector<fs::path> m_paths;
    std::vector<fs::perms> m_modes;
};

struct OtherAccountCase {
    const char* name;
    // False leaves the folder's own mode as the barrier; true takes it away, so that the bridge
    // has to turn the other user down itself.
    bool folderOpened;
};

void PrintTo(const OtherAccountCase& c, std::ostream* out) {
    *out << c.name;
}

class OtherAccount : public TestAddinInWriter,
                     public testing::WithParamInterface<OtherAccountCase> {
protected:
    const char* behaviour() const override { return "bar"; }
};

TEST_P(OtherAccount, CannotDriveThePersonsOfficeNorClickInTheirBridge) {
    // Checked before anything is opened, so a run without root skips the case without touching the
    // office.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a second local account (useradd)";
    ThrowawayUser other;
    openDocument();
    startBridge();
    // The real button's id: the click is valid in all but its sender.
    const int id = host->state()->bars.find("Test")->controls.at(0)->id;
    int clicks = 0;
    QObject::connect(host.get(), &writer::WriterHost::clicked, host.get(), [&clicks] { ++clicks; });
    // Optional, so that one test body serves both cases and the modes can be put back before the
    // final press. They also return if an assertion ends the test early.
    std::optional<OpenedToEveryone> opened;
    if (GetParam().folderOpened)
        opened.emplace(std::vector<fs::path>{g_writer->runtime(), g_writer->office(),
                                             g_writer->clickSocket()});

    // The same UNO client the tests drive Writer with, as the other account.
    const ProcessResult uno =
        runProcess(other.command({"/usr/bin/python3", WRITER_DRIVER, "--office", g_writer->office(),
                                  "--timeout", "3", "text"}),
                   std::chrono::seconds(90));
    // The attempt must fail, and the next check makes sure that no document text came out on the
    // way.
    EXPECT_NE(uno.exitCode, 0) << uno.output;
    EXPECT_EQ(uno.output.find("Alpha one"), std::string::npos) << uno.output;

    const QJsonObject sent =
        SendAs(other, g_writer->clickSocket(), "Click?id=" + std::to_string(id));
    // With everything opened the connection succeeds, and the bridge must close it and name the
    // sender's user id. With the private folder the system already refuses the connection, so the
    // bridge has nothing to report.
    if (GetParam().folderOpened) {
        EXPECT_TRUE(sent["connected"].toBool());
        EXPECT_TRUE(sent["closed"].toBool()) << "the bridge kept the connection";
        EXPECT_NE(host->lastReport().find("from user " + std::to_string(other.uid())),
                  std::string::npos)
            << host->lastReport();
    } else {
        EXPECT_FALSE(sent["connected"].toBool());
        EXPECT_EQ(sent["error"].toString(), "Permission denied");
    }
    EXPECT_EQ(clicks, 0);
    // Restores the private modes first, so the person's click is made under normal conditions.
    opened.reset();

    // The person's own button still reaches the bridge, and only it clicked.
    ASSERT_NO_FATAL_FAILURE(press("Test"));
    // The same counter has run since before the other account's attempt, so a late click from
    // there would make it 2.
    EXPECT_EQ(clicks, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherAccount,
                         testing::Values(OtherAccountCase{"PrivateRuntimeFolder", false},
                                         OtherAccountCase{"RuntimeFolderOpenedToEveryone", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another account that takes the names first, before the office starts:
// the names the bridge once used in /tmp, and the bridge's socket in the
// runtime folder. Neither the office nor the bridge is led to it.
TEST_F(TestAddinInWriter, ASecondAccountTakingNamesFirstPreemptsNeitherOfficeNorBridge) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a second local account (useradd)";
    ThrowawayUser other;
    const std::string uid = std::to_string(::getuid());
    // Declared before the office, so it outlives it: on leaving the scope the office ends first,
    // then the squatter, and the account last.
    std::unique_ptr<ChildProcess> squatter;
    // A second office of its own, because the shared one is already running and the names have to
    // be taken before the start. The callback gets the runtime folder for that purpose.
    WriterOffice mine([&](const fs::path& runtime) {
        squatter = std::make_unique<ChildProcess>(other.command(
            {"/usr/bin/python3", OTHER_ACCOUNT, "squat", "/tmp/OSL_PIPE_" + uid + "_lexaro-writer",
             "/tmp/lexaro-writer-" + uid + ".sock", (runtime / "lexaro-writer.sock").string()}));
        // The office must not start before the script has tried its names, so the callback waits
        // for "ready" and throws if it does not come in 30 seconds.
        if (!QTest::qWaitFor([&] { return squatter->log().find("ready\n") != std::string::npos; },
                             30000))
            throw std::runtime_error("the squatter did not start: " + squatter->log());
    });
    // The name inside the runtime folder could not be taken, since that folder is closed to other
    // accounts.
    EXPECT_NE(squatter->log().find("refused " + (mine.runtime() / "lexaro-writer.sock").string() +
                                   ": Permission denied"),
              std::string::npos)
        << squatter->log();

    // The bridge as the person starts it by hand: everything it needs is
    // found in the runtime folder.
    mine.drive({"open", m_document.string()});
    mine.drive({"select", "10", "4"});
    // Neither office nor socket is set in the options below, so both have to be found through this
    // variable.
    ScopedEnv runtime("XDG_RUNTIME_DIR", mine.runtime().string());
    writer::WriterHostOptions options;
    options.helper = (binaryDir() / "lexaro-writer-uno.py").string();
    auto bridge = std::make_unique<writer::WriterHost>(std::move(options));
    bridge->startAddins();
    // press() works on the shared office and on host, so the same steps are written out here for
    // the local ones.
    int clicks = 0;
    QObject::connect(bridge.get(), &writer::WriterHost::clicked, bridge.get(),
                     [&clicks] { ++clicks; });
    mine.drive({"press", "Test"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks > 0; }, 20000)) << mine.log();
    EXPECT_EQ(lastRecord("Click"), "Click tag=Test text=Beta");
    // Ends the bridge while its office is still running, so the add-in can remove its bar from
    // Writer.
    bridge->shutdown();
    bridge.reset();
    // Looked at last, after the start, the click and the shutdown, so a connection to one of the
    // taken names at any of these steps would show.
    EXPECT_EQ(squatter->log().find("connection"), std::string::npos) << squatter->log();
}

#ifdef BREVANT_MODULE

// ---- Brevant in Writer, end to end ----------------------------------------

std::vector<QWidget*> OpenDialogs() {
    // Counts visible windows only, so a dialog that is closed but not yet deleted is left out.
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TranslateForm" && w->isVisible())
            out.push_back(w);
    return out;
}

class BrevantInWriter : public WriterBridge {
protected:
    // This hides the base's function of the same name, so the shared office has to be asked for
    // explicitly.
    static void SetUpTestSuite() {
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
        // Points the settings file at the test's own servers before the add-in is registered and
        // loaded.
        peers->configure(env.dir() / "lexaro.conf");
        // The call returns an error text, so the empty string means success and a failure shows
        // its reason.
        ASSERT_EQ(RegisterOfficeAddIn(BREVANT_MODULE, "Brevant.TestIt", "Lexaro"), "");
    }
    void TearDown() override {
        for (QWidget* d : OpenDialogs()) d->close();
        // Closed dialogs may be deleted later by a posted event, and no event loop runs here to
        // deliver it. It is sent by hand so that they are gone before the base shuts the host
        // down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WriterBridge::TearDown();
    }

    QWidget* pressLexaro() {
        // The dialogs from before the press are remembered, so the one that is new afterwards is
        // the one this click opened.
        const auto before = OpenDialogs();
        press("Lexaro");
        for (QWidget* d : OpenDialogs())
            if (std::find(before.begin(), before.end(), d) == before.end())
                return d;
        // Also ends the case when press() failed, because its assertion does not leave this
        // function.
        throw std::runtime_error("no dialog opened");
    }
    void translate(QWidget* dialog) {
        // The person works in the dialog: it is the active window.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* view = qobject_cast<QWebEngineView*>(Child<QWidget>(*dialog, "IE"));
        // The cast gives null if the widget called "IE" is not a web view, which ends the helper
        // here before the view is used.
        ASSERT_TRUE(view);
        Child<QToolButton>(*dialog, "TranslateButton")->click();
        const QString prefix = QString::fromStdString(peers->serviceUrl());
        // Both conditions are needed: the status could still read "Ready..." from before the
        // click, and the address can change before the page is finished.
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
    // Turns null when the dialog is deleted, so it can be tested afterwards where the plain
    // pointer could not.
    QPointer<QWidget> watch(dialog);
    ASSERT_NO_FATAL_FAILURE(translate(dialog));
    Child<QToolButton>(*dialog, "ReturnButton")->click();
    // Delivers a pending deletion now, so the check below sees whether Return really freed the
    // dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(watch.isNull()) << Child<QLabel>(*dialog, "StatusText")->text().toStdString()
                                << host->lastReport();  // closed and freed

    const auto text = documentText();
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.front(), "Alpha one");
    EXPECT_EQ(text.back(), "Gamma three");
    // The translated page may spread over several paragraphs, so the text is searched as a whole
    // and not by index.
    std::string joined;
    for (const auto& p : text) joined += p + "\n";
    EXPECT_NE(joined.find("[en_fr] Beta two"), std::string::npos) << joined;
    // The whole round trip must pass without a message to the person.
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
    // Were the dialog marked for deletion, this would carry it out, so finding it below shows that
    // Return left it alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The same dialog must still be open, and no second one beside it.
    EXPECT_EQ(OpenDialogs(), std::vector<QWidget*>{dialog});
    EXPECT_EQ(documentText(), kParagraphs);
    EXPECT_TRUE(env.reports.empty());
}

#endif

}  // namespace
