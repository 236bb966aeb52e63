// The text form in the Apertium web service's shape, links that lead
// through the service again, and the service program with its default
// engine as clients meet it over loopback: text the chain cannot take as it
// comes, and pipeline programs that end while they wait or translate.

#include "service/textform.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/clients/httpclient.h"
#include "platform/text/ascii.h"
#include "protocol/textform.h"
#include "service/apertium.h"
#include "service/links.h"
#include "tests/support/httppeer.h"
#include "tests/support/testsupport.h"

namespace lexaro::service {
namespace {

using namespace std::chrono_literals;

// One raw query and the answer it must get. The body is compared byte for byte, so even the space
// after each JSON colon counts.
struct TextRow {
    const char* name;
    // Passed on exactly as written here, so the handler itself has to split the parameters and
    // decode plus signs and percent escapes.
    const char* query;
    int status;
    const char* body;
};

class TextFormAnswers : public ::testing::TestWithParam<TextRow> {};

// Calls the handler directly, without a server. The engine puts the pair in brackets before the
// text, so a body shows both which pair was chosen and what text reached the engine.
TEST_P(TextFormAnswers, InTheApiShape) {
    const MarkingEngine engine;
    const ServiceResponse r = HandleTextTranslate(GetParam().query, engine);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.body, GetParam().body);
    // Checked for the 400 rows too: an error is answered as JSON, just like a translation.
    EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
}

// ThreeLetterCodes sends the pair first, with its bar as %7C, and still reaches en_fr, so neither
// parameter order, escaping nor code length may matter. HalfAPair has no bar and gets the same
// explanation as a pair that is not installed, while a pair left out altogether is reported as a
// missing argument.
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

// One byte over the limit is enough for 413. Plain letters need no escaping, so the size in the
// query and the decoded size are the same here.
TEST(TextForm, TextIsBounded) {
    const MarkingEngine engine;
    const std::string q = "q=" + std::string(kMaxTextBytes + 1, 'a') + "&langpair=en|fr";
    EXPECT_EQ(HandleTextTranslate(q, engine).status, 413);
}

// A piece of HTML and what it must become; everything outside the rewritten address has to stay as
// it was, including the case of tags and attributes.
struct LinkRow {
    const char* name;
    const char* page;
    const char* expected;
};

class Links : public ::testing::TestWithParam<LinkRow> {};

TEST_P(Links, LeadThroughTheService) {
    // The page's own address, the service's address, the request that asked for the page and the
    // pair. A rewritten link joins the service's address to the request's path, with the link's
    // resolved target as url and the same lp.
    const LinkContext c{"http://host/dir/page.html", "http://127.0.0.1:8470",
                        "/babelfish/trurl_pagecontent?url=http://host/dir/page.html&lp=en_es",
                        "en_es"};
    EXPECT_EQ(RewriteLinks(GetParam().page, c), GetParam().expected);
}

// A macro because the compiler joins adjacent string literals, which a constant would not allow
// inside these rows. It is undefined again right after them.
#define SVC "http://127.0.0.1:8470/babelfish/trurl_pagecontent?url="
// Relative links resolve against the page's directory: ../up.html from /dir/page.html gives
// /up.html. In the absolute link %41 becomes %2541, so decoding the url parameter once gives %41
// back, and the fragment moves behind lp, where the browser still finds it. An unquoted address
// gains quotes. A base element changes where x.html resolves to, but neither it nor the stylesheet
// link is rewritten.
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

// The program with Apertium as its engine, serving `root` (which also holds
// its settings); port 0 when it did not start, with the reason in log().
struct RunningService {
    // Owns the started program; null when starting it threw.
    std::unique_ptr<test::ServicePeer> peer;
    // Zero means there is no service to ask, which the fixtures assert on before they send a
    // request.
    int port = 0;
    // The exception's text, kept so that a fixture can print it when its port assertion fails.
    std::string failure;
    std::string log() const { return peer ? peer->log() : failure; }
    // Needs a peer, so call it only once the port is known to be non-zero.
    int pid() const { return peer->process().pid(); }
};

// Writes the settings before starting the program, which finds them through LEXARO_SETTINGS. The
// allowed network covers the loopback addresses that the tests give as page addresses.
RunningService startService(const std::filesystem::path& root) {
    test::writeFile(root / "settings.conf", "[Engine]\nKind=apertium\n");
    RunningService s;
    try {
        s.peer = std::make_unique<test::ServicePeer>(
            std::vector<std::string>{"--root", root.string(), "--allow-network", "127.0.0.0/8"},
            std::vector<std::string>{"LEXARO_SETTINGS=" + (root / "settings.conf").string()});
        // Inside the try block as well, so an exception while asking for the port leaves it at 0
        // instead of escaping into the fixture's set-up.
        s.port = s.peer->port();
    } catch (const std::exception& e) {
        s.failure = e.what();
    }
    // Returned by value: the caller takes over the peer, and the program's lifetime with it.
    return s;
}

// Hands back error statuses as ordinary responses, since many tests expect 413, 501 or 502. The
// time limit is generous because a request may have to wait for a pipeline.
HttpResponse getFrom(int port, const std::string& path) {
    HttpGetOptions o;
    o.anyStatus = true;
    o.timeout = 120s;
    return HttpGet("http://127.0.0.1:" + std::to_string(port) + path, o);
}

// The cold `apertium` command: the independent reference.
std::string reference(const std::string& text) {
    // The text goes in on standard input, and -u leaves out the marks on unknown words. The UTF-8
    // locale matters for accented text, and trimming removes the line end that the command adds.
    const auto r = test::runProcess({"apertium", "-u", "eng-spa"}, 60s, {"LC_ALL=C.UTF-8"}, text);
    return std::string(ascii::Trim(r.output));
}

// The text form's answer for a translation.
std::string translatedJson(const std::string& text) {
    // JsonString supplies the surrounding quotes as well as the escapes, so none are written here.
    // The spacing must match the service's answer exactly.
    return "{\"responseData\": {\"translatedText\": " + protocol::JsonString(text) +
           "}, \"responseDetails\": null, \"responseStatus\": 200}";
}

// Every byte percent-encoded, as a client may send it: the longest query
// for its text.
std::string encodedAll(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte above 7F held in a signed char would be negative and index outside
    // the digits. The two bytes of é, C3 and A9, become %C3%A9, so the result is three times as
    // long as the text.
    for (unsigned char c : text) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Goes through the source once, so an ampersand it has just written is never escaped again. Quotes
// stay as they are, which is enough for text between tags.
std::string escapedHtml(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Starts one service per test suite and shares it through static members. The parameterised
// fixtures derived from it inherit these members, and each of those suites runs the set-up and
// tear-down again, so tests in one suite share a service but suites do not.
class ServiceWithApertium : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the language data nothing is started and the port stays 0; SetUp then skips each
        // test.
        if (!ApertiumEngine::Installed())
            return;
        // The directory has to exist before the service starts, since it is both the served root
        // and the place for the settings.
        s_root = std::make_unique<test::TempDir>();
        test::writeFile(s_root->path() / "page.html",
                        "<html><head><title>The garden</title></head><body>\n"
                        "<p>The cat is black.</p>\n<a href=\"next.html\">The next page</a>\n"
                        "</body></html>\n");
        test::writeFile(s_root->path() / "next.html", "<p>The dog is white.</p>");
        s_service = startService(s_root->path());
        s_port = s_service.port;
    }
    static void TearDownTestSuite() {
        // The service is let go before the directory it serves is removed.
        s_service = {};
        s_root.reset();
    }
    void SetUp() override {
        // Comes before the port assertion, because a missing installation also leaves the port at
        // 0 and would otherwise count as a failure instead of a skip.
        if (!ApertiumEngine::Installed())
            GTEST_SKIP() << "Apertium's language data is not installed";
        ASSERT_NE(s_port, 0) << s_service.log();
    }
    static std::string base() { return "http://127.0.0.1:" + std::to_string(s_port); }
    static HttpResponse get(const std::string& path) { return getFrom(s_port, path); }
    // Encoding every byte lets ill-formed UTF-8, ampersands and plus signs reach the service
    // unchanged; written plainly, they would alter the query or the address.
    static HttpResponse translateText(const std::string& text) {
        return get("/translate?q=" + encodedAll(text) + "&langpair=en|es");
    }

    static inline std::unique_ptr<test::TempDir> s_root;
    static inline RunningService s_service;
    static inline int s_port = 0;
};

TEST_F(ServiceWithApertium, TranslatesPagesAndTheirLinksStayTranslated) {
    // The page to translate lies on the same service, so it must answer a second request, for the
    // page, while the first is still waiting for it.
    const std::string form = "/babelfish/trurl_pagecontent?url=" + base();
    const HttpResponse r = get(form + "/page.html&lp=en_es");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("<p>" + reference("The cat is black.") + "</p>"), std::string::npos)
        << r.body;
    // The match holds iterators into r.body, so the response must outlive it. An unsuccessful
    // search leaves the size at 0; a successful one gives 2, the whole match and the address.
    const std::smatch m = [&] {
        std::smatch found;
        std::regex_search(r.body, found, std::regex("<a href=\"([^\"]*)\">"));
        return found;
    }();
    ASSERT_EQ(m.size(), 2u) << r.body;
    // Undoes the HTML escaping of the attribute as a browser would, which gives the address that
    // is really requested.
    const std::string link = std::regex_replace(m[1].str(), std::regex("&amp;"), "&");
    EXPECT_EQ(link, base() + form + "/next.html&lp=en_es");
    // Follows the rewritten link as it stands, which proves that it works and not only that it
    // looks right.
    const HttpResponse next = HttpGet(link);
    EXPECT_NE(next.body.find(reference("The dog is white.")), std::string::npos) << next.body;
}

