/*
 * Sends pages to an FTP peer and checks what is stored there, what stays on the local disk and
 * when the browser is told to navigate. jobFor builds the request, and run carries it out either
 * blocking or through a Publisher and an event loop; both ways end in the same Outcome, so one
 * table can mix them. OrderBrowser copies the server's log at the moment of navigation, which
 * makes the order of store, disconnect and hand-over visible. The asynchronous cases depend on the
 * QCoreApplication that the global environment makes before the first test.
 */
#include "core/publish.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/textpage.h"
#include "tests/support/ftppeer.h"
#include "tests/support/recordingbrowser.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
using namespace lexaro::test;

namespace {

// The publisher comes back to the window's thread through the event loop.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    // QCoreApplication keeps a reference to the count and uses the argument array for as long as
    // it lives, so both are members declared ahead of m_app. The name takes 12 characters and the
    // closing zero, hence 13.
    int m_argc = 1;
    char m_name[13] = "publish_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};
// The googletest runner takes ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] testing::Environment* const kQt =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

const std::string kService = "http://127.0.0.1:8470/babelfish/trurl_pagecontent?url=";

// A browser that notes, at each Navigate, what the FTP server had heard by
// then and on which thread it was called.
class OrderBrowser : public RecordingBrowser {
public:
    explicit OrderBrowser(const FtpPeer* peer) : m_peer(peer) {}
    void Navigate(const std::string& address) override {
        // The log is copied before the base class is called, because the base throws when told to
        // refuse; what the server had heard is then on record either way. The peer isn't owned and
        // has to outlive the browser.
        serverLogAtNavigate = m_peer ? m_peer->log() : std::vector<std::string>{};
        navigateThread = std::this_thread::get_id();
        RecordingBrowser::Navigate(address);
    }
    std::vector<std::string> serverLogAtNavigate;
    std::thread::id navigateThread;

private:
    const FtpPeer* m_peer;
};

bool has(const std::vector<std::string>& log, const std::string& text) {
    for (const auto& line : log)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// What the web host holds after an upload: the page itself in image mode,
// the page with this server's own line ends (LF) in ASCII mode.
std::string asStored(const std::string& page, FtpTransferType type) {
    if (type == FtpTransferType::Image)
        return page;
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR or one
    // at the very end stays. The length test keeps the look ahead inside the page.
    std::string out;
    for (std::size_t i = 0; i < page.size(); ++i)
        if (!(page[i] == '\r' && i + 1 < page.size() && page[i + 1] == '\n'))
            out += page[i];
    return out;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

enum class Mode { Sync, Async };

// An empty error with finished set means success. With finished still false, the guard timer ended
// the wait and error says nothing.
struct Outcome {
    std::exception_ptr error;
    bool finished = false;  // the request ran to an end (callback or return)
};

// One request the way a window makes it (Async) or the blocking way (Sync).
Outcome run(Mode mode, Browser& browser, const StatusSink& status, const PublishJob& job) {
    Outcome out;
    if (mode == Mode::Sync) {
        try {
            FTPTranslate(browser, status, job);
        } catch (...) {
            out.error = std::current_exception();
        }
        out.finished = true;
        return out;
    }
    // Declared before the publisher and so destroyed after it: the callback uses both the loop and
    // out, and neither may go while the publisher can still call.
    QEventLoop loop;
    Publisher publisher(browser, status, [&](std::exception_ptr e) {
        out.error = e;
        out.finished = true;
        loop.quit();
    });
    try {
        // A request turned down at once throws here, before the loop runs. No callback is waited
        // for in that case, or the loop would sit until the guard timer.
        publisher.FTPTranslate(job);
    } catch (...) {
        out.error = std::current_exception();
        out.finished = true;
        return out;
    }
    // Ends the wait after 60 seconds if the callback doesn't come, so that a hanging request fails
    // the test's check of finished and doesn't block the run.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return out;
}

// Needs a pointer that holds an exception, since rethrowing a null one isn't allowed. The checks
// that stream it after EXPECT_FALSE keep to this, because googletest evaluates the message only
// when the check has failed.
std::string errorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "?";
    }
}

PublishJob jobFor(const FtpPeer* peer, const FrontEndProfile& fe,
                  const std::filesystem::path& folder,
                  std::vector<std::string> lines = {"Hello <b>world</b>", "fish &amp; chips"}) {
    PublishJob job;
    job.profile = fe;
    job.lines = std::move(lines);
    job.sourceCode = "en";
    job.targetCode = "fr";
    if (peer)
        job.upload = peer->settings();
    job.serviceUrl = kService;
    job.folder = folder;
    job.language = 0;
    // Short limits, so that the rows in which the server stays silent end in a few seconds, well
    // within the 60 that run allows.
    job.connectTimeout = std::chrono::seconds(3);
    job.replyTimeout = std::chrono::seconds(2);
    job.stallTimeout = std::chrono::seconds(2);
    return job;
}

// Takes the name from the first STOR in the log. The marker is 6 characters long with its spaces,
// so in "S1 STOR a.html" it is found at 2 and the name starts at 8. Without a store the result is
// empty.
std::string storedName(const FtpPeer& peer) {
    for (const auto& line : peer.log())
        if (auto at = line.find(" STOR "); at != std::string::npos)
            return line.substr(at + 6);
    return {};
}

}  // namespace

