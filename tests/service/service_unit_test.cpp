#include <gtest/gtest.h>

#include "service/service.h"
#include "tests/support/testsupport.h"

namespace lexaro::service {
namespace {

namespace fs = std::filesystem;

TEST(ContentTypes, CharsetAndHtml) {
    const struct {
        const char* type;
        const char* charset;
        bool html;
    } rows[] = {
        {"text/html; charset=ISO-8859-1", "ISO-8859-1", true},
        {"TEXT/HTML;Charset=\"utf-8\"", "utf-8", true},
        {"text/html; boundary=x; charset=windows-1252", "windows-1252", true},
        {"text/html", "", true},
        {"", "", true},
        {"application/xhtml+xml; charset=utf-8", "utf-8", true},
        {"text/html; charset=utf-8\r\nSet-Cookie: x", "", true},
        {"text/html; charset=", "", true},
        {"text/plain; charset=utf-8", "utf-8", false},
        {"image/png", "", false},
        {"text/htmlx", "", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CharsetOf(row.type), row.charset) << row.type;
        EXPECT_EQ(IsHtmlContentType(row.type), row.html) << row.type;
    }
}

TEST(StaticFiles, TypesByExtension) {
    const struct {
        const char* file;
        const char* type;
    } rows[] = {
        {"a.html", "text/html; charset=utf-8"},
        {"a.HTM", "text/html; charset=utf-8"},
        {"a.xml", "application/xml"},
        {"a.css", "text/css; charset=utf-8"},
        {"a.js", "text/javascript; charset=utf-8"},
        {"a.png", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.svg", "image/svg+xml"},
        {"a", "application/octet-stream"},
        {"a.exe", "application/octet-stream"},
    };
    for (const auto& row : rows) EXPECT_EQ(ContentTypeForPath(row.file), row.type) << row.file;
}

TEST(StaticFiles, PathsStayUnderRoot) {
    test::TempDir outside;
    test::TempDir dir;
    const fs::path root = fs::weakly_canonical(dir.path());
    fs::create_directories(root / "sub");
    test::writeFile(root / "index.html", "i");
    test::writeFile(root / "sub" / "index.html", "s");
    test::writeFile(outside / "secret.html", "x");
    fs::create_symlink(outside.path(), root / "away");

    const struct {
        const char* path;
        std::optional<fs::path> file;
    } rows[] = {
        {"/", root / "index.html"},
        {"/sub/", root / "sub" / "index.html"},
        {"/sub", root / "sub" / "index.html"},
        {"//sub/./index.html", root / "sub" / "index.html"},
        {"/missing.html", root / "missing.html"},
        {"/../etc/passwd", std::nullopt},
        {"/sub/../../x", std::nullopt},
        {"/sub\\..\\..\\x", std::nullopt},
        {"/away/secret.html", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(StaticFilePath(row.path, root), row.file) << row.path;
    EXPECT_EQ(StaticFilePath("/index.html", fs::path()), std::nullopt);
}

TEST(CommandLine, OptionsAndErrors) {
    test::TempDir dir;
    std::string error;
    bool help = false;

    auto o = ParseCommandLine({}, error, help);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->bind, "127.0.0.1");
    EXPECT_EQ(o->port, 8470);
    EXPECT_TRUE(o->root.empty());
    EXPECT_EQ(o->limits.maxBytes, 5u * 1024 * 1024);
    EXPECT_EQ(o->limits.timeoutMs, 15000);
    EXPECT_EQ(o->limits.maxRedirects, 5);

    o = ParseCommandLine(
        {"--port", "0", "--bind=0.0.0.0", "--root", dir.path().string(), "--max-bytes", "100",
         "--timeout-ms=2000", "--connect-timeout-ms", "300", "--max-redirects", "0"},
        error, help);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->port, 0);
    EXPECT_EQ(o->bind, "0.0.0.0");
    EXPECT_EQ(o->root, dir.path());
    EXPECT_EQ(o->limits.maxBytes, 100u);
    EXPECT_EQ(o->limits.timeoutMs, 2000);
    EXPECT_EQ(o->limits.connectTimeoutMs, 300);
    EXPECT_EQ(o->limits.maxRedirects, 0);

    o = ParseCommandLine({"--allow-network", "10.0.0.0/8", "--allow-network=fd00::/8", "--workers",
                          "2", "--queue", "0", "--max-connections", "9", "--max-per-client", "3",
                          "--head-timeout-ms", "700", "--memory-budget-mb", "64"},
                         error, help);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->allowedNetworks, (std::vector<std::string>{"10.0.0.0/8", "fd00::/8"}));
    EXPECT_EQ(o->server.workers, 2u);
    EXPECT_EQ(o->server.queue, 0u);
    EXPECT_EQ(o->server.maxConnections, 9u);
    EXPECT_EQ(o->server.maxPerClient, 3u);
    EXPECT_EQ(o->server.headTimeout, std::chrono::milliseconds(700));
    EXPECT_EQ(o->memoryBudget, std::size_t{64} << 20);

    const std::vector<std::vector<std::string>> bad = {{"--port", "65536"},
                                                       {"--port", "x"},
                                                       {"--port"},
                                                       {"--max-bytes", "0"},
                                                       {"--timeout-ms", "-1"},
                                                       {"--root", (dir / "none").string()},
                                                       {"--frobnicate"},
                                                       {"--max-redirects", "5x"},
                                                       {"--allow-network", "intranet"},
                                                       {"--allow-network", "10.0.0.0/40"},
                                                       {"--workers", "0"},
                                                       {"--memory-budget-mb", "0"}};
    for (const auto& args : bad) {
        error.clear();
        EXPECT_FALSE(ParseCommandLine(args, error, help)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
    EXPECT_TRUE(ParseCommandLine({"--help"}, error, help));
    EXPECT_TRUE(help);
}

TEST(ErrorPages, EchoIsEscaped) {
    const ServiceResponse r = ErrorResponse(400, "Bad <pair>", "\"<script>alert(1)</script>\"");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(r.body.find("<title>Bad &lt;pair&gt;</title>"), std::string::npos);
}

}  // namespace
}  // namespace lexaro::service