TEST_F(ServiceWithApertium, TextFormAndPairList) {
    const HttpResponse r = get("/translate?q=The+house+is+big.&langpair=en|es&markUnknown=no");
    ASSERT_EQ(r.status, 200) << r.body;
    // The translation is placed between the quotes without escaping, which works only for a
    // sentence whose translation has no quotes, backslashes or control characters.
    EXPECT_EQ(r.body, "{\"responseData\": {\"translatedText\": \"" +
                          reference("The house is big.") +
                          "\"}, \"responseDetails\": null, \"responseStatus\": 200}");
    const HttpResponse pairs = get("/listPairs");
    EXPECT_EQ(pairs.status, 200);
    EXPECT_NE(pairs.body.find("{\"sourceLanguage\": \"en\", \"targetLanguage\": \"fr\"}"),
              std::string::npos)
        << pairs.body;
    // German must not appear in the list at all; the next test relies on en_de being a pair the
    // engine lacks.
    EXPECT_EQ(pairs.body.find("\"de\""), std::string::npos) << pairs.body;
}

// The program reads the interface language from the request's
// Accept-Language: the page names the pair and the engine's pairs in it.
TEST_F(ServiceWithApertium, PairTheEngineLacksGivesAShortPageInTheLanguageAsked) {
    // No header gives English. The French header names French first. In the last row en-GB has no
    // q and so counts as 1, which beats French at 0.5, and the region is ignored when the language
    // is chosen.
    const struct {
        const char* acceptLanguage;  // nullptr: no header
        const char* lang;
        const char* summary;
        const char* pairs;
    } rows[] = {
        {nullptr, "en", "English \u2192 German: not available here",
         "English \u2192 French, Italian, Spanish, Portugese;"},
        {"fr-FR,fr;q=0.9,en;q=0.8", "fr", "Anglais \u2192 Allemand\u00a0: non disponible ici",
         "Anglais \u2192 Fran\u00e7ais, Italien, Espagnole, Portugais;"},
        {"en-GB, fr;q=0.5", "en", "English \u2192 German: not available here", "apertium"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.acceptLanguage ? row.acceptLanguage : "no header");
        // A plain client, because getFrom has no way to send request headers.
        httplib::Client client("127.0.0.1", s_port);
        httplib::Headers headers;
        if (row.acceptLanguage)
            headers.emplace("Accept-Language", row.acceptLanguage);
        const auto r = client.Get(
            "/babelfish/trurl_pagecontent?url=" + base() + "/page.html&lp=en_de", headers);
        // The result is empty when no response arrived, and reading it would then be invalid, so
        // the test stops here.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 501);
        EXPECT_NE(r->body.find(std::string("<html lang=\"") + row.lang + "\">"), std::string::npos)
            << r->body;
        EXPECT_NE(r->body.find(std::string("<h1 id=\"summary\">") + row.summary + "</h1>"),
                  std::string::npos)
            << r->body;
        EXPECT_NE(r->body.find(row.pairs), std::string::npos) << r->body;
        // The page's own text must not be passed along untranslated in place of the message.
        EXPECT_EQ(r->body.find("The cat"), std::string::npos);
    }
}