TEST(Publish, EachFrontEndPublishesThenHandsOver) {
    // The desktop publishes binary pages without margins and navigates after
    // the disconnect; the tray and the add-in send ASCII pages with margins of
    // 4 and navigate before it.
    struct Row {
        FrontEndProfile fe;
        bool desktop;
        Mode mode;
        int language;
        std::vector<std::string> statuses;
    } rows[] = {
        {kDesktopProfile, true, Mode::Async, 0, {}},
        {kDesktopProfile, true, Mode::Sync, 1, {}},
        {kTrayProfile,
         false,
         Mode::Async,
         0,
         {"Connecting to server, please wait...", "Downloading translated text..."}},
        {kTrayProfile,
         false,
         Mode::Sync,
         1,
         {"Traduction en cours, veuillez patienter...", "Transmission de la traduction..."}},
        {kWordAddInProfile,
         false,
         Mode::Async,
         1,
         {"Traduction en cours, veuillez patienter...", "Transmission de la traduction..."}},
        {kWordAddInProfile,
         false,
         Mode::Sync,
         0,
         {"Connecting to server, please wait...", "Downloading translated text..."}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.desktop ? "desktop" : "tray/add-in") +
                     (r.mode == Mode::Sync ? " sync" : " async"));
        FtpPeer peer;
        TempDir local;
        OrderBrowser browser(&peer);
        std::vector<std::string> statuses;
        PublishJob job = jobFor(&peer, r.fe, local.path());
        job.language = r.language;
        // The sink writes to a plain vector without a lock, and the statuses are compared only
        // after run has returned.
        const Outcome out = run(
            r.mode, browser, [&](const std::string& s) { statuses.push_back(s); }, job);
        ASSERT_TRUE(out.finished);
        ASSERT_FALSE(out.error) << errorText(out.error);

        const std::string name = storedName(peer);
        ASSERT_EQ(name.size(), 23u) << name;
        const auto type = r.desktop ? FtpTransferType::Image : FtpTransferType::Ascii;
        EXPECT_EQ(readFile(peer.httpdocs / name),
                  asStored(TextPageContent(job.lines, r.desktop ? 0 : 4), type));
        EXPECT_TRUE(filesIn(local.path()).empty()) << "the local copy is deleted after the store";
        EXPECT_TRUE(peer.logHas(type == FtpTransferType::Ascii ? " TYPE A" : " TYPE I"));
        EXPECT_EQ(peer.sessions().size(), 1u);

        ASSERT_EQ(browser.navigations.size(), 1u);
        EXPECT_EQ(browser.navigations[0], kService + job.upload.PublicBaseUrl + name + "&lp=en_fr");
        EXPECT_TRUE(has(browser.serverLogAtNavigate, " STOR " + name));
        // Desktop: navigation after the disconnect; tray and add-in: before it.
        EXPECT_EQ(has(browser.serverLogAtNavigate, " QUIT"), r.desktop);
        EXPECT_TRUE(peer.logHas(" QUIT"));
        // In the asynchronous rows this shows that the hand-over came back from the worker to the
        // thread that runs the event loop, the one this test runs on.
        EXPECT_EQ(browser.navigateThread, std::this_thread::get_id())
            << "Navigate on the window's thread";
        EXPECT_EQ(statuses, r.statuses);
    }
}

