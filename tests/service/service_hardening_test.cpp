// The service program under attack and load, on loopback: each row starts
// the program as a person would (default settings unless the row says
// otherwise), does one hostile thing to it and checks that the service stays
// available and safe.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "tests/service/servicepeers.h"
#include "tests/support/httppeer.h"
#include "tests/support/testsupport.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEXARO_ADDRESS_SANITIZER 1
#endif
#endif

namespace lexaro::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_peers;

const std::string kForm = "/babelfish/trurl_pagecontent?url=";
constexpr std::size_t kBigPage = 5 * 1024 * 1024;

// A running service with its own folder of pages and an empty settings file.
class Service {
public:
    explicit Service(std::vector<std::string> extraArgs = {}, std::string settings = {}) {
        const fs::path& root = m_dir.path();
        fs::create_directories(root / "www");
        test::writeFile(root / "www" / "index.html", "<html><body><p>Hello</p></body></html>");
        test::writeFile(root / "www" / "script.html",
                        "<html><head><script>fetch('/').then(r => r.text())</script></head>"
                        "<body><p>Scripted</p></body></html>");
        test::writeFile(root / "lexaro.conf", settings);
        // The tests' own deterministic engine: what is measured is the service.
        std::vector<std::string> options = {"--engine", "marking", "--root",
                                            (root / "www").string()};
        options.insert(options.end(), extraArgs.begin(), extraArgs.end());
        m_peer = std::make_unique<test::ServicePeer>(
            options,
            std::vector<std::string>{"LEXARO_SETTINGS=" + (root / "lexaro.conf").string()});
        m_port = m_peer->port();
    }

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string log() const { return m_peer->log(); }
    int pid() const { return m_peer->process().pid(); }
    fs::path pages() const { return m_dir.path() / "www"; }

private:
    test::TempDir m_dir;
    std::unique_ptr<test::ServicePeer> m_peer;
    int m_port = 0;
};

// A web host on loopback that is not the service: an internal address.
class LocalHost {
public:
    LocalHost()
        : m_peer([](httplib::Server& server) {
              server.Get("/", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content("<p>local secret</p>", "text/html");
              });
          }) {}
    int port() const { return m_peer.port(); }

private:
    test::HttpPeer m_peer;
};

std::string statusLine(const std::string& reply) {
    return reply.substr(0, reply.find('\r'));
}