// The same sentence in two encodings, with what the host declares about the first. Both copies
// share the head, so they differ only in the bytes of the text.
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
    const std::string page = std::string(row.head) + "<p>" + row.text + "</p>\n</body></html>\n";
    const std::string utf8 = std::string(row.head) + "<p>" + row.utf8 + "</p>\n</body></html>\n";
    // The handlers capture the pages and the row by reference; these are declared before the host
    // and so outlive it.
    const test::HttpPeer host([&](httplib::Server& server) {
        server.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, row.contentType);
        });
        server.Get("/utf8", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(utf8, "text/html; charset=utf-8");
        });
    });
    const std::string at = host.base();
    const HttpResponse translated =
        get("/babelfish/trurl_pagecontent?url=" + at + "/page&lp=en_es");
    const HttpResponse reference8 =
        get("/babelfish/trurl_pagecontent?url=" + at + "/utf8&lp=en_es");

    ASSERT_EQ(translated.status, 200) << translated.body;
    EXPECT_EQ(translated.contentType, "text/html; charset=utf-8");
    // The answers contain the address they were made from, so that one difference is evened out
    // before the bytes are compared.
    EXPECT_EQ(translated.body, std::regex_replace(reference8.body, std::regex("/utf8"), "/page"));
    // Equality alone would also hold if both copies were misread in the same way, so the text is
    // compared with the command's translation too.
    EXPECT_NE(translated.body.find("<p>" + reference(row.utf8) + "</p>"), std::string::npos)
        << translated.body;
}

