// The text form in the Apertium web service's shape, links that lead
// through the service again, and the service program with its default
// engine as clients meet it over loopback.

#include "service/textform.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "platform/ascii.h"
#include "platform/httpclient.h"
#include "service/apertium.h"
#include "service/links.h"
#include "tests/support/testsupport.h"

namespace lexaro::service {
namespace {

using namespace std::chrono_literals;

TEST(TextForm, FieldsAreDecoded) {
    const std::string_view q = "q=Hello+big%20world%26more&langpair=en%7Ces&empty=&bare";
    EXPECT_EQ(FormField(q, "q"), "Hello big world&more");
    EXPECT_EQ(FormField(q, "langpair"), "en|es");
    EXPECT_EQ(FormField(q, "empty"), "");
    EXPECT_EQ(FormField(q, "bare"), "");
    EXPECT_EQ(FormField(q, "missing"), std::nullopt);
    EXPECT_EQ(FormField("q=%zz%4", "q"), "%zz%4");
}

TEST(TextForm, JsonStringsAreValid) {
    EXPECT_EQ(JsonString("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
    EXPECT_EQ(JsonString("niño 日本"), "\"niño 日本\"");
    // Bytes that are not UTF-8 never reach the JSON as they are.
    EXPECT_EQ(JsonString("a\xff"
                         "b\xc3"),
              "\"a\\ufffdb\\ufffd\"");
    EXPECT_EQ(JsonString("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");
}

struct TextRow {
    const char* name;
    const char* query;
    int status;
    const char* body;
};

class TextFormAnswers : public ::testing::TestWithParam<TextRow> {};

TEST_P(TextFormAnswers, InTheApiShape) {
    const MarkingEngine engine;
    const ServiceResponse r = HandleTextTranslate(GetParam().query, engine);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.body, GetParam().body);
    EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TextFormAnswers,
    ::testing::Values(TextRow{"Translated", "q=Good+day&langpair=en|fr", 200,
                              R"({"responseData": {"translatedText": "[en_fr] Good day"}, )"
                              R"("responseDetails": null, "responseStatus": 200})"},
                      TextRow{"ThreeLetterCodes", "langpair=eng%7Cfra&q=x", 200,
                              R"({"responseData": {"translatedText": "[en_fr] x"}, )"
                              R"("responseDetails": null, "responseStatus": 200})"},
                      TextRow{"NoText", "langpair=en|fr", 400,
                              R"({"status": "error", "code": 400, "message": "Bad Request", )"
                              R"("explanation": "Missing argument q"})"},
                      TextRow{"NoPair", "q=x", 400,
                              R"({"status": "error", "code": 400, "message": "Bad Request", )"
                              R"("explanation": "Missing argument langpair"})"},
                      TextRow{"PairNotInstalled", "q=x&langpair=en|xx", 400,
                              R"({"status": "error", "code": 400, "message": "Bad Request", )"
                              R"("explanation": "That pair is not installed"})"},
                      TextRow{"HalfAPair", "q=x&langpair=en", 400,
                              R"({"status": "error", "code": 400, "message": "Bad Request", )"
                              R"("explanation": "That pair is not installed"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextForm, TextIsBounded) {
    const MarkingEngine engine;
    const std::string q = "q=" + std::string(kMaxTextBytes + 1, 'a') + "&langpair=en|fr";
    EXPECT_EQ(HandleTextTranslate(q, engine).status, 413);
}

struct LinkRow {
    const char* name;
    const char* page;
    const char* expected;
};

class Links : public ::testing::TestWithParam<LinkRow> {};

TEST_P(Links, LeadThroughTheService) {
    const LinkContext c{"http://host/dir/page.html", "http://127.0.0.1:8470",
                        "/babelfish/trurl_pagecontent?url=http://host/dir/page.html&lp=en_es",
                        "en_es"};
    EXPECT_EQ(RewriteLinks(GetParam().page, c), GetParam().expected);
}

#define SVC "http://127.0.0.1:8470/babelfish/trurl_pagecontent?url="
INSTANTIATE_TEST_SUITE_P(
    Rows, Links,
    ::testing::Values(
        LinkRow{"Relative", "<a href=\"other.html\">x</a>",
                "<a href=\"" SVC "http://host/dir/other.html&amp;lp=en_es\">x</a>"},
        LinkRow{"AbsoluteWithQueryAndFragment",
                "<A class=k HREF='https://o.example/a?b=1&amp;c=%41#part'>x</A>",
                "<A class=k HREF='" SVC
                "https://o.example/a?b=1&amp;c=%2541&amp;lp=en_es#part'>x</A>"},
        LinkRow{"Unquoted", "<area href=../up.html alt=u>",
                "<area href=\"" SVC "http://host/up.html&amp;lp=en_es\" alt=u>"},
        LinkRow{"AnchorInThePage", "<a href=\"#top\">up</a>",
                "<a href=\"" SVC "http://host/dir/page.html&amp;lp=en_es#top\">up</a>"},
        LinkRow{"OtherSchemesStay",
                "<a href=\"mailto:a@b\">m</a><a href=\"javascript:go()\">j</a>"
                "<a href=\"ftp://h/f\">f</a><a href=\"\">e</a><a name=n>n</a>",
                "<a href=\"mailto:a@b\">m</a><a href=\"javascript:go()\">j</a>"
                "<a href=\"ftp://h/f\">f</a><a href=\"\">e</a><a name=n>n</a>"},
        LinkRow{"BaseOfThePageCounts",
                "<base href=\"/other/\"><link href=\"s.css\"><a href=\"x.html\">x</a>",
                "<base href=\"/other/\"><link href=\"s.css\"><a href=\"" SVC
                "http://host/other/x.html&amp;lp=en_es\">x</a>"},
        LinkRow{"ScriptsAndTextStay", "<script>'<a href=\"x\">'</script><p>href=x</p>",
                "<script>'<a href=\"x\">'</script><p>href=x</p>"}),
    [](const auto& info) { return std::string(info.param.name); });
#undef SVC

// ---------------------------------------------------------------------------
// The program with its default engine

class ServiceWithApertium : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!ApertiumEngine::Installed())
            return;
        s_root = std::make_unique<test::TempDir>();
        test::writeFile(s_root->path() / "page.html",
                        "<html><head><title>The garden</title></head><body>\n"
                        "<p>The cat is black.</p>\n<a href=\"next.html\">The next page</a>\n"
                        "</body></html>\n");
        test::writeFile(s_root->path() / "next.html", "<p>The dog is white.</p>");
        test::writeFile(s_root->path() / "settings.conf", "[Engine]\nKind=apertium\n");
        s_service = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{(test::binaryDir() / "lexaro-service").string(), "--port", "0",
                                     "--root", s_root->path().string(), "--allow-network",
                                     "127.0.0.0/8"},
            std::vector<std::string>{"LEXARO_SETTINGS=" +
                                     (s_root->path() / "settings.conf").string()});
        const std::regex line(R"(listening on 127\.0\.0\.1:(\d+)\n)");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && s_service->running()) {
            std::smatch m;
            const std::string log = s_service->log();
            if (std::regex_search(log, m, line)) {
                s_port = std::stoi(m[1]);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    static void TearDownTestSuite() {
        s_service.reset();
        s_root.reset();
    }
    void SetUp() override {
        if (!ApertiumEngine::Installed())
            GTEST_SKIP() << "Apertium's language data is not installed";
        ASSERT_NE(s_port, 0) << s_service->log();
    }
    static std::string base() { return "http://127.0.0.1:" + std::to_string(s_port); }
    static HttpResponse get(const std::string& path) {
        HttpGetOptions o;
        o.anyStatus = true;
        o.timeout = 120s;
        return HttpGet(base() + path, o);
    }
    static std::string reference(const std::string& text) {
        const auto r =
            test::runProcess({"apertium", "-u", "eng-spa"}, 60s, {"LC_ALL=C.UTF-8"}, text);
        return std::string(ascii::Trim(r.output));
    }

    static inline std::unique_ptr<test::TempDir> s_root;
    static inline std::unique_ptr<test::ChildProcess> s_service;
    static inline int s_port = 0;
};

TEST_F(ServiceWithApertium, TranslatesPagesAndTheirLinksStayTranslated) {
    const std::string form = "/babelfish/trurl_pagecontent?url=" + base();
    const HttpResponse r = get(form + "/page.html&lp=en_es");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("<p>" + reference("The cat is black.") + "</p>"), std::string::npos)
        << r.body;
    const std::smatch m = [&] {
        std::smatch found;
        std::regex_search(r.body, found, std::regex("<a href=\"([^\"]*)\">"));
        return found;
    }();
    ASSERT_EQ(m.size(), 2u) << r.body;
    const std::string link = std::regex_replace(m[1].str(), std::regex("&amp;"), "&");
    EXPECT_EQ(link, base() + form + "/next.html&lp=en_es");
    const HttpResponse next = HttpGet(link);
    EXPECT_NE(next.body.find(reference("The dog is white.")), std::string::npos) << next.body;
}

TEST_F(ServiceWithApertium, TextFormAndPairList) {
    const HttpResponse r = get("/translate?q=The+house+is+big.&langpair=en|es&markUnknown=no");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{\"responseData\": {\"translatedText\": \"" +
                          reference("The house is big.") +
                          "\"}, \"responseDetails\": null, \"responseStatus\": 200}");
    const HttpResponse pairs = get("/listPairs");
    EXPECT_EQ(pairs.status, 200);
    EXPECT_NE(pairs.body.find("{\"sourceLanguage\": \"en\", \"targetLanguage\": \"fr\"}"),
              std::string::npos)
        << pairs.body;
    EXPECT_EQ(pairs.body.find("\"de\""), std::string::npos) << pairs.body;
}

TEST_F(ServiceWithApertium, PairTheEngineLacksGivesAClearPage) {
    const HttpResponse r =
        get("/babelfish/trurl_pagecontent?url=" + base() + "/page.html&lp=en_de");
    EXPECT_EQ(r.status, 501);
    EXPECT_NE(r.body.find("<h1>Language pair not available</h1>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("en_de"), std::string::npos);
    EXPECT_NE(r.body.find("en_es"), std::string::npos);
    EXPECT_EQ(r.body.find("The cat"), std::string::npos);
}

struct CharsetPageRow {
    const char* name;
    const char* contentType;  // as the host sends it
    const char* head;         // markup before the text, the same in both copies
    const char* text;         // the text in the page's charset
    const char* utf8;         // the same text in UTF-8
};

class ServiceCharsets : public ServiceWithApertium,
                        public ::testing::WithParamInterface<CharsetPageRow> {};

// A page in another charset is translated as its UTF-8 copy is: the same
// answer byte for byte, declared UTF-8, the text as Apertium translates it.
TEST_P(ServiceCharsets, PageIsTranslatedFromTheCharsetItDeclares) {
    const CharsetPageRow& row = GetParam();
    httplib::Server host;
    const std::string page = std::string(row.head) + "<p>" + row.text + "</p>\n</body></html>\n";
    const std::string utf8 = std::string(row.head) + "<p>" + row.utf8 + "</p>\n</body></html>\n";
    host.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, row.contentType);
    });
    host.Get("/utf8", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(utf8, "text/html; charset=utf-8");
    });
    const int port = host.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { host.listen_after_bind(); });
    const std::string at = "http://127.0.0.1:" + std::to_string(port);
    const HttpResponse translated =
        get("/babelfish/trurl_pagecontent?url=" + at + "/page&lp=en_es");
    const HttpResponse reference8 =
        get("/babelfish/trurl_pagecontent?url=" + at + "/utf8&lp=en_es");
    host.stop();
    serving.join();

