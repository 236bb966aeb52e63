// The WebEngine browser pane against pages served on 127.0.0.1: events and
// their order, frames, history, refused addresses, save, print and copy.
#include "widgets/webenginebrowser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPrinter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using lexaro::BrowserError;
using lexaro::OleCmdExecOpt;
using lexaro::OleCmdId;
using lexaro::WebEngineBrowser;
using namespace lexaro::test;

namespace {

// Upper limit for a wait on the engine. qWaitFor keeps running the event loop and returns as soon
// as its condition holds, so the full 30 seconds pass just when a test is about to fail.
constexpr int kWaitMs = 30000;
// kIndex spells this text out again in its paragraph, so the two must be changed together. The
// save, print, copy and address tests all look for it.
const std::string kMarker = "Lexaro browser test page";

// The pane with its two dialogs played by the test.
class TestBrowser : public WebEngineBrowser {
public:
    // Answers as if the person had cancelled until a test puts its own function here, so no real
    // dialog opens during a run.
    std::function<std::optional<SaveAsTarget>()> saveAs = [] { return std::nullopt; };
    std::function<bool(QPrinter&)> printDialog = [](QPrinter&) { return false; };
    int saveAsAsked = 0;
    int printAsked = 0;

    static SaveAsTarget target(const fs::path& p, QWebEngineDownloadRequest::SavePageFormat f) {
        return {QString::fromStdString(p.string()), f};
    }

protected:
    std::optional<SaveAsTarget> chooseSaveAsTarget(const QString&) override {
        // Counted before the answer is fetched, so a cancelled dialog counts as well. That lets a
        // test tell "asked and cancelled" from "never asked".
        ++saveAsAsked;
        return saveAs();
    }
    bool choosePrinter(QPrinter& printer) override {
        ++printAsked;
        return printDialog(printer);
    }
};

// What the pane reported, in order: "before <url> top|frame", "status <text>",
// "complete <url>".
struct EventLog {
    std::vector<std::string> entries;

