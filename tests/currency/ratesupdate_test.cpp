// Updating the rates over HTTP from hosts on 127.0.0.1: good documents are
// stored line by line with CR LF and loaded; every kind of failure leaves the
// previous file, and so the table, as it was.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "currency/rates.h"
#include "platform/clients/httpclient.h"
#include "tests/currency/ratespeers.h"
#include "tests/support/httppeer.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace lexaro {
namespace {

// Answers with a status of our choosing and redirects, which a static host cannot.
class StatusHost {
public:
    // Each handler's path is a case name followed by the fixed path that RatesDocumentUrl appends,
    // so host("fail") leads to the first one.
    explicit StatusHost(std::string elsewhere)
        : m_elsewhere(std::move(elsewhere)), m_peer([this](httplib::Server& server) {
              server.Get("/fail/stats/eurofxref/eurofxref-daily.xml",
                         [](const httplib::Request&, httplib::Response& res) {
                             // The body is a good document, so only the status can be the reason
                             // to refuse it.
                             res.status = 500;
                             res.set_content(test::rateFixture("era2005.xml"), "text/xml");
                         });
              server.Get("/moved/stats/eurofxref/eurofxref-daily.xml",
                         [this](const httplib::Request&, httplib::Response& res) {
                             res.set_redirect(m_elsewhere);
                         });
              server.Get("/loop/stats/eurofxref/eurofxref-daily.xml",
                         [](const httplib::Request& req, httplib::Response& res) {
                             // The target is the requested path itself, so the chain ends only
                             // when the client gives up.
                             res.set_redirect(req.path);
                         });
              server.Get("/ftp/stats/eurofxref/eurofxref-daily.xml",
                         [](const httplib::Request&, httplib::Response& res) {
                             res.set_redirect("ftp://127.0.0.1/rates.xml");
                         });
          }) {}
    std::string host(const std::string& caseName) const { return m_peer.base() + "/" + caseName; }

private:
    // Declared before m_peer, so it is set before the server can take a request and is destroyed
    // after the server. The /moved handler reads it through this.
    std::string m_elsewhere;
    test::HttpPeer m_peer;
};

constexpr std::size_t kOversize = kMaxRatesBytes + 1;

// The three hosts are static and shared by the tests of a suite, while the folder and file are new
// for each test. RatesUpdateFailureTest is a suite of its own, so set-up and tear-down run again
// for it.
class RatesUpdateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_host = std::make_unique<test::RatesHost>();
        for (const char* name : {"today", "era2005", "usd_jpy", "truncated", "empty_container",
                                 "missing_rate", "no_container", "first_not_day"})
            s_host->add(name, test::rateFixture(std::string(name) + ".xml"));
        s_host->add("html", test::rateFixture("error_page.xml"));
        // A good document made too large by a comment: only the size refuses it.
        std::string big = test::rateFixture("usd_jpy.xml");
        const std::string pad = "<!--" + std::string(kOversize, ' ') + "-->\n";
        // The comment goes in front of the root element, because nothing may precede an XML
        // declaration. The fixture must contain this tag: otherwise find returns npos and insert
        // throws std::out_of_range.
        big.insert(big.find("<gesmes:Envelope"), pad);
        s_host->add("oversize", big);
        // Needs s_host to exist already, as the redirect of the "moved" case leads to its usd_jpy
        // document.
        s_status = std::make_unique<StatusHost>(RatesDocumentUrl(s_host->host("usd_jpy")));
        s_silent = std::make_unique<test::SilentListener>();
    }
    static void TearDownTestSuite() {
        s_silent.reset();
        s_status.reset();
        s_host.reset();
    }

    // Short limits so that the silent host costs a second, not a minute.
    static HttpGetOptions quick() {
        // Starting from the real options keeps everything but the two time limits as it is in use.
        HttpGetOptions o = RatesDownloadOptions();
        o.timeout = 1500ms;
        o.connectTimeout = 1500ms;
        return o;
    }

    static inline std::unique_ptr<test::RatesHost> s_host;
    static inline std::unique_ptr<StatusHost> s_status;
    static inline std::unique_ptr<test::SilentListener> s_silent;
    test::TempDir m_dir;
    // Built from m_dir, so it must stay declared after it.
    fs::path m_file = m_dir / kRatesFileName;
};

TEST_F(RatesUpdateTest, GoodDocumentsAreStoredWithCrLfAndLoaded) {
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, double>> rates;
    };
    // One table serves all rounds, so the order of the rows matters. CYP 0.5842 and ROL 36585 come
    // from era2005 and must survive "today", which does not list them; KRW 1577.52 from "today"
    // must survive usd_jpy.
    RateTable table{};
    for (const Row& row :
         {Row{"era2005", {{"USD", 1.2773}, {"CYP", 0.5842}, {"ROL", 36585}, {"KRW", 1396.66}}},
          Row{"today", {{"USD", 1.1512}, {"CYP", 0.5842}, {"ROL", 36585}, {"KRW", 1577.52}}},
          Row{"usd_jpy", {{"USD", 1.2983}, {"JPY", 137.12}, {"KRW", 1577.52}}}}) {
        SCOPED_TRACE(row.name);
        UpdateRatesFile(RatesDocumentUrl(s_host->host(row.name)), m_file, quick());
        const std::string stored = test::readFile(m_file);
        EXPECT_EQ(stored, RatesFileText(test::rateFixture(std::string(row.name) + ".xml")));
        EXPECT_EQ(stored.substr(stored.size() - 2), "\r\n");

        test::setLocalWriteDay(m_file, 2024, 2, 29);
        const RatesLoad load = LoadRatesFile(m_file, table);
        EXPECT_TRUE(load.dayFound);
        EXPECT_EQ(UpdateLabelText(0, load.fileDate), "Currency rates updated on 29.02.2024");
        for (const auto& [code, rate] : row.rates) {
            // A code's position in RateCodes is also the index of its rate. An unknown code would
            // give the length of the list, so rows may name known codes only.
            const auto at = std::find(RateCodes.begin(), RateCodes.end(), code) - RateCodes.begin();
            EXPECT_DOUBLE_EQ(table[at], rate) << code;
        }
    }
}

