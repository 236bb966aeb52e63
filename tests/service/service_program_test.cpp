// The service program as clients meet it: started on a free port with a
// folder of pages, asked over HTTP, with a second HTTP server in this test as
// the far web host (query echo, redirect chains, odd content types) and a
// listener that never answers.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "platform/text/ascii.h"
#include "service/fetch.h"
#include "service/html.h"
#include "tests/service/servicepeers.h"
#include "tests/support/httppeer.h"
#include "tests/support/testsupport.h"

namespace lexaro::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_peers;

// The far web host: pages that a folder of files cannot give.
class FarHost {
public:
    // The peer is handed one callback that registers the routes. Apart from the catch-all
    // behaviour of the HTTP library itself, these five paths are all the far host knows, so a new
    // far page needs a route here.
    FarHost()
        : m_peer([](httplib::Server& server) {
              // Sends back the request target exactly as it arrived, path and query together,
              // which lets a row see what the service really asked for. The target is escaped into
              // the HTML, so /echo?a=1&b=2 is read in the reply as a=1&amp;b=2, and the expected
              // texts are written that way.
              server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
                  res.set_content("<html><head></head><body><p>target=" + EscapeHtml(req.target) +
                                      "</p></body></html>",
                                  "text/html");
              });
              // Counts down one hop per answer: /redirect/3 takes three redirects to reach
              // /redirect/0 and its page, which just fits --max-redirects 3, while /redirect/4
              // needs a fourth and must fail.
              server.Get(R"(/redirect/(\d+))",
                         [](const httplib::Request& req, httplib::Response& res) {
                             const int n = std::stoi(req.matches[1]);
                             if (n == 0) {
                                 res.set_content("<p>arrived</p>", "text/html");
                             } else {
                                 res.status = 302;
                                 // The Location holds only a path, so the service must resolve it
                                 // against the address it has just fetched. The row for three hops
                                 // checks this through the base, which names /redirect/0 on this
                                 // host.
                                 res.set_header("Location", "/redirect/" + std::to_string(n - 1));
                             }
                         });
              // A far page that sends the service back to its own translation form.
              server.Get(
                  R"(/goto-form/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
                      // The far host is built before the service and cannot know its port, so the
                      // row writes the port into the path and the route reads it back from there.
                      const std::string self = "http://127.0.0.1:" + std::string(req.matches[1]);
                      res.status = 302;
                      res.set_header("Location", self + "/babelfish/trurl_pagecontent?url=" + self +
                                                     "/index.html&lp=en_fr");
                  });
              // Leads from an allowed HTTP address to a file address. The matching row wants the
              // redirect refused and no "root:" in the reply, so a check made only on the first
              // address would not pass.
              server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 302;
                  res.set_header("Location", "file:///etc/passwd");
              });
              // Sends the single byte 0xE9, which is not valid UTF-8 on its own. The row passes
              // only if the service goes by the declared charset and converts the text.
              server.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content("<p>caf\xe9</p>", "text/html; charset=ISO-8859-1");
              });
          }) {}
    int port() const { return m_peer.port(); }

private:
    test::HttpPeer m_peer;
};

// Bounds how long the service waits for a far page. The host_never_answers row has to sit this
// time out, so a larger value slows the suite directly.
constexpr long kTimeoutMs = 3000;
// Kept small so that a page over the limit is cheap to make, yet far above the size of the other
// pages here.
constexpr std::size_t kMaxBytes = 20000;