long procStatusKb(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

struct FaultRow {
    const char* name;
    std::function<void()> run;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

class ServiceUnderAttack : public ::testing::TestWithParam<FaultRow> {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    static void TearDownTestSuite() { curl_global_cleanup(); }
};

TEST_P(ServiceUnderAttack, StaysAvailableAndSafe) {
    GetParam().run();
}

// 128 connections that send nothing and 32 that send one byte at a time
// hold no worker: a normal client gets its page within a second, and the
// slow ones are cut when their head time runs out.
void idleAndDripFeedingClients() {
    Service service({"--head-timeout-ms", "3000"});
    ASSERT_NE(service.port(), 0);
    std::vector<int> idle, drip;
    for (int i = 0; i < 128; ++i) idle.push_back(connectLoopback(service.port()));
    for (int i = 0; i < 32; ++i) drip.push_back(connectLoopback(service.port()));
    std::atomic<bool> stop{false};
    std::thread dripper([&] {
        const std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (std::size_t at = 0; at < request.size() && !stop; ++at) {
            for (int fd : drip) ::send(fd, &request[at], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(200ms);
        }
    });
    std::this_thread::sleep_for(300ms);  // all of them connected and waiting
    const Reply page = httpGet(service.base() + "/index.html", 1000);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Hello"), std::string::npos);
    const Reply translated =
        httpGet(service.base() + kForm + service.base() + "/index.html&lp=en_fr", 1000);
    EXPECT_EQ(translated.status, 200);
    EXPECT_NE(translated.body.find("[en_fr] Hello"), std::string::npos);
    stop = true;
    dripper.join();
    // Past the head time the slow ones were answered 408 and closed.
    for (int fd : {idle.front(), drip.front()})
        EXPECT_EQ(statusLine(readAll(fd, 10000)), "HTTP/1.1 408 Request Timeout");
    for (int fd : idle) ::close(fd);
    for (int fd : drip) ::close(fd);
    EXPECT_NE(service.log().find("request not complete within 3000 ms -> 408"), std::string::npos);
}

// A complete head whose small body comes a byte at a time holds no worker
// either: with a single worker per pool, a page is still served at once.
void dripFedBodiesHoldNoWorker() {
    Service service({"--workers", "1", "--head-timeout-ms", "3000"});
    ASSERT_NE(service.port(), 0);
    std::vector<int> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(connectLoopback(service.port()));
        const std::string head =
            "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 40\r\n\r\n";
        ::send(slow.back(), head.data(), head.size(), MSG_NOSIGNAL);
    }
    std::atomic<bool> stop{false};
    std::thread dripper([&] {
        for (int n = 0; n < 30 && !stop; ++n) {
            for (int fd : slow) ::send(fd, "x", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    const Reply page = httpGet(service.base() + "/index.html", 1000);
    EXPECT_EQ(page.status, 200);
    stop = true;
    dripper.join();
    EXPECT_EQ(statusLine(readAll(slow.front(), 10000)), "HTTP/1.1 408 Request Timeout");
    for (int fd : slow) ::close(fd);
}

// Caps on connections and on the form's queue answer 503 at once; the pages
// of the host stay available while the form is full.
void capsAnswer503() {
    SilentListener hang;
    Service service({"--workers", "1", "--queue", "1", "--max-per-client", "6", "--timeout-ms",
                     "8000", "--allow-network", "127.0.0.0/8"});
    ASSERT_NE(service.port(), 0);
    const std::string hanging =
        service.base() + kForm + "http://127.0.0.1:" + std::to_string(hang.port()) + "/&lp=en_fr";
    Reply first, second;
    std::thread a([&] { first = httpGet(hanging, 20000); });
    std::this_thread::sleep_for(300ms);
    std::thread b([&] { second = httpGet(hanging, 20000); });
    std::this_thread::sleep_for(300ms);
    const Reply third = httpGet(hanging, 2000);
    EXPECT_EQ(third.status, 503);
    const Reply page = httpGet(service.base() + "/index.html", 2000);
    EXPECT_EQ(page.status, 200);
    // The two form requests and these four idle ones make six: the seventh
    // is refused. (The service counts a connection until it has closed it,
    // a moment after the client has its answer.)
    std::this_thread::sleep_for(300ms);
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(connectLoopback(service.port()));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(service.log().find("too many connections"), std::string::npos) << service.log();
    const Reply refused = httpGet(service.base() + "/index.html", 2000, true);
    EXPECT_EQ(refused.status, 503) << service.log();
    for (int fd : idle) ::close(fd);
    a.join();
    b.join();
    EXPECT_EQ(first.status, 504);
    EXPECT_EQ(second.status, 504);
}

// Addresses of the service's own form, however written, are refused at once,
// and so is a loop of them nested 60 deep: the inner requests never arrive.
void selfRequestLoops() {
    Service service;
    ASSERT_NE(service.port(), 0);
    const std::string port = std::to_string(service.port());
    const std::string hosts[] = {"127.0.0.1",      "localhost", "LOCALHOST",  "2130706433",
                                 "0x7f.1",         "127.1",     "0177.0.0.1", "[::ffff:127.0.0.1]",
                                 "[::ffff:7f00:1]"};
    for (const std::string& host : hosts) {
        const std::string self = "http://" + host + ":" + port;
        const Reply r = httpGet(service.base() + kForm + self + kForm + self +
                                "/index.html%26lp%3Den_fr&lp=en_fr");
        EXPECT_EQ(r.status, 403) << host << "\n" << r.body;
        EXPECT_NE(r.body.find("Request loop refused"), std::string::npos) << host;
    }
    const std::string escapedPath = "http://127.0.0.1:" + port +
                                    "/babelfish/trurl%5Fpagecontent?url=http://127.0.0.1:" + port +
                                    "/index.html%26lp%3Den_fr";
    EXPECT_EQ(httpGet(service.base() + kForm + escapedPath + "&lp=en_fr").status, 403);

    // Nested as written by hand: each address runs to the last "&lp=".
    std::string nested = service.base() + "/index.html";
    for (int depth = 0; depth < 60; ++depth) nested = service.base() + kForm + nested + "&lp=en_fr";
    // Lines are logged once answered: a later request's line settles the count.
    int sentinels = 0;
    const auto formRequests = [&] {
        const std::string tag = "settled-" + std::to_string(++sentinels);
        EXPECT_EQ(httpGet(service.base() + "/index.html?" + tag).status, 200);
        for (int i = 0; i < 250 && service.log().find(tag) == std::string::npos; ++i)
            std::this_thread::sleep_for(20ms);
        const std::string log = service.log();
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find("GET /babelfish/", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    const std::size_t before = formRequests();
    for (int round = 0; round < 2; ++round) {
        const Reply r = httpGet(nested, 5000);
        EXPECT_EQ(r.status, 403);
        EXPECT_NE(r.body.find("Request loop refused"), std::string::npos);
    }
    EXPECT_EQ(formRequests(), before + 2) << service.log();
    // The host's own published pages are still translated.
    EXPECT_EQ(httpGet(service.base() + kForm + service.base() + "/index.html&lp=en_fr").status,
              200);
}

// A translated page keeps its scripts but runs them in an opaque origin.
void translatedPageCarriesThePolicy() {
    Service service;
    ASSERT_NE(service.port(), 0);
    const Reply r = httpGet(service.base() + kForm + service.base() + "/script.html&lp=en_fr");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<script>fetch('/')"), std::string::npos);
    ASSERT_TRUE(r.headers.count("content-security-policy")) << r.body;
    const std::string policy = r.headers.at("content-security-policy");
    EXPECT_EQ(policy.rfind("sandbox ", 0), 0u) << policy;
    EXPECT_NE(policy.find("allow-scripts"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("allow-same-origin"), std::string::npos) << policy;
    // The host's own pages are served as they are.
    EXPECT_EQ(httpGet(service.base() + "/script.html").headers.count("content-security-policy"),
              0u);
}

// Only the service's own names are answered: a page of another name (DNS
// rebinding) gets nothing.
void foreignHostRefused() {
    Service service;
    ASSERT_NE(service.port(), 0);
    const std::string port = std::to_string(service.port());
    const struct {
        std::string hostLines;
        const char* status;
    } rows[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", "HTTP/1.1 200 OK"},
        {"Host: localhost:" + port + "\r\n", "HTTP/1.1 200 OK"},
        {"Host: 127.0.0.1\r\n", "HTTP/1.1 200 OK"},
        {"Host: rebound.example:" + port + "\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: rebound.example\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: 127.0.0.1:1" + port + "\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: 127.0.0.2:" + port + "\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: 127.0.0.1:" + port + "\r\nHost: rebound.example\r\n",
         "HTTP/1.1 421 Misdirected Request"},
        {"", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& row : rows) {
        for (const std::string& target :
             {std::string("/index.html"), kForm + service.base() + "/index.html&lp=en_fr"}) {
            const std::string reply =
                rawExchange(service.port(), "GET " + target + " HTTP/1.1\r\n" + row.hostLines +
                                                "Connection: close\r\n\r\n");
            EXPECT_EQ(statusLine(reply), row.status) << row.hostLines << target;
        }
    }
}

// Internal addresses other than the service's own are refused by default and
// fetched when the settings allow their network.
void internalAddresses() {
    LocalHost local;
    const std::string page = "http://127.0.0.1:" + std::to_string(local.port()) + "/";
    {
        Service service;
        ASSERT_NE(service.port(), 0);
        const Reply r = httpGet(service.base() + kForm + page + "&lp=en_fr");
        EXPECT_EQ(r.status, 403);
        EXPECT_NE(r.body.find("Address refused"), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find("local secret"), std::string::npos);
    }
    {
        Service service({}, "[Service]\nFetchAllowedNetworks=127.0.0.0/8\n");
        ASSERT_NE(service.port(), 0);
        const Reply r = httpGet(service.base() + kForm + page + "&lp=en_fr");
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("[en_fr] local secret"), std::string::npos) << r.body;
    }
}

// Control bytes of a request never reach the terminal raw.
void controlCharactersEscapedInTheLog() {
    Service service;
    ASSERT_NE(service.port(), 0);
    rawExchange(service.port(),
                "GET /x\x1b[2J\x07\rY\x7f\xc2\x9b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string log = service.log();
    EXPECT_NE(log.find("/x\\x1b[2J\\x07\\x0dY\\x7f\\xc2\\x9b"), std::string::npos) << log;
    for (char c : log) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE((u >= 0x20 && u < 0x7f) || c == '\n') << "raw byte " << int(u) << " in\n"
                                                          << log;
    }
}

// 32 translations of a 5 MB page at once (each page also served by the same
// service) stay within the translation budget plus a fixed margin.
void memoryOfParallelLargeTranslations() {
    constexpr long kBudgetMb = 128;
    constexpr long kMarginMb = 48;
    Service service({"--max-bytes", std::to_string(kBigPage + 4096), "--memory-budget-mb",
                     std::to_string(kBudgetMb)});
    ASSERT_NE(service.port(), 0);
    std::string page = "<html><body>";
    while (page.size() < kBigPage - 64) page += "<p>" + std::string(1000, 'w') + "</p>\n";
    page += "</body></html>\n";
    test::writeFile(service.pages() / "big.html", page);
    const long startKb = procStatusKb(service.pid(), "VmRSS");
    std::vector<std::thread> clients;
    std::atomic<int> complete{0};
    for (int i = 0; i < 32; ++i)
        clients.emplace_back([&] {
            const Reply r =
                httpGet(service.base() + kForm + service.base() + "/big.html&lp=en_fr", 240000);
            if (r.status == 200 && r.body.size() > kBigPage &&
                r.body.find("[en_fr] www") != std::string::npos)
                ++complete;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(complete, 32);
    const long peakKb = procStatusKb(service.pid(), "VmHWM");
    ::testing::Test::RecordProperty("start_rss_kb", static_cast<int>(startKb));
    ::testing::Test::RecordProperty("peak_rss_kb", static_cast<int>(peakKb));
#if defined(__SANITIZE_ADDRESS__) || defined(LEXARO_ADDRESS_SANITIZER)
    // AddressSanitizer keeps freed blocks in quarantine and pads every block:
    // resident memory says nothing of the service's own bound there. Every
    // answer above is still checked; the bound is checked in the normal build.
    (void)startKb;
    (void)peakKb;
    (void)kMarginMb;
#else
    EXPECT_LT(peakKb, startKb + (kBudgetMb + kMarginMb) * 1024)
        << "start " << startKb << " kB, peak " << peakKb << " kB";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServiceUnderAttack,
    ::testing::Values(FaultRow{"idle_and_drip_feeding_clients", idleAndDripFeedingClients},
                      FaultRow{"drip_fed_bodies", dripFedBodiesHoldNoWorker},
                      FaultRow{"caps_answer_503", capsAnswer503},
                      FaultRow{"self_request_loops", selfRequestLoops},
                      FaultRow{"translated_page_policy", translatedPageCarriesThePolicy},
                      FaultRow{"foreign_host", foreignHostRefused},
                      FaultRow{"internal_addresses", internalAddresses},
                      FaultRow{"log_escaped", controlCharactersEscapedInTheLog},
                      FaultRow{"memory_bound", memoryOfParallelLargeTranslations}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lexaro::service