TEST_F(RatesUpdateTest, RedirectsAreFollowed) {
    UpdateRatesFile(RatesDocumentUrl(s_status->host("moved")), m_file, quick());
    EXPECT_EQ(test::readFile(m_file), RatesFileText(test::rateFixture("usd_jpy.xml")));
}

struct BadRow {
    const char* name;
    enum Peer { Refused, Static, Status, Silent } peer;
    // Left empty for Refused and Silent, whose hosts have no cases.
    const char* target;  // case name on the peer
    bool download;       // RatesDownloadError, else RatesDocumentError
};

void PrintTo(const BadRow& row, std::ostream* os) {
    *os << row.name;
}

// RatesUpdateTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RatesUpdateFailureTest : public RatesUpdateTest,
                               public ::testing::WithParamInterface<BadRow> {};

TEST_P(RatesUpdateFailureTest, LeavesThePreviousFileAndTable) {
    const BadRow& row = GetParam();
    // A successful update comes first, so that there is a previous file and table to lose.
    UpdateRatesFile(RatesDocumentUrl(s_host->host("era2005")), m_file, quick());
    const std::string before = test::readFile(m_file);
    RateTable table{};
    LoadRatesFile(m_file, table);
    const RateTable loaded = table;

    std::string host;
    // Declared outside the switch, so that it lives until the update has been tried.
    const test::RefusingPort nobody;
    switch (row.peer) {
        case BadRow::Refused:
            host = nobody.base();
            break;
        case BadRow::Static:
            host = s_host->host(row.target);
            break;
        case BadRow::Status:
            host = s_status->host(row.target);
            break;
        case BadRow::Silent:
            host = s_silent->host();
            break;
    }
    try {
        UpdateRatesFile(RatesDocumentUrl(host), m_file, quick());
        ADD_FAILURE() << "the update succeeded";
    } catch (const RatesDownloadError& e) {
        EXPECT_TRUE(row.download) << e.what();
        // Running into a time limit, as never_answers does, must not be reported as a
        // cancellation.
        EXPECT_FALSE(e.cancelled());
    } catch (const RatesDocumentError& e) {
        EXPECT_FALSE(row.download) << e.what();
    }
    EXPECT_EQ(test::readFile(m_file), before);
    LoadRatesFile(m_file, table);
    EXPECT_EQ(table, loaded);
}

// The flag separates failures to fetch from failures of content. The truncated fixture arrives in
// full with a good status and so counts as a bad document, whereas the oversize one is refused as
// a download although its rates are good.
INSTANTIATE_TEST_SUITE_P(
    Rows, RatesUpdateFailureTest,
    ::testing::Values(BadRow{"connection_refused", BadRow::Refused, "", true},
                      BadRow{"status_404", BadRow::Static, "nothing_here", true},
                      BadRow{"status_500", BadRow::Status, "fail", true},
                      BadRow{"html_page_status_200", BadRow::Static, "html", false},
                      BadRow{"well_formed_html", BadRow::Static, "no_container", false},
                      BadRow{"truncated_xml", BadRow::Static, "truncated", false},
                      BadRow{"container_without_children", BadRow::Static, "empty_container",
                             false},
                      BadRow{"rate_without_rate", BadRow::Static, "missing_rate", false},
                      BadRow{"no_known_rates", BadRow::Static, "first_not_day", false},
                      BadRow{"over_the_size_limit", BadRow::Static, "oversize", true},
                      BadRow{"redirect_loop", BadRow::Status, "loop", true},
                      BadRow{"redirect_to_ftp", BadRow::Status, "ftp", true},
                      BadRow{"never_answers", BadRow::Silent, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RatesUpdateTest, CancelStopsAWaitingDownload) {
    std::atomic<bool> cancel{false};
    HttpGetOptions o = RatesDownloadOptions();  // the full minute of the real thing
    o.cancel = &cancel;
    // The silent listener is shared with other tests, so its count need not be zero here. Waiting
    // for the count to change makes sure the cancel hits a download that has already connected.
    const int earlier = s_silent->accepted();
    std::thread stopper([&] {
        while (s_silent->accepted() == earlier) std::this_thread::sleep_for(10ms);
        cancel = true;
    });
    try {
        UpdateRatesFile(RatesDocumentUrl(s_silent->host()), m_file, o);
        ADD_FAILURE() << "the update succeeded";
    } catch (const RatesDownloadError& e) {
        EXPECT_TRUE(e.cancelled()) << e.what();
    }
    stopper.join();
    // There was no file before the call, so a cancelled download must not create one.
    EXPECT_FALSE(fs::exists(m_file));
}

TEST(HttpGet, RefusesOtherSchemes) {
    for (const char* url :
         {"ftp://127.0.0.1/x", "file:///etc/passwd", "not an address", "http://"}) {
        try {
            HttpGet(url);
            ADD_FAILURE() << url;
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::InvalidAddress) << url << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace lexaro