TEST(Publish, FailuresEndTheRequestAtTheirStep) {
    enum class Fault {
        NoListener,
        NoGreeting,
        EndlessGreeting,
        BusyGreeting,
        WrongPassword,
        NoFolder,
        StoreRefused,
        SilentAtStore,
        NavigationRefused,
        PageUnwritable
    };
    using Step = FtpError::Step;
    using Kind = FtpError::Kind;
    struct Row {
        const char* name;
        Fault fault;
        std::optional<Step> step;  // nullopt: not an FTP error
        std::optional<Kind> kind;
        const char* textHas;  // the server's own reply, or what names the peer
        // The local page is deleted only after a successful store, so each row that fails at an
        // FTP step leaves it behind. A refused navigation comes later and finds it gone, and an
        // unwritable folder never held one.
        bool localLeft;
        bool stored;
    } rows[] = {
        {"connection refused", Fault::NoListener, Step::Connect, Kind::Refused,
         "Could not connect to the FTP server", true, false},
        {"accepted, never greeted", Fault::NoGreeting, Step::Connect, Kind::TimedOut,
         "Could not connect to the FTP server", true, false},
        {"greeting without end", Fault::EndlessGreeting, Step::Connect, Kind::TimedOut,
         "Could not connect to the FTP server", true, false},
        {"greeted with 421", Fault::BusyGreeting, Step::Connect, Kind::Refused,
         "421 Too many connections", true, false},
        {"login refused", Fault::WrongPassword, Step::Login, Kind::Refused,
         "530 Authentication failed.", true, false},
        {"no httpdocs", Fault::NoFolder, Step::ChangeDir, Kind::Refused,
         "550 No such file or directory.", true, false},
        {"store refused", Fault::StoreRefused, Step::Store, Kind::Refused,
         "550 Not enough privileges.", true, false},
        {"silent at the store", Fault::SilentAtStore, Step::Store, Kind::TimedOut,
         "Could not store", true, false},
        {"navigation refused", Fault::NavigationRefused, std::nullopt, std::nullopt,
         "Navigation refused", false, true},
        {"page not writable", Fault::PageUnwritable, std::nullopt, std::nullopt,
         "Cannot create file", false, false},
    };
    // Each fault runs through both ways of making a request, once with a front end that reports
    // statuses and once with the desktop's, so error and clean-up rules are checked on both paths.
    for (const auto& variant :
         {std::pair{kTrayProfile, Mode::Async}, std::pair{kDesktopProfile, Mode::Sync}}) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.name) +
                         (variant.second == Mode::Sync ? " (desktop, sync)" : " (tray, async)"));
            FtpPeer peer;
            TempDir local;
            OrderBrowser browser(&peer);
            std::vector<std::string> statuses;
            PublishJob job = jobFor(&peer, variant.first, local.path());
            // Contains the right password as its tail, so a message that quoted either one would
            // be caught by the checks on the text below.
            const std::string wrongPassword = "Wrong" + peer.password;
            const RefusingPort nobody;
            switch (r.fault) {
                case Fault::NoListener:
                    job.upload.Port = nobody.port();
                    break;
                case Fault::NoGreeting:
                    job.upload.Port = peer.silentPort;
                    break;
                // Text keeps arriving on this port, yet the row expects TimedOut: the limit has to
                // cover the greeting as a whole, not just the gap between two lines.
                case Fault::EndlessGreeting:
                    job.upload.Port = peer.chattyPort;
                    break;
                case Fault::BusyGreeting:
                    job.upload.Port = peer.busyPort;
                    break;
                case Fault::WrongPassword:
                    job.upload.Password = wrongPassword;
                    break;
                case Fault::NoFolder:
                    job.upload.Username = "nofolder";
                    break;
                case Fault::StoreRefused:
                    job.upload.Username = "reader";
                    break;
                case Fault::SilentAtStore:
                    job.upload.Username = "mute";
                    break;
                case Fault::NavigationRefused:
                    browser.refuseNavigate = true;
                    break;
                case Fault::PageUnwritable:
                    // A folder that doesn't exist, so the page can't be created and the request
                    // ends before the server is approached. The count of local files below looks
                    // at its parent.
                    job.folder = local / "missing";
                    break;
            }
            const Outcome out = run(
                variant.second, browser, [&](const std::string& s) { statuses.push_back(s); }, job);
            ASSERT_TRUE(out.finished);
            ASSERT_TRUE(out.error) << "no error";
            const std::string text = errorText(out.error);
            EXPECT_NE(text.find(r.textHas), std::string::npos) << text;
            EXPECT_EQ(text.find(peer.password), std::string::npos) << "password in: " << text;
            EXPECT_EQ(text.find(wrongPassword), std::string::npos) << "password in: " << text;
            if (r.step) {
                try {
                    std::rethrow_exception(out.error);
                } catch (const FtpError& e) {
                    EXPECT_EQ(e.step(), *r.step) << text;
                    EXPECT_EQ(e.kind(), *r.kind) << text;
                } catch (...) {
                    ADD_FAILURE() << "not an FTP error: " << text;
                }
            }
            if (r.fault == Fault::NoListener)
                EXPECT_NE(text.find("127.0.0.1:" + std::to_string(job.upload.Port)),
                          std::string::npos)
                    << text;

            EXPECT_EQ(filesIn(local.path()).size(), r.localLeft ? 1u : 0u);
            EXPECT_EQ(filesIn(peer.httpdocs).size(), r.stored ? 1u : 0u);
            // Navigation is attempted only after a successful store, and refused here.
            EXPECT_TRUE(browser.navigations.empty());
            // calls notes the attempt and navigations only what went through. One call and no
            // navigation means the browser was asked and refused; no call means the request
            // stopped earlier.
            EXPECT_EQ(browser.calls.size(), r.fault == Fault::NavigationRefused ? 1u : 0u);

            // Every connection that was opened is closed again.
            for (const auto& session : peer.sessions())
                EXPECT_TRUE(waitUntil([&] { return peer.logHas(session + " CLOSED"); }))
                    << "session " << session;

            std::vector<std::string> expectedStatuses;
            // The first status comes after the page is written and before the connection is made,
            // so an unwritable page leaves the list empty. The second needs a finished store,
            // which among these faults only the refused navigation has.
            if (variant.first.statusTexts && r.fault != Fault::PageUnwritable) {
                expectedStatuses.push_back("Connecting to server, please wait...");
                if (r.fault == Fault::NavigationRefused)
                    expectedStatuses.push_back("Downloading translated text...");
            }
            EXPECT_EQ(statuses, expectedStatuses);
        }
    }
}