// One request and what its answer must hold. Ports are known only once the servers run, whereas
// the rows are plain constants, so addresses carry placeholders that fill() replaces during the
// test. The last three members may be left out or empty, and then check nothing beyond the status
// and the listed texts.
struct Row {
    const char* name;
    std::string target;  // {S} service, {U} far host, {F} free port, {L} silent listener
    long status;
    std::vector<std::string> contains;
    std::vector<std::string> absent = {};
    std::string contentType = {};
};

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of Row.
// Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Holds one running service and its peers in static members, shared by the TEST_P rows and by the
// TEST_F cases below. The TEST_F cases have no parameter and must not call GetParam(). Tests
// should leave the folder and the peers as they found them, since later tests use the same ones.
class ServiceProgramTest : public ::testing::TestWithParam<Row> {
protected:
    // Runs once for the suite of rows and once more for the plain TEST_F suite, because Google
    // Test counts them as two suites. Each run builds everything anew, so teardown must release it
    // all. The order matters: curl first, then the pages, then the peers, and the service last.
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_root = std::make_unique<test::TempDir>();
        const fs::path& root = s_root->path();
        fs::create_directories(root / "sub");
        fs::create_directories(root / "rel");
        // The script holds text that looks like a paragraph. The page_marked_with_base row expects
        // it back untouched while the real paragraph gets its mark.
        test::writeFile(root / "index.html",
                        "<html><head><title>Home</title></head><body><p>Hello</p>"
                        "<script>var s = '<p>code</p>';</script></body></html>");
        // The space in the name is needed by the rows that spell it %20 and by the raw request
        // line that sends it unescaped.
        test::writeFile(root / "sub" / "my page.html", "<p>Spaced</p>");
        // Has no head element, an upper-case tag and CRLF line ends, so a row can check that the
        // base goes straight after the html tag and that the original spelling and line ends
        // survive.
        test::writeFile(root / "rel" / "page.html",
                        "<HTML>\r\n<body><a href=\"other.html\">Other</a></body></HTML>\r\n");
        test::writeFile(root / "rel" / "other.html", "<p>The other page</p>");
        // The text alone is 20001 bytes, one over the limit, and the tags add seven more.
        test::writeFile(root / "big.html", "<p>" + std::string(kMaxBytes + 1, 'x') + "</p>");
        test::writeFile(root / "style.css", "p { color: red }");
        // The length is given explicitly so that exactly the eight signature bytes are written;
        // the row needs only the type and the letters PNG.
        test::writeFile(root / "pic.png", std::string("\x89PNG\r\n\x1a\n", 8));

        // The peers take their ports before the service starts, so the service cannot be given the
        // port that has to stay refusing.
        s_far = std::make_unique<FarHost>();
        s_silent = std::make_unique<SilentListener>();
        s_refusing = std::make_unique<test::RefusingPort>();
        s_freePort = s_refusing->port();
        // The limits passed here are the constants the rows are built around. Loopback has to be
        // allowed by name, or the rows that fetch from the far host could not get their pages.
        s_service = std::make_unique<test::ServicePeer>(
            std::vector<std::string>{"--engine", "marking", "--root", root.string(), "--max-bytes",
                                     std::to_string(kMaxBytes), "--timeout-ms",
                                     std::to_string(kTimeoutMs), "--max-redirects", "3",
                                     // the far hosts of these rows live on loopback
                                     "--allow-network", "127.0.0.0/8"});
        s_port = s_service->port();
    }

    // Undoes the setup in reverse: the service stops before the hosts it fetches from and the
    // folder it serves go away, and curl is cleaned up when nothing here uses it any more.
    static void TearDownTestSuite() {
        s_service.reset();
        s_refusing.reset();
        s_silent.reset();
        s_far.reset();
        s_root.reset();
        curl_global_cleanup();
    }

    static std::string fill(std::string text) {
        const std::map<std::string, int> ports = {{"{S}", s_port},
                                                  {"{U}", s_far->port()},
                                                  {"{F}", s_freePort},
                                                  {"{L}", s_silent->port()}};
        for (const auto& [key, port] : ports) {
            // Searches from the start again after each replacement, because a text may name the
            // same port several times. The loop ends since the inserted digits can never form a
            // placeholder.
            for (std::size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), std::to_string(port));
        }
        return text;
    }

    // Adds scheme, host and port but escapes nothing: the target goes out as the row spells it,
    // which the rows on address spelling depend on.
    static std::string url(const std::string& target) {
        return "http://127.0.0.1:" + std::to_string(s_port) + fill(target);
    }

    // Static because Google Test makes a new fixture object for each test, while these have to
    // outlive them all; inline lets them be defined inside the class.
    static inline std::unique_ptr<test::TempDir> s_root;
    static inline std::unique_ptr<FarHost> s_far;
    static inline std::unique_ptr<SilentListener> s_silent;
    static inline std::unique_ptr<test::ServicePeer> s_service;
    static inline int s_port = 0;
    // Bound without listening for the whole suite: connections are refused.
    static inline std::unique_ptr<test::RefusingPort> s_refusing;
    // A copy of the refusing port's number. The number is only useful while s_refusing holds the
    // port, as otherwise another program could start listening on it.
    static inline int s_freePort = 0;
};