    // The handlers capture this object's address, so it must stay where it was built. The fixture
    // keeps it behind a unique_ptr for that reason and never copies it.
    explicit EventLog(lexaro::Browser& b) {
        b.events().StatusTextChange = [this](const std::string& t) {
            entries.push_back("status " + t);
        };
        b.events().BeforeNavigate2 = [this](const std::string& url, bool top) {
            // The suffix comes last so that a search can stop at the address and match either
            // kind, or include " top" or " frame" to tell them apart.
            entries.push_back("before " + url + (top ? " top" : " frame"));
        };
        b.events().DocumentComplete = [this](const std::string& url) {
            entries.push_back("complete " + url);
        };
    }
    // Matches on the start of an entry: "before " counts requests of both kinds, while "before
    // <url> top" narrows the count to one address at top level.
    long count(const std::string& prefix) const {
        return std::count_if(entries.begin(), entries.end(),
                             [&](const std::string& e) { return e.starts_with(prefix); });
    }
    // Position of the first entry starting with prefix at or after from; -1 if none.
    long find(const std::string& prefix, long from = 0) const {
        for (long i = from; i < static_cast<long>(entries.size()); ++i)
            if (entries[static_cast<std::size_t>(i)].starts_with(prefix))
                return i;
        return -1;
    }
    std::string dump() const {
        std::string s;
        for (const auto& e : entries) s += e + "\n";
        return s;
    }
};

// With no body margin the link covers x 0 to 400 and y 0 to 100 of the page. The hover test relies
// on this: (50, 50) falls on the link and (600, 500) well outside it.
const char* const kIndex =
    "<!DOCTYPE html><html><head><title>Index Title</title></head><body style='margin:0'>"
    "<a id='link' href='second.html' style='display:block;width:400px;height:100px'>Second "
    "page</a><p>Lexaro browser test page</p></body></html>";
const char* const kSecond =
    "<!DOCTYPE html><html><head><title>Second</title></head><body><p>Second page "
    "body</p></body></html>";
const char* const kFramed =
    "<!DOCTYPE html><html><body><p>Outer</p><iframe src='inner.html'></iframe></body></html>";
const char* const kInner = "<!DOCTYPE html><html><body><p>Inner frame</p></body></html>";
// Latin-1 bytes under a Latin-1 declaration: a save must keep them so.
const char* const kLatin1 =
    "<!DOCTYPE html><html><head><meta charset='iso-8859-1'><title>L</title></head><body><p>caf\xe9 "
    "cr\xe8me</p></body></html>";
// The same link geometry as in the index page, so a click at (50, 50) hits it. The target='_blank'
// is what makes the engine ask for a new window.
const char* const kNewWindow =
    "<!DOCTYPE html><html><body><a id='out' href='second.html' target='_blank' "
    "style='display:block;width:400px;height:100px'>Out</a></body></html>";

class WebEngineBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_site = std::make_unique<TempDir>();
        writeFile(*s_site / "index.html", kIndex);
        writeFile(*s_site / "second.html", kSecond);
        writeFile(*s_site / "framed.html", kFramed);
        writeFile(*s_site / "inner.html", kInner);
        writeFile(*s_site / "latin1.html", kLatin1);
        writeFile(*s_site / "newwindow.html", kNewWindow);
        // Port 0 lets the system choose a free port, so parallel runs don't collide. The number is
        // known only from the line the server prints, and -u keeps Python from holding that line
        // back in its output buffer.
        s_server = std::make_unique<ListeningProcess>(
            std::vector<std::string>{"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1",
                                     "0", "--directory", s_site->path().string()},
            "Serving HTTP on 127.0.0.1 port ");
        s_port = s_server->port();
    }
    static void TearDownTestSuite() {
        // The server was started on the directory that s_site owns, so it is let go before that
        // directory.
        s_server.reset();
        s_site.reset();
    }

    void SetUp() override {
        m_window.setWindowTitle(QStringLiteral("Browser Host"));
        auto* layout = new QVBoxLayout(&m_window);
        // Without margins the pane fills the window from its top left corner, so points given to
        // the mouse tests are also points of the page.
        layout->setContentsMargins(0, 0, 0, 0);
        browser = new TestBrowser;
        // Adding the pane to the layout makes m_window its parent, and the window then deletes it.
        // The browser member is a plain pointer and must not be deleted by a test.
        layout->addWidget(browser);
        m_window.resize(800, 600);
        m_window.show();
        // Attached before a test can navigate, so the log starts empty and misses nothing. Tests
        // depend on entry 0 being the first report of their first navigation.
        log = std::make_unique<EventLog>(*browser);
    }

    static std::string page(const std::string& name) {
        return "http://127.0.0.1:" + std::to_string(s_port) + "/" + name;
    }

    // Navigates and waits for the document to complete.
    void open(const std::string& address) {
        // Taken before Navigate, so a completion that arrives during the call still counts, while
        // those of earlier pages can't end the wait too soon.
        const long before = log->count("complete ");
        browser->Navigate(address);
        waitComplete(before);
    }
    // The caller passes the number of completions it saw before starting the navigation. A timeout
    // is a fatal failure, but ASSERT_TRUE leaves just this helper: the calling test runs on, and
    // its later checks may fail too.
    void waitComplete(long completesBefore) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return log->count("complete ") > completesBefore; }, kWaitMs))
            << log->dump();
    }

    // Static, so one directory and one server serve the whole suite, while the window, pane and
    // log below are built afresh for each test.
    static inline std::unique_ptr<TempDir> s_site;
    static inline std::unique_ptr<ListeningProcess> s_server;
    static inline int s_port = 0;

    QWidget m_window;
    TestBrowser* browser = nullptr;
    std::unique_ptr<EventLog> log;
};

TEST_F(WebEngineBrowserTest, NavigateReportsRequestThenOpeningThenDoneAndComplete) {
    EXPECT_FALSE(browser->HasDocument());
    EXPECT_EQ(browser->LocationURL(), "");

    // Called directly and not through open(), which would run the event loop and let later events
    // in before the log is looked at.
    browser->Navigate(page("index.html"));
    // The request is reported before Navigate returns, as the caller may rely on.
    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_EQ(log->entries[0], "before " + page("index.html") + " top");
    waitComplete(0);

    const long opening = log->find("status Opening page " + page("index.html") + "...");
    const long done = log->find("status Done", opening);
    const long complete = log->find("complete " + page("index.html"), done);
    // Entry 0 is the "before" report checked above, so the opening status can stand at position 1
    // at the earliest.
    EXPECT_GT(opening, 0) << log->dump();
    EXPECT_GT(done, opening) << log->dump();
    EXPECT_GT(complete, done) << log->dump();
    // The engine's own report of the program's request is not repeated.
    EXPECT_EQ(log->count("before "), 1) << log->dump();

    EXPECT_TRUE(browser->HasDocument());
    EXPECT_EQ(browser->LocationURL(), page("index.html"));
    // The page title never reaches the window caption.
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Browser Host"));
}