    ASSERT_EQ(translated.status, 200) << translated.body;
    EXPECT_EQ(translated.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(translated.body, std::regex_replace(reference8.body, std::regex("/utf8"), "/page"));
    EXPECT_NE(translated.body.find("<p>" + reference(row.utf8) + "</p>"), std::string::npos)
        << translated.body;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceCharsets,
    ::testing::Values(CharsetPageRow{"Latin1InTheHeader", "text/html; charset=ISO-8859-1",
                                     "<html><head><title>Menu</title></head><body>\n",
                                     "The caf\xe9 is open and the cr\xe8me is fresh.",
                                     "The caf\u00e9 is open and the cr\u00e8me is fresh."},
                      CharsetPageRow{"Windows1252InAMeta", "text/html",
                                     "<html><head><meta charset=\"windows-1252\"></head><body>\n",
                                     "The cat is \x93"
                                     "black\x94 \x96 not white.",
                                     "The cat is \u201cblack\u201d \u2013 not white."}),
    [](const auto& info) { return std::string(info.param.name); });

// Memory of a process in kB (resident), from /proc.
long residentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Children of a process, from /proc.
std::vector<int> childrenOf(int pid) {
    std::vector<int> out;
    DIR* d = ::opendir("/proc");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        const int p = std::atoi(e->d_name);
        if (p <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string s;
        std::getline(stat, s);
        const std::size_t close = s.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(s.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
            out.push_back(p);
    }
    if (d)
        ::closedir(d);
    return out;
}

TEST_F(ServiceWithApertium, FiftyClientsAreAllAnswered) {
    std::vector<std::future<long>> clients;
    for (int i = 0; i < 50; ++i)
        clients.push_back(std::async(std::launch::async, [i] {
            const std::string pair = i % 3 == 0 ? "fr_es" : i % 3 == 1 ? "en_es" : "en_fr";
            try {
                return get("/babelfish/trurl_pagecontent?url=" + base() + "/page.html&lp=" + pair)
                    .status;
            } catch (const HttpError& e) {
                ADD_FAILURE() << e.what();
                return 0L;
            }
        }));
    int translated = 0;
    for (auto& c : clients) {
        const long status = c.get();
        // Translated, busy, or out of time on a machine shared with other
        // work: each an answer within the limits, never a hang or a failure.
        EXPECT_TRUE(status == 200 || status == 503 || status == 504) << status;
        translated += status == 200;
    }
    EXPECT_GT(translated, 0);
    // Pipelines are bounded (twice the cores, a dozen programs each), and
    // so is what they hold.
    const auto children = childrenOf(s_service->pid());
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_LE(static_cast<int>(children.size()), 2 * cores * 14);
    long kb = residentKb(s_service->pid());
    for (int c : children) kb += residentKb(c);
    EXPECT_LT(kb, 2L * cores * 400 * 1024) << "kB resident";
}

}  // namespace
}  // namespace lexaro::service