TEST(Publish, UnsupportedPairIsPublishedButNotNavigated) {
    FtpPeer peer;
    TempDir local;
    OrderBrowser browser(&peer);
    std::vector<std::string> statuses;
    PublishJob job = jobFor(&peer, kTrayProfile, local.path(), {});
    // The pair is looked at only when it is time to navigate: the page, here one without any
    // lines, is still uploaded, the local copy deleted and both statuses shown. The request then
    // ends without an error and without a call to the browser.
    job.targetCode = "en";  // en_en
    const Outcome out = run(
        Mode::Async, browser, [&](const std::string& s) { statuses.push_back(s); }, job);
    ASSERT_TRUE(out.finished);
    EXPECT_FALSE(out.error) << errorText(out.error);
    const std::string name = storedName(peer);
    EXPECT_EQ(readFile(peer.httpdocs / name),
              asStored(TextPageContent({}, 4), FtpTransferType::Ascii));
    EXPECT_TRUE(filesIn(local.path()).empty());
    EXPECT_TRUE(browser.calls.empty());
    EXPECT_EQ(statuses, (std::vector<std::string>{"Connecting to server, please wait...",
                                                  "Downloading translated text..."}));
}

TEST(Publish, OneRequestAtATimeWhileTheWindowKeepsServingEvents) {
    FtpPeer peer(256 * 1024);  // slow enough for the window to act during the upload
    TempDir local;
    OrderBrowser browser(&peer);
    std::vector<std::string> lines(4000, std::string(100, 'w'));
    // Two levels: no value means that the callback hasn't run, a null pointer inside means that it
    // ran and reported success. A bare exception_ptr couldn't tell these apart.
    std::optional<std::exception_ptr> finished;
    QEventLoop loop;
    Publisher publisher(browser, nullptr, [&](std::exception_ptr e) {
        finished = e;
        loop.quit();
    });
    int ticksWhileBusy = 0;
    QTimer tick;
    // The timer can fire only while the loop below runs, so a tick that finds the publisher busy
    // proves that the upload doesn't hold up this thread.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (publisher.busy())
            ++ticksWhileBusy;
    });
    tick.start(1);

    const PublishJob job = jobFor(&peer, kDesktopProfile, local.path(), lines);
    publisher.FTPTranslate(job);
    EXPECT_TRUE(publisher.busy());
    try {
        // Refused by an exception at the call itself. The callback belongs to the first request
        // and must not hear of this one, which the single navigation and single stored file below
        // confirm.
        publisher.FTPTranslate(jobFor(&peer, kDesktopProfile, local.path(), {"second"}));
        ADD_FAILURE() << "a second request started";
    } catch (const PublishBusyError& e) {
        EXPECT_NE(std::string(e.what()).find("already being sent"), std::string::npos) << e.what();
    }
    // The first page may or may not be written yet (that is the worker's
    // job); the refused one never is.
    for (const auto& f : filesIn(local.path()))
        EXPECT_EQ(readFile(f).find("second"), std::string::npos)
            << "the refused request wrote a page";

    // Guards both runs of the loop, since it is started once and the second exec comes within its
    // two minutes.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(*finished) << errorText(*finished);
    EXPECT_FALSE(publisher.busy());
    EXPECT_GT(ticksWhileBusy, 0) << "the event loop ran while the upload was under way";
    EXPECT_EQ(browser.navigations.size(), 1u);
    EXPECT_EQ(filesIn(peer.httpdocs).size(), 1u);
    EXPECT_TRUE(filesIn(local.path()).empty());

    // Free again: the next request goes through.
    finished.reset();
    // Uses the same publisher and loop again, so it also shows that the refused request left
    // nothing behind that would block a later one.
    publisher.FTPTranslate(jobFor(&peer, kDesktopProfile, local.path(), {"third"}));
    loop.exec();
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(*finished) << errorText(*finished);
    EXPECT_EQ(browser.navigations.size(), 2u);
    EXPECT_EQ(filesIn(peer.httpdocs).size(), 2u);
}

