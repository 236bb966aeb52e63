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

#include "service/fetch.h"
#include "service/html.h"
#include "tests/support/testsupport.h"

namespace lexaro::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Reply {
    long status = 0;
    std::string contentType;
    std::string body;
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

Reply httpGet(const std::string& url) {
    Reply r;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    const CURLcode rc = curl_easy_perform(c);
    EXPECT_EQ(rc, CURLE_OK) << url << ": " << curl_easy_strerror(rc);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        r.contentType = type;
    curl_easy_cleanup(c);
    return r;
}

// Sends bytes as they are (no client-side URL checks) and returns the reply.
std::string rawExchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 30000) > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

// Accepts connections and never answers: the host that hangs.
class SilentListener {
public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 8) != 0)
            throw std::runtime_error("silent listener: bind failed");
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        if (::pipe(m_stop) != 0)
            throw std::runtime_error("pipe failed");
        m_thread = std::thread([this] {
            std::vector<int> held;
            while (true) {
                pollfd p[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
                if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
                    break;
                if (p[0].revents & POLLIN) {
                    const int c = ::accept(m_fd, nullptr, nullptr);
                    if (c >= 0)
                        held.push_back(c);
                }
            }
            for (int c : held) ::close(c);
        });
    }
    ~SilentListener() {
        const char x = 0;
        (void)!::write(m_stop[1], &x, 1);
        m_thread.join();
        ::close(m_fd);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// The far web host: pages that a folder of files cannot give.
class FarHost {
public:
    FarHost() {
        m_server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><head></head><body><p>target=" + escapeHtml(req.target) +
                                "</p></body></html>",
                            "text/html");
        });
        m_server.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n == 0) {
                res.set_content("<p>arrived</p>", "text/html");
            } else {
                res.status = 302;
                res.set_header("Location", "/redirect/" + std::to_string(n - 1));
            }
        });
        m_server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "file:///etc/passwd");
        });
        m_server.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>caf\xe9</p>", "text/html; charset=ISO-8859-1");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FarHost() {
        while (m_thread.joinable() && !m_server.is_running()) std::this_thread::sleep_for(5ms);
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Reads "listening on ADDR:PORT" from a started service's log.
int waitForListeningPort(test::ChildProcess& child) {
    const std::regex line(R"(listening on 127\.0\.0\.1:(\d+)\n)");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && child.running()) {
        std::smatch m;
        const std::string log = child.log();
        if (std::regex_search(log, m, line))
            return std::stoi(m[1]);
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "service did not start:\n" << child.log();
    return 0;
}

std::string program() {
    return (test::binaryDir() / "lexaro-service").string();
}

constexpr long kTimeoutMs = 3000;
constexpr std::size_t kMaxBytes = 20000;

struct Row {
    const char* name;
    std::string target;  // {S} service, {U} far host, {F} free port, {L} silent listener
    long status;
    std::vector<std::string> contains;
    std::vector<std::string> absent = {};
    std::string contentType = {};
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class ServiceProgramTest : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_root = std::make_unique<test::TempDir>();
        const fs::path& root = s_root->path();
        fs::create_directories(root / "sub");
        fs::create_directories(root / "rel");
        test::writeFile(root / "index.html",
                        "<html><head><title>Home</title></head><body><p>Hello</p>"
                        "<script>var s = '<p>code</p>';</script></body></html>");
        test::writeFile(root / "sub" / "my page.html", "<p>Spaced</p>");
        test::writeFile(root / "rel" / "page.html",
                        "<HTML>\r\n<body><a href=\"other.html\">Other</a></body></HTML>\r\n");
        test::writeFile(root / "rel" / "other.html", "<p>The other page</p>");
        test::writeFile(root / "big.html", "<p>" + std::string(kMaxBytes + 1, 'x') + "</p>");
        test::writeFile(root / "style.css", "p { color: red }");
        test::writeFile(root / "pic.png", std::string("\x89PNG\r\n\x1a\n", 8));