TEST_F(WebEngineBrowserTest, FramesReportTheirRequestsAsNotTopLevel) {
    open(page("framed.html"));
    // open() returns at the first completion, which need not mean that the frame's request is
    // already in the log, so that report gets a wait of its own.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log->find("before " + page("inner.html")) >= 0; }, kWaitMs))
        << log->dump();
    EXPECT_GE(log->find("before " + page("inner.html") + " frame"), 0) << log->dump();
    EXPECT_EQ(log->find("before " + page("inner.html") + " top"), -1) << log->dump();
    EXPECT_EQ(log->count("before " + page("framed.html") + " top"), 1) << log->dump();
}

TEST_F(WebEngineBrowserTest, HistoryMovesBackAndForwardAndRefusesBeyondItsEnds) {
    // A pane that has not loaded anything has no history in either direction, and both moves throw
    // instead of being ignored.
    EXPECT_THROW(browser->GoBack(), BrowserError);
    EXPECT_THROW(browser->GoForward(), BrowserError);

    open(page("index.html"));
    open(page("second.html"));
    EXPECT_THROW(browser->GoForward(), BrowserError);

    // Taken again before each move, since the two pages opened above have already logged
    // completions that would satisfy the wait at once.
    long completes = log->count("complete ");
    browser->GoBack();
    waitComplete(completes);
    EXPECT_EQ(browser->LocationURL(), page("index.html"));
    // The history holds index and second. After one step back the pane stands on index, its first
    // entry, so a further step has nowhere to go.
    EXPECT_THROW(browser->GoBack(), BrowserError);
    // Moving in the history is a navigation like any other.
    EXPECT_GE(log->find("before " + page("index.html") + " top", 2), 0) << log->dump();

    completes = log->count("complete ");
    browser->GoForward();
    waitComplete(completes);
    EXPECT_EQ(browser->LocationURL(), page("second.html"));
    EXPECT_THROW(browser->GoForward(), BrowserError);
}

TEST_F(WebEngineBrowserTest, RefusedAddressesThrowAndReportNothing) {
    for (const std::string address :
         {"", "   ", "http://", "javascript:alert(1)", "mailto:someone@example.org"}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(browser->Navigate(address), BrowserError);
    }
    // A refused address must throw before BeforeNavigate2 is raised. Otherwise a listener would
    // see a request that never leads to a completion.
    EXPECT_TRUE(log->entries.empty()) << log->dump();
    EXPECT_FALSE(browser->HasDocument());
}

TEST_F(WebEngineBrowserTest, AddressesAreTakenAsABrowsersAddressBarWould) {
    // A bare host and port, a path relative to the current directory, an
    // absolute path: each reaches the page.
    struct CurrentDir {
        // The old directory is read when the struct is built, so restore has to be declared before
        // setCurrent below. Its destructor puts the directory back even when an assertion ends the
        // test early, as later tests in the process share it.
        QString old = QDir::currentPath();
        ~CurrentDir() { QDir::setCurrent(old); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(s_site->path().string())));
    struct Row {
        std::string address;
        std::string location;
    };
    // The expected address goes through QUrl, so characters in the temporary path are escaped by
    // Qt's rules and not by hand. The relative and the absolute row must both end up at it.
    const std::string fileUrl =
        QUrl::fromLocalFile(QString::fromStdString((s_site->path() / "index.html").string()))
            .toString()
            .toStdString();
    const std::vector<Row> rows = {
        {"127.0.0.1:" + std::to_string(s_port) + "/index.html", page("index.html")},
        {"index.html", fileUrl},
        {(s_site->path() / "index.html").string(), fileUrl},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        open(row.address);
        EXPECT_EQ(browser->LocationURL(), row.location);
        EXPECT_TRUE(browser->DocumentHtml().contains(QString::fromStdString(kMarker)));
    }
}