TEST_P(ServiceProgramTest, Answers) {
    // Stops a row at once when there is no service port, instead of reporting a confusing HTTP
    // failure.
    ASSERT_NE(s_port, 0);
    const Row& row = GetParam();
    const Reply r = httpGet(url(row.target));
    EXPECT_EQ(r.status, row.status) << r.body;
    // Each text is searched for from the start of the body, so the order of the list is not
    // checked.
    for (const auto& text : row.contains)
        EXPECT_NE(r.body.find(fill(text)), std::string::npos) << fill(text) << "\nin:\n" << r.body;
    for (const auto& text : row.absent)
        EXPECT_EQ(r.body.find(fill(text)), std::string::npos) << fill(text);
    // An empty string means the row makes no demand on the type.
    if (!row.contentType.empty()) {
        EXPECT_EQ(r.contentType, row.contentType);
    }
}

const std::string T = "/babelfish/trurl_pagecontent?url=";

// The expected status tells whose fault a failure is: 400 for a bad pair or address in the
// request, 403 for a path outside the root or a request loop, 404 for a missing static page, 415
// for something that is not HTML, 502 when the far host fails, redirects badly or sends too much,
// and 504 when it stays silent. The row's name becomes part of the test name, so it must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceProgramTest,
    ::testing::Values(
        Row{"page_marked_with_base",
            T + "http://127.0.0.1:{S}/index.html&lp=en_fr",
            200,
            {"<head><base href=\"http://127.0.0.1:{S}/index.html\"><title>[en_fr] Home</title>",
             "<p>[en_fr] Hello</p>", "<script>var s = '<p>code</p>';</script>"},
            {},
            "text/html; charset=utf-8"},
        Row{"other_pair",
            T + "http://127.0.0.1:{S}/index.html&lp=zt_en",
            200,
            {"<p>[zt_en] Hello</p>"}},
        Row{"address_with_query_fetched_whole",
            T + "http://127.0.0.1:{U}/echo?a=1&b=2&lp=en_fr",
            200,
            {"<p>[en_fr] target=/echo?a=1&amp;b=2</p>",
             "<base href=\"http://127.0.0.1:{U}/echo?a=1&amp;b=2\">"},
            {},
            "text/html; charset=utf-8"},
        Row{"band_spelling",
            T + "http%3A%2F%2F127.0.0.1%3A{S}%2Fsub%2Fmy%20page.html&lp=fr_en",
            200,
            {"<base href=\"http://127.0.0.1:{S}/sub/my%20page.html\">", "<p>[fr_en] Spaced</p>"}},
        Row{"band_spelling_with_query",
            T + "http%3A%2F%2F127.0.0.1%3A{U}%2Fecho?x=1&y=2&lp=de_en",
            200,
            {"[de_en] target=/echo?x=1&amp;y=2"}},
        Row{"address_without_scheme",
            T + "127.0.0.1:{S}/index.html&lp=en_fr",
            200,
            {"<base href=\"http://127.0.0.1:{S}/index.html\">"}},
        Row{"published_page_gets_base_after_html",
            T + "http://127.0.0.1:{S}/rel/page.html&lp=en_fr",
            200,
            {"<HTML><base href=\"http://127.0.0.1:{S}/rel/page.html\">\r\n",
             "<a href=\"http://127.0.0.1:{S}/babelfish/trurl_pagecontent?url=http://"
             "127.0.0.1:{S}/rel/other.html&amp;lp=en_fr\">[en_fr] Other</a>"}},
        Row{"other_charset_answered_in_utf8",
            T + "http://127.0.0.1:{U}/latin1&lp=fr_en",
            200,
            {"[fr_en] caf\u00e9"},
            {},
            "text/html; charset=utf-8"},
        Row{"same_language_pair",
            T + "http://127.0.0.1:{S}/index.html&lp=en_en",
            400,
            {"Unsupported language pair", "en_en"}},
        Row{"unknown_pair",
            T + "http://127.0.0.1:{S}/index.html&lp=fr_ja",
            400,
            {"Unsupported language pair"}},
        Row{"piece_of_pair_list",
            T + "http://127.0.0.1:{S}/index.html&lp=en",
            400,
            {"Unsupported language pair"}},
        Row{"no_pair", T + "http://127.0.0.1:{S}/index.html", 400, {"No language pair"}},
        Row{"no_url", "/babelfish/trurl_pagecontent?lp=en_fr", 400, {"No page address"}},
        Row{"empty_address", T + "&lp=en_fr", 400, {"No page address"}},
        Row{"unreachable",
            T + "http://127.0.0.1:{F}/page.html&lp=en_fr",
            502,
            {"Page unreachable"}},
        Row{"page_too_large",
            T + "http://127.0.0.1:{S}/big.html&lp=en_fr",
            502,
            {"Page too large"}},
        Row{"redirects_within_limit",
            T + "http://127.0.0.1:{U}/redirect/3&lp=en_fr",
            200,
            {"<base href=\"http://127.0.0.1:{U}/redirect/0\">", "<p>[en_fr] arrived</p>"}},
        Row{"redirects_beyond_limit",
            T + "http://127.0.0.1:{U}/redirect/4&lp=en_fr",
            502,
            {"Too many redirects"}},
        Row{"redirect_to_file_refused",
            T + "http://127.0.0.1:{U}/to-file&lp=en_fr",
            502,
            {"Redirect refused"},
            {"root:"}},
        Row{"redirect_back_to_the_form_refused",
            T + "http://127.0.0.1:{U}/goto-form/{S}&lp=en_fr",
            403,
            {"Request loop refused"},
            {"[en_fr] Hello"}},
        Row{"own_pages_allowed_beside_allowed_networks",
            T + "http://localhost:{S}/index.html&lp=en_fr",
            200,
            {"<p>[en_fr] Hello</p>"}},
        Row{"file_scheme_refused",
            T + "file:///etc/passwd&lp=en_fr",
            400,
            {"Address refused", "file:"},
            {"root:"}},
        Row{"ftp_scheme_refused",
            T + "ftp://127.0.0.1:{S}/index.html&lp=en_fr",
            400,
            {"Address refused"}},
        Row{"host_answers_404",
            T + "http://127.0.0.1:{S}/missing.html&lp=en_fr",
            502,
            {"status 404"}},
        Row{"not_a_page", T + "http://127.0.0.1:{S}/style.css&lp=en_fr", 415, {"Not a web page"}},
        Row{"host_never_answers", T + "http://127.0.0.1:{L}/&lp=en_fr", 504, {"Page timed out"}},
        Row{"static_page",
            "/index.html",
            200,
            {"<p>Hello</p>"},
            {"[en_fr]", "<base"},
            "text/html; charset=utf-8"},
        Row{"static_folder_index", "/", 200, {"<p>Hello</p>"}},
        Row{"static_name_with_space", "/sub/my%20page.html", 200, {"<p>Spaced</p>"}},
        Row{"static_css", "/style.css", 200, {"color: red"}, {}, "text/css; charset=utf-8"},
        Row{"static_png", "/pic.png", 200, {"PNG"}, {}, "image/png"},
        Row{"static_missing", "/nothing.html", 404, {"Not found"}},
        Row{"traversal_dots", "/../../../../etc/passwd", 403, {"Forbidden"}, {"root:"}},
        Row{"traversal_escaped_dots",
            "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
            403,
            {"Forbidden"},
            {"root:"}},
        Row{"traversal_in_subfolder", "/sub/../../etc/passwd", 403, {"Forbidden"}, {"root:"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A relative link of a translated page leads through the service again,
// with the same pair, to the page it names on the host.
TEST_F(ServiceProgramTest, LinksLeadThroughTheService) {
    const Reply r = httpGet(url(T + "http://127.0.0.1:{S}/rel/page.html&lp=en_fr"));
    ASSERT_EQ(r.status, 200);
    HtmlTokenizer tokens(r.body);
    // The first base counts, as in browsers, while link keeps the last anchor seen. The page has
    // just one anchor, so a second one added to it would change what is tested.
    std::optional<std::string> base, link;
    while (auto t = tokens.next()) {
        if (t->kind != HtmlTokenKind::StartTag)
            continue;
        if (ascii::EqualNoCase(t->name, "base") && !base)
            base = std::string(FindAttribute(t->source, "href")->value);
        // The attribute is read from the page source, where the & before lp is written &amp;.
        // Without unescaping, the comparison and the request below would use a wrong address.
        if (ascii::EqualNoCase(t->name, "a"))
            link = UnescapeBasicEntities(FindAttribute(t->source, "href")->value);
    }
    ASSERT_TRUE(base && link) << r.body;
    // Resolves the link against the page's base as a browser would, so the test holds for a
    // relative or an absolute href.
    const auto target = ResolveAddress(*base, *link);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, url(T + "http://127.0.0.1:{S}/rel/other.html&lp=en_fr"));
    // Follows the link for real: the mark on the second page proves that the pair travelled along
    // with the address.
    const Reply other = httpGet(*target);
    EXPECT_EQ(other.status, 200);
    EXPECT_NE(other.body.find("[en_fr] The other page"), std::string::npos) << other.body;
}

// Request lines with raw spaces or a second "?" reach the form as sent.
TEST_F(ServiceProgramTest, RawRequestLinesAreRead) {
    // The expected text is compared as written and does not go through fill(), so it must not
    // contain placeholders.
    const struct {
        const char* name;
        std::string target;
        const char* expect;
    } rows[] = {
        {"raw_space", T + "http://127.0.0.1:{S}/sub/my page.html&lp=en_fr",
         "<p>[en_fr] Spaced</p>"},
        {"query_and_space", T + "http://127.0.0.1:{U}/echo?q=a b&r=?&lp=en_fr",
         "[en_fr] target=/echo?q=a%20b&amp;r=?"},
    };
    for (const auto& row : rows) {
        // The request is written to the socket by hand, so no HTTP client can tidy the target
        // first. With a raw space in it, the request line has more than three parts when split at
        // spaces, and the service must still take everything up to the version as the target. The
        // echo row shows the space leaving as %20.
        const std::string reply =
            rawExchange(s_port, "GET " + fill(row.target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << row.name << "\n" << reply;
        EXPECT_NE(reply.find(row.expect), std::string::npos) << row.name << "\n" << reply;
    }
}

// SIGTERM and SIGINT end the program with status 0.
TEST(ServiceProgramLifecycle, StopsCleanlyOnSignals) {
    // Each signal gets a fresh process, since the first one has ended by then.
    for (int sig : {SIGTERM, SIGINT}) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child sends its standard output into the pipe and becomes the service. Port 0 lets
        // the system choose a free port. If the program cannot be run, the child leaves with 127,
        // which the checks below report.
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const std::string prog = program();
            ::execl(prog.c_str(), prog.c_str(), "--port", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        // Waits for the first full line before sending the signal, because a signal that came
        // before the handlers were set would kill the program by default. Reading byte by byte
        // stops right at the line end; a closed pipe or 20 seconds without a byte ends the loop
        // too.
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0 &&
               ::read(out[0], &c, 1) == 1)
            line += c;
        EXPECT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
        ::kill(pid, sig);
        int status = -1;
        pid_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // waitpid with WNOHANG returns 0 while the child still runs, so the loop looks again every
        // 10 ms until the deadline instead of blocking for ever.
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // A child that ignores the signal is killed and then waited for, so that no process
        // outlives the test.
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "did not stop on signal " << sig;
        }
        // A process killed by the signal itself does not count as exited, so this passes only if
        // the program caught the signal and returned 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
        ::close(out[0]);
    }
}

// A command line that cannot be used ends with status 2 and the usage text. The rows stand for a
// bad value, a folder that does not exist and an unknown option.
TEST(ServiceProgramLifecycle, RefusesBadCommandLines) {
    const std::vector<std::vector<std::string>> rows = {
        {"--port", "notanumber"}, {"--root", "/nonexistent/folder"}, {"--bogus"}};
    for (const auto& args : rows) {
        std::vector<std::string> argv = {program()};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = test::runProcess(argv, 20s);
        EXPECT_EQ(r.exitCode, 2) << args[0] << "\n" << r.output;
        EXPECT_NE(r.output.find("Usage"), std::string::npos);
    }
}

// The listener already holds the port, so the program's own bind must fail. That ends with status
// 1, which keeps it apart from the 2 of a bad command line.
TEST(ServiceProgramLifecycle, BusyPortIsReported) {
    SilentListener taken;
    const auto r = test::runProcess({program(), "--port", std::to_string(taken.port())}, 20s);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("cannot listen"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace lexaro::service