// The literal is split after \x93 because the b of black is a hex digit and would be taken into
// the escape. In the Windows row the UTF-8 copy keeps the windows-1252 meta while its header says
// utf-8, so the header has to win over the markup.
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
    // The line holds a label, blanks, a number and kB. Past the six characters of the label, stol
    // skips the blanks and stops after the number. A process that has gone, or has no such line,
    // counts as 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Children of a process, from /proc.
std::vector<int> childrenOf(int pid) {
    // Finds direct children only, by reading the parent from every process's stat file. Processes
    // may end during the scan; their files then give no usable line and they are passed over.
    std::vector<int> out;
    DIR* d = ::opendir("/proc");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        const int p = std::atoi(e->d_name);
        // Entries of /proc that are not processes have names that atoi turns into 0.
        if (p <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string s;
        std::getline(stat, s);
        // The program name stands in parentheses and may itself contain blanks or parentheses, so
        // fields are counted from the last one. After it come the state letter and the parent's
        // pid.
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

// Sends all requests at once from threads of their own and accepts a refusal as an answer.
// Afterwards it measures the service and its children, whose number and memory must stay bounded
// however many clients came.
TEST_F(ServiceWithApertium, FiftyClientsAreAllAnswered) {
    std::vector<std::future<long>> clients;
    for (int i = 0; i < 50; ++i)
        clients.push_back(std::async(std::launch::async, [i] {
            // The pairs take turns, giving 17, 17 and 16 requests, so pipelines of three kinds
            // compete for the same room.
            const std::string pair = i % 3 == 0 ? "fr_es" : i % 3 == 1 ? "en_es" : "en_fr";
            try {
                return get("/babelfish/trurl_pagecontent?url=" + base() + "/page.html&lp=" + pair)
                    .status;
            } catch (const HttpError& e) {
                // Recorded here because an exception would otherwise come out of the future and
                // end the test at the first failed client. The 0 returned also fails the status
                // check below.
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
    // Without this, a service that turned every client away would pass.
    EXPECT_GT(translated, 0);
    // Pipelines are bounded (twice the cores, a dozen programs each), and
    // so is what they hold.
    const auto children = childrenOf(s_service.pid());
    // hardware_concurrency may return 0 when the number is unknown, which would make both bounds
    // 0.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // With 4 cores this allows 2 * 4 * 14 = 112 children, a little more than a dozen for each
    // pipeline.
    EXPECT_LE(static_cast<int>(children.size()), 2 * cores * 14);
    long kb = residentKb(s_service.pid());
    for (int c : children) kb += residentKb(c);
    // With 4 cores the bound is 2 * 4 * 400 * 1024 = 3276800 kB. Memory shared between programs is
    // counted once for each of them, so the sum is higher than what is really in use.
    EXPECT_LT(kb, 2L * cores * 400 * 1024) << "kB resident";
}

// ---------------------------------------------------------------------------
// Text the chain cannot take as it comes

struct BadUtf8Row {
    const char* name;
    const char* text;  // as sent
    const char* read;  // as the service reads it
};

// GoogleTest finds this by argument type and prints the row's name; without it, a failure would
// show the raw bytes of the struct.
void PrintTo(const BadUtf8Row& row, std::ostream* os) {
    *os << row.name;
}

class ServiceBadUtf8 : public ServiceWithApertium,
                       public ::testing::WithParamInterface<BadUtf8Row> {};

// Ill-formed UTF-8 is read as browsers read it and the whole text is
// translated; the request after it is served as ever.
TEST_P(ServiceBadUtf8, WholeTextTranslatedAndTheNextServed) {
    // Comparing with the translation of the repaired text shows that nothing after the bad byte
    // was dropped.
    const HttpResponse r = translateText(GetParam().text);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, translatedJson(reference(GetParam().read)));
    // A second request shows that the bad bytes did not leave the pipeline waiting or out of step.
    const HttpResponse next = translateText("good night");
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, translatedJson(reference("good night")));
}

// The number of replacement characters matters. C0 and FF can never start a character, so each
// such byte, and the AF left behind, gets its own. ED may not be followed by A0, nor F4 by 90, so
// those sequences break after the first byte and give three and four replacements. C3 at the end
// is a single unfinished character and gives one.
INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceBadUtf8,
    ::testing::Values(BadUtf8Row{"LoneByte", "good morning \xff good night",
                                 "good morning \uFFFD good night"},
                      BadUtf8Row{"CutAtTheEnd", "the big house \xc3", "the big house \uFFFD"},
                      BadUtf8Row{"Overlong", "the \xc0\xaf cat", "the \uFFFD\uFFFD cat"},
                      BadUtf8Row{"Surrogate", "the \xed\xa0\x80 dog", "the \uFFFD\uFFFD\uFFFD dog"},
                      BadUtf8Row{"BeyondUnicode", "the \xf4\x90\x80\x80 tree",
                                 "the \uFFFD\uFFFD\uFFFD\uFFFD tree"}),
    [](const auto& info) { return std::string(info.param.name); });

class ServiceSpecialCharacters : public ServiceWithApertium,
                                 public ::testing::WithParamInterface<char> {};

// What the chain's programs treat specially comes back as sent, alone and
// inside a word, in the text form and in a page, as the `apertium` command
// (with Apertium's own deformatter) translates it.
TEST_P(ServiceSpecialCharacters, ComeBackAsSent) {
    const char c = GetParam();
    const std::string text = std::string("The cat ") + c + " the dog, cat" + c + "dog.";
    const std::string expected = reference(text);
    // Makes sure the command itself kept both occurrences; otherwise the comparisons below would
    // accept a lost character.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), c), 2) << expected;

    const HttpResponse r = translateText(text);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, translatedJson(expected));

    // Named by character code, because a slash cannot be part of a file name: a backslash gives
    // special92.html.
    const std::string file = "special" + std::to_string(static_cast<int>(c)) + ".html";
    test::writeFile(s_root->path() / file, "<p>" + escapedHtml(text) + "</p>\n");
    const HttpResponse page =
        get("/babelfish/trurl_pagecontent?url=" + base() + "/" + file + "&lp=en_es");
    EXPECT_EQ(page.status, 200);
    // The answer is escaped again before comparing, since the page must carry <, > and & as
    // entities.
    EXPECT_NE(page.body.find("<p>" + escapedHtml(expected) + "</p>"), std::string::npos)
        << page.body;
}

INSTANTIATE_TEST_SUITE_P(Characters, ServiceSpecialCharacters,
                         ::testing::Values('\\', '[', ']', '^', '$', '/', '@', '<', '>', '{', '}',
                                           '~'),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // code stands for the character: [ becomes Character91.
                             return "Character" + std::to_string(static_cast<int>(info.param));
                         });

// A word the analyser would take minutes over passes through as it stands;
// the rest of the page is translated, and the next page finds a free
// pipeline.
TEST_F(ServiceWithApertium, LongWordPassesThroughUntranslated) {
    // Ends at exactly 204800 bytes, 20480 copies of ten digits, without a blank anywhere.
    std::string word;
    while (word.size() < 200 * 1024) word += "1234567890";
    test::writeFile(s_root->path() / "longword.html",
                    "<p>The cat sleeps. " + word + " The dog barks.</p>\n");
    const HttpResponse r =
        get("/babelfish/trurl_pagecontent?url=" + base() + "/longword.html&lp=en_es");
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 500);
    // The whole word must come back in one piece. Splitting the answer there checks that the
    // sentence before it and the one after it are both translated and still in order.
    const std::size_t at = r.body.find(word);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(r.body.substr(0, at).find(reference("The cat sleeps.")), std::string::npos);
    EXPECT_NE(r.body.substr(at + word.size()).find(reference("The dog barks.")), std::string::npos);

    const HttpResponse next =
        get("/babelfish/trurl_pagecontent?url=" + base() + "/next.html&lp=en_es");
    EXPECT_EQ(next.status, 200);
    EXPECT_NE(next.body.find(reference("The dog is white.")), std::string::npos) << next.body;
}