TEST_F(WebEngineBrowserTest, FailedLoadStillCompletesWithTheEnginesErrorPage) {
    const RefusingPort nobody;
    const std::string dead = nobody.base() + "/";
    // The wait inside open() is the main check: a load that fails must still raise
    // DocumentComplete, or a program waiting for it would wait forever.
    open(dead);
    EXPECT_GE(log->find("status Done"), 0) << log->dump();
    EXPECT_TRUE(browser->HasDocument());
}

TEST_F(WebEngineBrowserTest, SaveDocumentWritesThePagesHtmlInItsOwnCharacterSet) {
    TempDir out;
    // Without a document the save must throw before it creates the file, so no empty file is left
    // behind.
    EXPECT_THROW(browser->SaveDocument(out / "nothing.html"), BrowserError);
    EXPECT_FALSE(fs::exists(out / "nothing.html"));

    open(page("index.html"));
    browser->SaveDocument(out / "index.html");
    const std::string saved = readFile(out / "index.html");
    EXPECT_NE(saved.find(kMarker), std::string::npos) << saved;
    // The page was served with single quotes around this attribute. Double quotes here show that
    // the file is written from the engine's document and is not a copy of the bytes received.
    EXPECT_NE(saved.find("href=\"second.html\""), std::string::npos) << saved;

    open(page("latin1.html"));
    browser->SaveDocument(out / "latin1.html");
    const std::string latin1 = readFile(out / "latin1.html");
    // In Latin-1 the accented letters are the single bytes E9 and E8. Saved as UTF-8 they would
    // take two bytes each, C3 A9 and C3 A8, and this search would fail.
    EXPECT_NE(latin1.find("caf\xe9 cr\xe8me"), std::string::npos) << latin1;

    // An existing file is replaced, not appended to.
    browser->SaveDocument(out / "latin1.html");
    EXPECT_EQ(readFile(out / "latin1.html"), latin1);

    EXPECT_THROW(browser->SaveDocument(out / "no such folder" / "x.html"), BrowserError);
}

TEST_F(WebEngineBrowserTest, DocumentSaveAsSavesWhereAndHowTheDialogSays) {
    TempDir out;
    // The missing document is noticed before the person is asked, so the dialog count stays at 0.
    EXPECT_THROW(browser->DocumentSaveAs(), BrowserError);
    EXPECT_EQ(browser->saveAsAsked, 0);

    open(page("index.html"));
    browser->DocumentSaveAs();  // the dialog is cancelled: nothing happens
    EXPECT_EQ(browser->saveAsAsked, 1);
    EXPECT_TRUE(fs::is_empty(out.path()));

    using F = QWebEngineDownloadRequest;
    struct Row {
        std::string file;
        F::SavePageFormat format;
        // Text that proves the format. An archive may encode the page's body, so its row looks for
        // the header naming the page's address and not for the marker.
        std::string mustHold;
    };
    const std::vector<Row> rows = {
        {"complete.html", F::CompleteHtmlSaveFormat, kMarker},
        {"only.html", F::SingleHtmlSaveFormat, kMarker},
        {"archive.mht", F::MimeHtmlSaveFormat, "Content-Location: " + page("index.html")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        browser->saveAs = [&] { return TestBrowser::target(out / row.file, row.format); };
        browser->ExecWB(OleCmdId::SaveAs, OleCmdExecOpt::DoDefault);
        // There is no wait between the command and this check: ExecWB has to return with the file
        // already written, and so does PrintTo in the print tests.
        ASSERT_TRUE(fs::exists(out / row.file));
        const std::string saved = readFile(out / row.file);
        EXPECT_NE(saved.find(row.mustHold), std::string::npos) << saved.substr(0, 2000);
    }
}

// Returns the text of the PDF, which "-" sends to standard output. A failed run gives an empty
// string, so a search for page text in it fails the calling test.
std::string pdfText(const fs::path& pdf) {
    const auto r = runProcess({"pdftotext", pdf.string(), "-"});
    return r.exitCode == 0 ? r.output : std::string();
}

// Running the tool just for its version shows whether it can be used here. Without it the print
// tests still check the PDF header but not the text.
bool havePdfToText() {
    return runProcess({"pdftotext", "-v"}).exitCode == 0;
}

TEST_F(WebEngineBrowserTest, PrintToAPdfFileKeepsThePageText) {
    TempDir out;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((out / "page.pdf").string()));
    EXPECT_THROW(browser->PrintTo(printer), BrowserError);  // no document yet

    open(page("index.html"));
    browser->PrintTo(printer);
    const std::string pdf = readFile(out / "page.pdf");
    // Fatal, because the text and size checks below mean nothing if the output isn't a PDF.
    ASSERT_TRUE(pdf.starts_with("%PDF-")) << pdf.substr(0, 16);
    if (havePdfToText()) {
        EXPECT_NE(pdfText(out / "page.pdf").find(kMarker), std::string::npos);
    } else {
        EXPECT_GT(pdf.size(), 1000u);
    }

    // A PDF printer without a file has nowhere to print to.
    QPrinter noFile;
    noFile.setOutputFormat(QPrinter::PdfFormat);
    EXPECT_THROW(browser->PrintTo(noFile), BrowserError);
}