TEST(Publish, ClosingTheWindowDuringAnUploadStopsIt) {
    struct Row {
        const char* name;
        int throttle;
        const char* user;
        const char* waitFor;  // server log text after which the window closes
    } rows[] = {
        {"during the transfer", 64 * 1024, "lexaro", " STOR "},
        {"while the server is silent", 0, "mute", " EPSV"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FtpPeer peer(r.throttle);
        TempDir local;
        OrderBrowser browser(&peer);
        bool called = false;
        // Each line has 99 characters and at least a line end, so 100 or more, and the extra line
        // makes up for the division's rounding: a size of 250 gives 3 lines. A smaller page could
        // vanish whole into the socket buffers, and the transfer would be over before it could be
        // stopped.
        PublishJob job = jobFor(&peer, kTrayProfile, local.path(),
                                std::vector<std::string>(uploadLargerThanSocketBuffers() / 100 + 1,
                                                         std::string(99, 'x')));
        job.upload.Username = r.user;
        job.replyTimeout = std::chrono::seconds(60);  // only the cancel can end the wait
        {
            // Lives only in this block. Its destructor at the closing brace stands for the closing
            // window and has to stop the upload; with a reply limit of 60 seconds, waiting for the
            // server would show as a long delay.
            Publisher publisher(browser, nullptr, [&](std::exception_ptr) { called = true; });
            publisher.FTPTranslate(job);
            ASSERT_TRUE(waitUntil([&] { return peer.logHas(r.waitFor); }));
        }
        // Delivers whatever the worker may have queued for this thread before it stopped. Without
        // this step a late callback would stay in the queue, and the check that it isn't called
        // would prove little.
        QCoreApplication::processEvents();
        EXPECT_FALSE(called);
        EXPECT_TRUE(browser.calls.empty());
        // The peer never logged the page as received, so the transfer was broken off and not
        // merely finished unnoticed.
        EXPECT_FALSE(peer.logHas("RECEIVED"));
    }
}