// The text form takes texts up to its limit whatever their encoding in the
// address; beyond it the answer says why.
TEST_F(ServiceWithApertium, TextFormLimitIsReachable) {
    // Takes 19 bytes, as é has two. With a limit of 10000, 526 copies make 9994 bytes.
    const std::string sentence = "The café is open. ";
    std::string text;
    while (text.size() + sentence.size() <= kMaxTextBytes) text += sentence;
    // Fills the last 6 bytes with single-byte characters, so the limit is met exactly without
    // cutting an é in half.
    text.append(kMaxTextBytes - text.size(), '!');
    ASSERT_EQ(text.size(), kMaxTextBytes);
    // Fully encoded, the text alone takes 30000 characters of the address, so the server's limit
    // on addresses must leave room for that.
    const HttpResponse r = translateText(text);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, translatedJson(reference(text)));

    // One byte more, so the same request moves from a translation to a refusal that names both
    // sizes.
    const HttpResponse over = translateText(text + "!");
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(
        over.body,
        R"({"status": "error", "code": 413, "message": "Payload Too Large", )"
        R"("explanation": "The text has 10001 bytes; this service translates up to 10000."})");
}

// ---------------------------------------------------------------------------
// Pipeline programs that end

// What /proc says of a process.
std::string procFile(int pid, const char* name) {
    return test::readFile("/proc/" + std::to_string(pid) + "/" + name);
}