        s_far = std::make_unique<FarHost>();
        s_silent = std::make_unique<SilentListener>();
        s_freePort = test::freePort();
        s_service = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{program(), "--port", "0", "--root", root.string(),
                                     "--max-bytes", std::to_string(kMaxBytes), "--timeout-ms",
                                     std::to_string(kTimeoutMs), "--max-redirects", "3",
                                     // the far hosts of these rows live on loopback
                                     "--allow-network", "127.0.0.0/8"});
        s_port = waitForListeningPort(*s_service);
    }

    static void TearDownTestSuite() {
        s_service.reset();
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
            for (std::size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), std::to_string(port));
        }
        return text;
    }

    static std::string url(const std::string& target) {
        return "http://127.0.0.1:" + std::to_string(s_port) + fill(target);
    }

    static inline std::unique_ptr<test::TempDir> s_root;
    static inline std::unique_ptr<FarHost> s_far;
    static inline std::unique_ptr<SilentListener> s_silent;
    static inline std::unique_ptr<test::ChildProcess> s_service;
    static inline int s_port = 0;
    static inline int s_freePort = 0;
};

TEST_P(ServiceProgramTest, Answers) {
    ASSERT_NE(s_port, 0);
    const Row& row = GetParam();
    const Reply r = httpGet(url(row.target));
    EXPECT_EQ(r.status, row.status) << r.body;
    for (const auto& text : row.contains)
        EXPECT_NE(r.body.find(fill(text)), std::string::npos) << fill(text) << "\nin:\n" << r.body;
    for (const auto& text : row.absent)
        EXPECT_EQ(r.body.find(fill(text)), std::string::npos) << fill(text);
    if (!row.contentType.empty()) {
        EXPECT_EQ(r.contentType, row.contentType);
    }
}

const std::string T = "/babelfish/trurl_pagecontent?url=";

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
            "text/html"},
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
             "<a href=\"other.html\">[en_fr] Other</a>"}},
        Row{"charset_passed_on",
            T + "http://127.0.0.1:{U}/latin1&lp=fr_en",
            200,
            {"[fr_en] caf\xe9"},
            {},
            "text/html; charset=ISO-8859-1"},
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

// The base element is what makes the page's own relative links work: a link
// resolved against it reaches the page on the host.
TEST_F(ServiceProgramTest, RelativeLinksResolveAgainstTheBase) {
    const Reply r = httpGet(url(T + "http://127.0.0.1:{S}/rel/page.html&lp=en_fr"));
    ASSERT_EQ(r.status, 200);
    HtmlTokenizer tokens(r.body);
    std::optional<std::string> base, link;
    while (auto t = tokens.next()) {
        if (t->kind != HtmlTokenKind::StartTag)
            continue;
        if (sameName(t->name, "base") && !base)
            base = std::string(findAttribute(t->source, "href")->value);
        if (sameName(t->name, "a"))
            link = std::string(findAttribute(t->source, "href")->value);
    }
    ASSERT_TRUE(base && link) << r.body;
    const auto target = resolveAddress(*base, *link);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, fill("http://127.0.0.1:{S}/rel/other.html"));
    const Reply other = httpGet(*target);
    EXPECT_EQ(other.status, 200);
    EXPECT_NE(other.body.find("The other page"), std::string::npos);
}

// Request lines with raw spaces or a second "?" reach the form as sent.
TEST_F(ServiceProgramTest, RawRequestLinesAreRead) {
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
        const std::string reply =
            rawExchange(s_port, "GET " + fill(row.target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << row.name << "\n" << reply;
        EXPECT_NE(reply.find(row.expect), std::string::npos) << row.name << "\n" << reply;
    }
}

// SIGTERM and SIGINT end the program with status 0.
TEST(ServiceProgramLifecycle, StopsCleanlyOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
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
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0 &&
               ::read(out[0], &c, 1) == 1)
            line += c;
        EXPECT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
        ::kill(pid, sig);
        int status = -1;
        pid_t done = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "did not stop on signal " << sig;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
        ::close(out[0]);
    }
}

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

TEST(ServiceProgramLifecycle, BusyPortIsReported) {
    SilentListener taken;
    const auto r = test::runProcess({program(), "--port", std::to_string(taken.port())}, 20s);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("cannot listen"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace lexaro::service