TEST_F(WebEngineBrowserTest, PrintCommandAsksForThePrinterThenPrints) {
    TempDir out;
    open(page("second.html"));

    // printDialog still has its default, which returns false, so the command ends after asking.
    browser->ExecWB(OleCmdId::Print, OleCmdExecOpt::PromptUser);  // cancelled
    EXPECT_EQ(browser->printAsked, 1);

    // Plays a person who picks a PDF file and confirms. The settings go into the printer passed by
    // reference, the same one the pane then prints to.
    browser->printDialog = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString((out / "chosen.pdf").string()));
        return true;
    };
    browser->ExecWB(OleCmdId::Print, OleCmdExecOpt::PromptUser);
    EXPECT_EQ(browser->printAsked, 2);
    ASSERT_TRUE(readFile(out / "chosen.pdf").starts_with("%PDF-"));
    if (havePdfToText()) {
        EXPECT_NE(pdfText(out / "chosen.pdf").find("Second page body"), std::string::npos);
    }
}

TEST_F(WebEngineBrowserTest, SelectAllThenCopyPutsThePageOnTheClipboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text, so that a copy which wrote anything at all, even an empty string, would show
    // in the comparison below.
    clipboard->setText(QStringLiteral("before"));
    open(page("index.html"));

    // Nothing selected: the clipboard keeps what it had.
    browser->ExecWB(OleCmdId::Copy, OleCmdExecOpt::PromptUser);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    browser->ExecWB(OleCmdId::SelectAll, OleCmdExecOpt::PromptUser);
    browser->ExecWB(OleCmdId::Copy, OleCmdExecOpt::PromptUser);
    EXPECT_TRUE(clipboard->text().contains(QString::fromStdString(kMarker)))
        << clipboard->text().toStdString();
    const QMimeData* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    // The copy must carry HTML beside the plain text, so that the link survives pasting into a
    // program that takes rich text.
    EXPECT_TRUE(data->hasHtml());
    EXPECT_TRUE(data->html().contains(QStringLiteral("second.html")));
}

TEST_F(WebEngineBrowserTest, HoveredLinkShowsItsAddressAndLeavingClearsIt) {
    open(page("index.html"));
    // The engine takes mouse input through the widget the pane names as its focus proxy, so events
    // are sent there and not to the pane itself.
    QWidget* surface = browser->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseMove(surface, QPoint(50, 50));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log->find("status " + page("second.html")) >= 0; }, kWaitMs))
        << log->dump();
    const long hovered = log->find("status " + page("second.html"));
    QTest::mouseMove(surface, QPoint(600, 500));
    // Compared as a whole entry: an empty status text is logged as "status ", and that as a prefix
    // would match any status at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->entries.back() == "status "; }, kWaitMs))
        << log->dump();
    EXPECT_GT(static_cast<long>(log->entries.size()) - 1, hovered);
}

TEST_F(WebEngineBrowserTest, LinkAskingForANewWindowOpensInThePane) {
    open(page("newwindow.html"));
    QWidget* surface = browser->focusProxy();
    ASSERT_NE(surface, nullptr);
    // open() has already logged a completion, so the count is taken just before the click and the
    // wait ends on the page the link leads to.
    const long completes = log->count("complete ");
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
    waitComplete(completes);
    EXPECT_EQ(browser->LocationURL(), page("second.html"));
}

}  // namespace