// The state letter and process group from /proc/PID/stat; 0 when gone.
std::pair<char, int> stateAndGroup(int pid) {
    const std::string s = procFile(pid, "stat");
    // Counted from the last parenthesis, as in childrenOf, because the program name may contain
    // blanks. The process group is the third field after it.
    const std::size_t close = s.rfind(')');
    char state = 0;
    int ppid = 0, group = 0;
    if (close == std::string::npos ||
        std::sscanf(s.c_str() + close + 1, " %c %d %d", &state, &ppid, &group) != 3)
        return {0, 0};
    return {state, group};
}

// A killed child stays a zombie until its parent collects it, so Z counts as ended along with a
// process that has vanished.
bool ended(int pid) {
    const char state = stateAndGroup(pid).first;
    return state == 0 || state == 'Z' || state == 'X';
}

// For a pipe the link reads like pipe:[12345], and both ends show the same number, which is how
// two neighbours in a chain are recognised. An error gives an empty string instead of an
// exception.
std::string fdTarget(int pid, int fd) {
    std::error_code ec;
    return std::filesystem::read_symlink(
               "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec)
        .string();
}

// The service's pipelines of a mode, each as its programs' pids in chain
// order (each one's output is the next one's input).
std::vector<std::vector<int>> pipelinesOf(int service, const std::string& mode) {
    // Relies on the programs of one pipeline sharing a process group. Each group is put in order
    // by following its pipes, and one that cannot be followed from end to end is left out.
    std::map<int, std::vector<int>> groups;
    for (int pid : childrenOf(service)) groups[stateAndGroup(pid).second].push_back(pid);
    std::vector<std::vector<int>> out;
    for (auto& [group, pids] : groups) {
        bool ofMode = false;
        // One program whose arguments name a file of the mode is enough to claim the whole group,
        // since other programs in the chain may not mention it.
        for (int pid : pids)
            ofMode = ofMode || procFile(pid, "cmdline").find("/" + mode + ".") != std::string::npos;
        if (!ofMode)
            continue;
        // The first program is the one whose input is no group member's output.
        int first = 0;
        for (int pid : pids) {
            const std::string input = fdTarget(pid, 0);
            if (std::none_of(pids.begin(), pids.end(),
                             [&](int other) { return fdTarget(other, 1) == input; }))
                first = pid;
        }
        std::vector<int> chain;
        // The size limit ends the walk even if the links should lead in a circle.
        for (int at = first; at > 0 && chain.size() < pids.size();) {
            chain.push_back(at);
            const std::string output = fdTarget(at, 1);
            const auto next = std::find_if(pids.begin(), pids.end(),
                                           [&](int p) { return fdTarget(p, 0) == output; });
            at = next == pids.end() ? 0 : *next;
        }
        // A pipeline still being started, or one with a program already gone, gives a shorter
        // chain and is dropped. Callers that need it ask again through waitUntil.
        if (chain.size() == pids.size())
            out.push_back(chain);
    }
    return out;
}

// Checks the condition before the clock, so one that already holds succeeds whatever the bound.
// The bound is looked at only between checks, so a slow condition can run past it.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

enum class Which { First, Middle, Last };
enum class When { Idle, MidPage, MidText };

struct KillRow {
    const char* name;
    Which which;  // program of the chain killed
    When when;    // while it waits, or while it translates a page or a text
};

void PrintTo(const KillRow& row, std::ostream* os) {
    *os << row.name;
}

// A service of its own for each row: its warm pipelines are all there is.
class ServicePipelineKilled : public ::testing::TestWithParam<KillRow> {
protected:
    // Serves a long page and waits until the warm pipelines have all finished their first work.
    // Otherwise a kill could hit a pipeline that is still loading, and the test would not be about
    // waiting ones.
    void SetUp() override {
        if (!ApertiumEngine::Installed())
            GTEST_SKIP() << "Apertium's language data is not installed";
        // At least 120000 bytes, which is more than the pipes between the programs are expected to
        // swallow. The numbers make each paragraph different, so a lost or repeated one shows in
        // the comparison.
        std::string page;
        for (int i = 0; page.size() < 120000; ++i)
            page += "<p>The old man walked " + std::to_string(i) +
                    " times along the river and looked at the boats.</p>\n";
        test::writeFile(m_root.path() / "long.html", page);
        m_service = startService(m_root.path());
        ASSERT_NE(m_service.port, 0) << m_service.log();
        // Warm: as many pipelines as turns, each has answered once.
        const std::size_t turns = std::max(1u, std::thread::hardware_concurrency());
        ASSERT_TRUE(waitUntil(
            [&] {
                // Looked up anew on each try, since pipelines keep appearing while the service
                // warms up.
                const auto chains = pipelinesOf(m_service.pid(), "eng-spa");
                return chains.size() >= turns &&
                       std::all_of(chains.begin(), chains.end(), [](const auto& c) {
                           // The last program has written something only after text has passed
                           // through the whole chain.
                           return test::ProcIoCount(c.back(), "wchar") > 0;
                       });
            },
            120s))
            << m_service.log();
    }
    // Runs also after a failed assertion, so programs held by the test are let go before the
    // service is shut down.
    void TearDown() override {
        for (int pid : m_stopped) ::kill(pid, SIGCONT);
    }
    HttpResponse get(const std::string& path) { return getFrom(m_service.port, path); }
    // Needs a chain that is not empty. With 12 programs the middle one is at index 6.
    static int pick(const std::vector<int>& chain, Which which) {
        return which == Which::First    ? chain.front()
               : which == Which::Middle ? chain[chain.size() / 2]
                                        : chain.back();
    }

    // Declared before the service, so it is destroyed after it and the served directory outlasts
    // the program.
    test::TempDir m_root;
    RunningService m_service;
    // Programs currently held by SIGSTOP; emptied once the test has let them go itself.
    std::vector<int> m_stopped;
};

// Every answer is the whole translation or an error, never part of it; a
// pipeline found dead is replaced, and the next request is served whole.
TEST_P(ServicePipelineKilled, AnswersWholeOrNotAtAll) {
    const KillRow& row = GetParam();
    const auto chains = pipelinesOf(m_service.pid(), "eng-spa");
    ASSERT_FALSE(chains.empty());

    if (row.when == When::Idle) {
        // Every waiting pipeline loses a program: the request needs a new one.
        const std::string sentence = "The house is big.";
        const std::string expected = translatedJson(reference(sentence));
        std::vector<int> killed;
        // The pids are collected first and killed together, which leaves the service little time
        // to replace one pipeline while others are still whole.
        for (const auto& chain : chains) killed.push_back(pick(chain, row.which));
        for (int pid : killed) ::kill(pid, SIGKILL);
        // A signal takes effect a moment later, so the test waits; otherwise a request might still
        // be served by a pipeline about to die.
        ASSERT_TRUE(
            waitUntil([&] { return std::all_of(killed.begin(), killed.end(), ended); }, 30s));
        // Asked twice, so that recovery is shown to last beyond the first answer.
        for (int i = 0; i < 2; ++i) {
            const HttpResponse r = get("/translate?q=" + encodedAll(sentence) + "&langpair=en|es");
            EXPECT_EQ(r.status, 200) << r.body;
            EXPECT_EQ(r.body, expected);
        }
        return;
    }

    std::string request;
    if (row.when == When::MidPage) {
        request =
            "/babelfish/trurl_pagecontent?url=http://127.0.0.1:" + std::to_string(m_service.port) +
            "/long.html&lp=en_es";
    } else {
        std::string text;
        // Stops within 100 bytes of the limit. A sentence takes at most 46 bytes here, so the text
        // ends at 9945 bytes or less and is not refused for its size.
        for (int i = 0; text.size() < kMaxTextBytes - 100; ++i)
            text += "The old man walked " + std::to_string(i) + " times along the river. ";
        request = "/translate?q=" + encodedAll(text) + "&langpair=en|es";
    }
    // Taken before anything is killed: it proves that the request works and serves as the copy the
    // last answer must equal.
    const HttpResponse whole = get(request);
    ASSERT_EQ(whole.status, 200) << whole.body.substr(0, 300);
    // The second program of each chain is held, so no chain can get through
    // the request before the kill: the first program stops reading once the
    // pipe to the second is full.
    std::vector<long> readBefore;
    for (const auto& chain : chains) {
        // Read after the complete run above, so any later growth belongs to the request about to
        // be sent.
        readBefore.push_back(test::ProcIoCount(chain.front(), "rchar"));
        // Every chain is held because it is not known in advance which one the service will pick.
        ASSERT_EQ(::kill(chain[1], SIGSTOP), 0);
        m_stopped.push_back(chain[1]);
    }
    // Sent from another thread, since no answer can come until the held programs continue.
    auto pending = std::async(std::launch::async, [&] { return get(request); });
    // One past the last index stands for none found yet.
    std::size_t busy = chains.size();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The chain whose first program has read more than before is the one that got the
            // request.
            for (std::size_t i = 0; i < chains.size(); ++i)
                if (test::ProcIoCount(chains[i].front(), "rchar") > readBefore[i])
                    busy = i;
            return busy < chains.size();
        },
        60s));
    // May be the held program itself in a short chain; SIGKILL ends a stopped process too.
    const int victim = pick(chains[busy], row.which);
    ASSERT_EQ(::kill(victim, SIGKILL), 0);
    // The victim is left out: it needs no waking, and once it has been collected its pid could
    // belong to another process.
    for (int pid : m_stopped)
        if (pid != victim)
            ::kill(pid, SIGCONT);
    // Already continued, so TearDown has nothing left to signal.
    m_stopped.clear();

    const HttpResponse cut = pending.get();
    // The failure must show in the status, so the service cannot have begun a 200 answer with the
    // part already translated.
    EXPECT_EQ(cut.status, 502) << cut.body.substr(0, 300);
    EXPECT_NE(cut.body.find("Translation failed"), std::string::npos) << cut.body.substr(0, 300);

    const HttpResponse next = get(request);
    EXPECT_EQ(next.status, 200);
    // Byte for byte the answer from before the kill: nothing of the broken request may be left
    // over in what follows it.
    EXPECT_EQ(next.body, whole.body);
}

// Each position in the chain is combined with each moment, nine rows in all, and every row starts
// a service of its own.
INSTANTIATE_TEST_SUITE_P(Rows, ServicePipelineKilled,
                         ::testing::Values(KillRow{"FirstWhileIdle", Which::First, When::Idle},
                                           KillRow{"MiddleWhileIdle", Which::Middle, When::Idle},
                                           KillRow{"LastWhileIdle", Which::Last, When::Idle},
                                           KillRow{"FirstMidPage", Which::First, When::MidPage},
                                           KillRow{"MiddleMidPage", Which::Middle, When::MidPage},
                                           KillRow{"LastMidPage", Which::Last, When::MidPage},
                                           KillRow{"FirstMidText", Which::First, When::MidText},
                                           KillRow{"MiddleMidText", Which::Middle, When::MidText},
                                           KillRow{"LastMidText", Which::Last, When::MidText}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lexaro::service
