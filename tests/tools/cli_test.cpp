// The `lexaro` command as people run it: the real program against the local
// service (pages and the rates document from a folder of its own) and
// Debian's apertium-apy for the text form, both on 127.0.0.1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "protocol/requestform.h"
#include "tests/support/publishpeers.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lexaro::test::ChildProcess;
using lexaro::test::TempDir;

// The English-Spanish cases that use `{apy}` need this program as well as the `eng-spa.mode` file
// under `kModes`. If either is absent, the port stays 0 and those cases are skipped instead of
// failing.
constexpr const char* kApy = "/usr/bin/apertium-apy";
constexpr const char* kModes = "/usr/share/apertium/modes";

// Holds the result of one run, with the two streams kept apart so that a test can require one to
// be empty while it matches the other. The exit code starts at -1, which no case expects.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Chooses what lies at the rates path before the command runs. `None` leaves the file absent,
// `Good` copies `usd_jpy.xml` there and `Damaged` copies a truncated document.
enum class RatesState { None, Good, Damaged };

// One row of the command table. The rows use designated initializers, so they must name the fields
// in the order declared here, and a field left out takes its default: exit code 0, no rates file,
// and an empty pattern, which skips that check.
struct CliCase {
    const char* name;
    std::vector<std::string> args;  // {svc}, {apy}, {dead} stand for addresses
    std::string input;
    RatesState rates = RatesState::None;
    // Written as `Host` under `[Rates]` after expansion. The service's root folder has a second
    // tree under `damaged`, so `{svc}/damaged` leads an update to the truncated document on the
    // same server.
    std::string ratesHost = "{svc}";
    // The C locale keeps the point as decimal sign, which most rates patterns rely on. A row that
    // sets `de_DE.UTF-8` must give and expect a decimal comma instead.
    std::string lcAll = "C";
    int exitCode = 0;
    std::string outHas;  // a regular expression the standard output matches
    std::string errHas;  // a regular expression the standard error matches
    // Asks for a byte comparison of the rates file before and after the run, to show that a failed
    // command left the stored rates as they were.
    bool ratesFileKept = false;
};

// Starts the servers that the commands talk to and publishes their port numbers for `expand`. The
// constructor returns once they are ready or throws, so a test can use a nonzero port at once. The
// Apertium peers are optional and leave their port at 0 when not installed.
class Peers {
public:
    Peers() {
        fs::create_directories(m_root.path() / "stats/eurofxref");
        fs::create_directories(m_root.path() / "damaged/stats/eurofxref");
        // Each part of this page tests one step of the text output. Title, style and script must
        // not appear, `&amp;` must come out as `&`, and `<br>` must split the paragraph in two, so
        // the `PageText` case expects three marked pieces: Hello, Good & cheap, and fish.
        lexaro::test::writeFile(
            m_root.path() / "page.html",
            "<html><head><title>Greeting</title><style>p{color:red}</style></head>\n"
            "<body><h1>Hello</h1><p>Good &amp; cheap<br>fish</p><script>var x=1;</script>"
            "</body></html>\n");
        // A page that would retitle the terminal, clear it and ring its bell.
        lexaro::test::writeFile(m_root.path() / "escapes.html",
                                "<html><body><p>Hello \x1b]0;owned\x07 \x1b[2J there"
                                "</p></body></html>\n");
        // The service serves this folder too, so one server is both the translation service and
        // the rates host. The intact and the truncated document share the same path below their
        // base, which lets a case switch between them by changing the host alone.
        fs::copy_file(fs::path(LEXARO_TEST_DATA) / "rates/today.xml",
                      m_root.path() / "stats/eurofxref/eurofxref-daily.xml");
        fs::copy_file(fs::path(LEXARO_TEST_DATA) / "rates/truncated.xml",
                      m_root.path() / "damaged/stats/eurofxref/eurofxref-daily.xml");
        // The 2500 ms limit matters to the progress test: it must be longer than one second, so
        // that the progress line appears, and short enough that the fetch from the silent host
        // soon ends in an error. The marking engine puts the pair code before each piece, as in
        // `[en_es] Hello`, which makes the expected output exact.
        m_service = std::make_unique<lexaro::test::ServicePeer>(std::vector<std::string>{
            "--root", m_root.path().string(), "--timeout-ms", "2500",
            // The tests' own deterministic engine; the slow page's host is on loopback too.
            "--engine", "marking", "--allow-network", "127.0.0.0/8"});
        servicePort = m_service->port();
        // The default engine, for the pairs an engine really has.
        if (fs::exists(fs::path(kModes) / "eng-spa.mode")) {
            // A second service process is needed because the engine is chosen at start. This one
            // has no page folder; the cases ask it just for its list of pairs.
            m_apertium = std::make_unique<lexaro::test::ServicePeer>(
                std::vector<std::string>{"--engine", "apertium"});
            apertiumPort = m_apertium->port();
        }
        if (fs::exists(kApy) && fs::exists(fs::path(kModes) / "eng-spa.mode")) {
            // The port has to be picked before the start because the child is told it through
            // `-p`. The wait that follows keeps the first text case from running into a server
            // that is still loading, and a timeout after 60 seconds throws with the server's log.
            apyPort = lexaro::test::freePort();
            m_apy = std::make_unique<ChildProcess>(
                std::vector<std::string>{kApy, "-p", std::to_string(apyPort), kModes});
            if (!lexaro::test::waitForPort(apyPort, 60s))
                throw std::runtime_error("apertium-apy did not start: " + m_apy->log());
        }
        deadPort = m_refusing.port();
        // A host that takes connections and never answers: the service's
        // fetch from it lasts until its time limit.
        m_silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero initialisation leaves the port at 0, which asks the kernel to choose a free one.
        // The address is loopback, so it falls in the range that the service was allowed to fetch
        // from.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The order is fixed: bind, then listen, then read back the chosen port into `addr`. No
        // `accept` is needed, since the kernel completes connections up to the backlog by itself;
        // the client connects and then waits for an answer that never comes.
        if (::bind(m_silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_silent, 16) != 0 ||
            ::getsockname(m_silent, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("no silent listener");
        silentPort = ntohs(addr.sin_port);
    }
    ~Peers() { ::close(m_silent); }
    int servicePort = 0;
    int apertiumPort = 0;  // 0: Apertium's English-Spanish pair is not installed
    int apyPort = 0;       // 0: apertium-apy is not installed
    int deadPort = 0;
    int silentPort = 0;

private:
    int m_silent = -1;
    // Declared before the service so that it is destroyed after it: members go in reverse order,
    // and the folder must outlast the process that serves pages from it.
    TempDir m_root;
    std::unique_ptr<lexaro::test::ServicePeer> m_service;
    std::unique_ptr<lexaro::test::ServicePeer> m_apertium;
    // Kept as a member so that the port stays reserved for refusal as long as the tests may name
    // `{dead}`. Connections to it fail at once, unlike those to the silent listener, which hang.
    lexaro::test::RefusingPort m_refusing;
    std::unique_ptr<ChildProcess> m_apy;
};

// Shares one `Peers` among the tests of a suite, because starting servers is slow, while `m_home`
// is new for each test, so settings and rates files don't carry over. The table tests and the
// `TEST_F` tests count as two suites in GoogleTest, so the peers are built once for each. The
// `TEST_F` bodies must not call `GetParam`, as they have no parameter.
class LexaroCommand : public ::testing::TestWithParam<CliCase> {
protected:
    static void SetUpTestSuite() { s_peers = new Peers; }
    // Resetting the pointer matters because the other suite on this fixture runs the set-up again
    // in the same process.
    static void TearDownTestSuite() {
        delete s_peers;
        s_peers = nullptr;
    }

    std::string expand(std::string s) const {
        const std::pair<std::string, std::string> names[] = {
            {"{svc}", "http://127.0.0.1:" + std::to_string(s_peers->servicePort)},
            {"{apy}", "http://127.0.0.1:" + std::to_string(s_peers->apyPort)},
            {"{apertium}", "http://127.0.0.1:" + std::to_string(s_peers->apertiumPort)},
            {"{dead}", "http://127.0.0.1:" + std::to_string(s_peers->deadPort)},
            {"{silent}", "http://127.0.0.1:" + std::to_string(s_peers->silentPort)}};
        // Searches again from the start after each replacement, so repeated names are handled too.
        // This ends because no address contains a placeholder. The closing brace in each name
        // keeps `{apy}` and `{apertium}` from matching each other.
        for (const auto& [from, to] : names)
            for (std::size_t at; (at = s.find(from)) != std::string::npos;)
                s.replace(at, from.size(), to);
        return s;
    }

    // Runs the built program and collects both streams. `runProcess` hands back a single output
    // string, so standard error goes to a file of its own and is read after the exit. A second
    // call in the same test overwrites that file.
    CliRun lexaro(const std::vector<std::string>& args, const std::string& input,
                  const std::vector<std::string>& env) {
        const fs::path errFile = m_home / "stderr.txt";
        // The shell gets the program as `$0` and the arguments as `"$@"`, so spaces and special
        // characters in them are passed on unparsed. `exec` replaces the shell, which makes the
        // exit code and the standard input those of the program itself.
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERR_FILE\"",
                                         (lexaro::test::binaryDir() / "lexaro").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> fullEnv = env;
        fullEnv.push_back("ERR_FILE=" + errFile.string());
        const auto r = lexaro::test::runProcess(argv, 120s, fullEnv, input);
        return {r.exitCode, r.output, lexaro::test::readFile(errFile)};
    }

    static Peers* s_peers;
    TempDir m_home;
};

Peers* LexaroCommand::s_peers = nullptr;

// Runs one table row in four steps: skip if its peer is not installed, prepare the rates file and
// settings, run the command with expanded arguments, then compare exit code, streams and stored
// file.
TEST_P(LexaroCommand, ExitCodeAndOutput) {
    const CliCase& c = GetParam();
    // Looks at the raw arguments, before expansion, since the placeholder is gone afterwards.
    const bool usesApy = std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) {
        return a.find("{apy}") != std::string::npos;
    });
    if (usesApy && s_peers->apyPort == 0)
        GTEST_SKIP() << "apertium-apy with apertium-eng-spa is not installed";
    const bool usesApertium = std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) {
        return a.find("{apertium}") != std::string::npos;
    });
    if (usesApertium && s_peers->apertiumPort == 0)
        GTEST_SKIP() << "apertium-eng-spa is not installed";

    const fs::path data = m_home.path() / "data";
    const fs::path ratesFile = data / "lexaro/CurrencyRates.xml";
    // The folder is made even for `RatesState::None`, so those rows test a missing file in an
    // existing folder.
    fs::create_directories(ratesFile.parent_path());
    // The good file gives 1 EUR as 1.2983 USD and 137.12 JPY, from which the expected amounts
    // follow. 100 EUR is 129.8300 USD, 1234.5 EUR is 169274.6400 JPY, and -137.12 JPY is -1 EUR,
    // hence -1.2983 USD.
    if (c.rates != RatesState::None)
        fs::copy_file(
            fs::path(LEXARO_TEST_DATA) /
                (c.rates == RatesState::Good ? "rates/usd_jpy.xml" : "rates/truncated.xml"),
            ratesFile);
    // Taken before the command runs; a missing file counts as empty text here and in the
    // comparison at the end.
    const std::string before =
        fs::exists(ratesFile) ? lexaro::test::readFile(ratesFile) : std::string();

    // The translation address ends in `?url=` so that the page's address can follow it. Rows that
    // pass `--service-url` expect it to win over this setting.
    const fs::path settings = m_home.path() / "lexaro.conf";
    lexaro::test::writeFile(settings, "[Service]\nTranslationServiceUrl=" +
                                          expand("{svc}/babelfish/trurl_pagecontent?url=") +
                                          "\n[Rates]\nHost=" + expand(c.ratesHost) + "\n");
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(expand(a));
    const CliRun r =
        lexaro(args, c.input,
               {"LEXARO_SETTINGS=" + settings.string(), "XDG_DATA_HOME=" + data.string(),
                "LC_ALL=" + c.lcAll, "LEXARO_REGISTRY_DIR=" + m_home.path().string()});

    EXPECT_EQ(r.exitCode, c.exitCode) << "stdout: " << r.out << "\nstderr: " << r.err;
    // The search accepts a match anywhere in the text, so a pattern meant to cover the whole
    // output has to carry its own `^` and `$`.
    if (!c.outHas.empty()) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex(c.outHas))) << r.out;
    }
    if (!c.errHas.empty()) {
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.errHas))) << r.err;
    }
    // Holds for every failing row, whatever its patterns say: standard output stays empty, so a
    // script that captures it never takes an error for a result, and the message starts with the
    // program's name.
    if (c.exitCode != 0) {
        EXPECT_EQ(r.out, "") << "a failure prints nothing on standard output";
        EXPECT_TRUE(std::regex_search(r.err, std::regex("^lexaro: "))) << r.err;
    }
    if (c.ratesFileKept) {
        EXPECT_EQ(fs::exists(ratesFile) ? lexaro::test::readFile(ratesFile) : "", before);
    }
}

// Must stay above `kCases`: both are initialised at run time in the order they are written, and
// the table copies this string.
const std::string kPage = "{svc}/page.html";

// Builds the inputs around the service's size limit. The letter é takes two bytes in UTF-8, so
// 5000 of them are exactly 10,000 bytes and pass, one more `!` makes 10,001 and is refused with
// 413, and 15,000 of them, about 90 KB once percent-encoded, no longer fit in an address and give
// 414.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The rows fix the meaning of the exit codes: 2 for a command line that can't be carried out as
// written, 3 for a translation service that can't be reached, 1 for other failures, including a
// rates host that is down. The pair lists are checked by count: the full list has 1 + 34 + 1 = 36
// lines, the Apertium list 2 + 11 + 1 = 14, and `--all` shows 36 again with the lacking ones
// marked.
const CliCase kCases[] = {
    {.name = "Help", .args = {"--help"}, .outHas = "Usage: lexaro COMMAND"},
    {.name = "NoCommand", .args = {}, .exitCode = 2, .errHas = "no command given"},
    {.name = "UnknownCommand", .args = {"fly"}, .exitCode = 2, .errHas = "unknown command: fly"},
    {.name = "UnknownOption", .args = {"pairs", "--fast"}, .exitCode = 2, .errHas = "--fast"},
    {.name = "Pairs",
     .args = {"pairs"},
     .outHas =
         "^zh_en\tChinese \\(simplified\\) -> English\n(.*\n){34}es_fr\tSpanish -> French\n$"},
    // Apertium's pairs of this machine, in the catalogue's order.
    {.name = "PairsOfTheEngine",
     .args = {"pairs", "--service-url", "{apertium}/x?url="},
     .outHas = "^en_fr\tEnglish -> French\nen_it\tEnglish -> Italian\n(.*\n){11}es_fr\tSpanish "
               "-> French\n$"},
    {.name = "PairsAllMarksWhatTheEngineLacks",
     .args = {"pairs", "--all", "--service-url", "{apertium}/x?url="},
     .outHas = "^zh_en\tChinese \\(simplified\\) -> English\tnot available\n(.*\n){4}"
               "en_fr\tEnglish -> French\nen_de\tEnglish -> German\tnot available\n(.*\n){28}"
               "es_fr\tSpanish -> French\n$"},
    {.name = "PairsServiceUnreachable",
     .args = {"pairs", "--service-url", "{dead}/x?url="},
     .exitCode = 3,
     .errHas = "cannot reach the translation service at http://127\\.0\\.0\\.1:[0-9]+"},
    {.name = "PairsAllServiceUnreachable",
     .args = {"pairs", "--all", "--service-url", "{dead}/x?url="},
     .exitCode = 3,
     .errHas = "cannot reach the translation service"},
    {.name = "AllBelongsToPairs",
     .args = {"page", kPage, "--pair", "en_es", "--all"},
     .exitCode = 2,
     .errHas = "--all belongs to 'lexaro pairs'"},
    {.name = "PageText",
     .args = {"page", kPage, "--pair", "en_es"},
     .outHas = "^\\[en_es\\] Hello\n\n\\[en_es\\] Good & cheap\n\\[en_es\\] fish\n$"},
    {.name = "PageHtml",
     .args = {"page", kPage, "--pair=en_fr", "--html"},
     .outHas = "<h1>\\[en_fr\\] Hello</h1><p>\\[en_fr\\] Good &amp; cheap<br>"},
    {.name = "PageBadPairCode",
     .args = {"page", kPage, "--pair", "en_xx"},
     .exitCode = 2,
     .errHas = "unsupported language pair 'en_xx'"},
    {.name = "PageUnsupportedPair",
     .args = {"page", kPage, "--pair", "es_de"},
     .exitCode = 2,
     .errHas = "unsupported language pair 'es_de'"},
    {.name = "PageNoPair", .args = {"page", kPage}, .exitCode = 2, .errHas = "unsupported"},
    {.name = "PageServiceUnreachable",
     .args = {"page", kPage, "--pair", "en_es", "--service-url",
              "{dead}/babelfish/trurl_pagecontent?url="},
     .exitCode = 3,
     .errHas = "cannot reach the translation service at http://127\\.0\\.0\\.1:[0-9]+"},
    {.name = "PageMissingOnHost",
     .args = {"page", "{svc}/nothing-here.html", "--pair", "en_es"},
     .exitCode = 1,
     .errHas = "translation service answered [45][0-9][0-9]"},
    {.name = "TextThroughTextForm",
     .args = {"text", "--pair", "en_es", "--service-url", "{apy}/x?url="},
     .input = "hello world",
     .outHas = "^hola Mundo\n$"},
    {.name = "TextPairServiceLacks",
     .args = {"text", "--pair", "en_fr", "--service-url", "{apy}/x?url="},
     .input = "hello",
     .exitCode = 1,
     .errHas = "refused the text \\(status 400: That pair is not installed\\)"},
    // 10,000 bytes percent-encoded: 30 KB of address.
    {.name = "TextAtTheServiceLimit",
     .args = {"text", "--pair", "en_es"},
     .input = repeated("\u00e9", 5000),
     .outHas = "^\\[en_es\\] \u00e9\u00e9\u00e9"},
    {.name = "TextOverTheServiceLimit",
     .args = {"text", "--pair", "en_es"},
     .input = repeated("\u00e9", 5000) + "!",
     .exitCode = 1,
     .errHas = "refused the text \\(status 413: The text has 10001 bytes; this service "
               "translates up to 10000\\.\\)"},
    // Refused by the HTTP layer, whose answer is a page.
    {.name = "TextBeyondWhatAnAddressHolds",
     .args = {"text", "--pair", "en_es"},
     .input = repeated("\u00e9", 15000),
     .exitCode = 1,
     .errHas = "translation service answered 414: URI Too Long"},
    {.name = "TextBadPair",
     .args = {"text", "--pair", "en-es"},
     .input = "hello",
     .exitCode = 2,
     .errHas = "unsupported language pair 'en-es'"},
    {.name = "TextServiceUnreachable",
     .args = {"text", "--pair", "en_es", "--service-url", "{dead}/x?url="},
     .input = "hello",
     .exitCode = 3,
     .errHas = "cannot reach the translation service"},
    {.name = "RatesConvert",
     .args = {"rates", "convert", "100", "eur", "USD"},
     .rates = RatesState::Good,
     .outHas = "^129\\.8300 USD\n$"},
    {.name = "RatesConvertLocale",
     .args = {"rates", "convert", "1234,5", "EUR", "JPY"},
     .rates = RatesState::Good,
     .lcAll = "de_DE.UTF-8",
     .outHas = "^169\\.274,6400 JPY\n$"},
    {.name = "RatesConvertCross",
     .args = {"rates", "convert", "-137.12", "JPY", "USD"},
     .rates = RatesState::Good,
     .outHas = "^-1\\.2983 USD\n$"},
    {.name = "RatesConvertBadAmount",
     .args = {"rates", "convert", "12x", "EUR", "USD"},
     .rates = RatesState::Good,
     .exitCode = 2,
     .errHas = "'12x' is not a valid floating point value"},
    {.name = "RatesConvertUnknownCurrency",
     .args = {"rates", "convert", "1", "EUR", "XYZ"},
     .rates = RatesState::Good,
     .exitCode = 2,
     .errHas = "unknown currency 'XYZ'"},
    {.name = "RatesConvertNoRate",
     .args = {"rates", "convert", "1", "EUR", "GBP"},
     .rates = RatesState::Good,
     .exitCode = 1,
     .errHas = "There is no rate for Pound sterling \\(GBP\\)"},
    {.name = "RatesConvertNoFile",
     .args = {"rates", "convert", "1", "EUR", "USD"},
     .exitCode = 1,
     .errHas = "Currency rates database not found.*'lexaro rates update' downloads the rates"},
    {.name = "RatesShowNoFile",
     .args = {"rates", "show"},
     .exitCode = 1,
     .errHas = "Currency rates database not found.*'lexaro rates update' downloads the rates"},
    {.name = "RatesShow",
     .args = {"rates", "show"},
     .rates = RatesState::Good,
     .outHas = "^Currency rates updated on [0-9]{2}\\.[0-9]{2}\\.[0-9]{4}\n1 EUR = 1\\.2983 USD\n1 "
               "EUR = 137\\.1200 JPY\n$"},
    {.name = "RatesShowDamagedFile",
     .args = {"rates", "show"},
     .rates = RatesState::Damaged,
     .exitCode = 1,
     .ratesFileKept = true},
    {.name = "RatesUpdate",
     .args = {"rates", "update"},
     .rates = RatesState::Good,
     .outHas = "^Currency rates updated on [0-9]{2}\\.[0-9]{2}\\.[0-9]{4}\n$"},
    {.name = "RatesUpdateDamagedDownloadKeepsFile",
     .args = {"rates", "update"},
     .rates = RatesState::Good,
     .ratesHost = "{svc}/damaged",
     .exitCode = 1,
     .ratesFileKept = true},
    {.name = "RatesUpdateHostDown",
     .args = {"rates", "update"},
     .rates = RatesState::Good,
     .ratesHost = "{dead}",
     .exitCode = 1,
     .errHas = "Could not update currency rates!",
     .ratesFileKept = true},
    {.name = "RatesUnknownJob",
     .args = {"rates", "delete"},
     .exitCode = 2,
     .errHas = "unknown rates command: delete"},
};

// The row's name becomes part of the test's name, so it must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Commands, LexaroCommand, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On a terminal a download that takes longer than a second shows a progress
// line, wiped when it ends; the page here waits for the service's time limit.
TEST_F(LexaroCommand, ProgressLineOnATerminalOnly) {
    const std::string page = expand("{silent}/slow.html");
    const std::string settings = (m_home.path() / "lexaro.conf").string();
    lexaro::test::writeFile(settings, "[Service]\nTranslationServiceUrl=" +
                                          expand("{svc}/babelfish/trurl_pagecontent?url=") + "\n");
    const std::string command =
        (lexaro::test::binaryDir() / "lexaro").string() + " page " + page + " --pair en_es";
    // `script` runs the command on a pseudo-terminal, so the program sees a terminal although the
    // test captures its output. The `e` flag passes on the command's exit code, without which the
    // check for 1 would see that of `script`, and the typescript itself goes to `/dev/null`.
    const auto tty = lexaro::test::runProcess({"/usr/bin/script", "-qefc", command, "/dev/null"},
                                              120s, {"LEXARO_SETTINGS=" + settings});
    EXPECT_EQ(tty.exitCode, 1) << tty.output;
    // The fetch lasts about 2.5 seconds, so the one-second mark is certain to pass before it
    // fails. The line starts with a carriage return so that each update overwrites the last.
    EXPECT_NE(tty.output.find("\rTranslating " + page + "... 1s"), std::string::npos) << tty.output;
    EXPECT_NE(tty.output.find("\r\033[K"), std::string::npos) << "the line is wiped";

    // The same failing download with standard error in a file: the exit code must not change, but
    // no progress text may end up in the captured errors.
    const CliRun piped =
        lexaro({"page", page, "--pair", "en_es"}, "", {"LEXARO_SETTINGS=" + settings});
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err.find("Translating"), std::string::npos) << piped.err;
}

// A page's control sequences reach a terminal as replacement characters; a
// pipe or file gets the page byte for byte.
TEST_F(LexaroCommand, ControlSequencesOfAPageNeverReachTheTerminal) {
    const std::string settings = (m_home.path() / "lexaro.conf").string();
    lexaro::test::writeFile(settings, "[Service]\nTranslationServiceUrl=" +
                                          expand("{svc}/babelfish/trurl_pagecontent?url=") + "\n");
    // The option has a leading space because it is appended to a command string. The empty entry
    // stands for the plain text output, so both forms are tested.
    for (const char* html : {"", " --html"}) {
        SCOPED_TRACE(html);
        const std::string command = (lexaro::test::binaryDir() / "lexaro").string() + " page " +
                                    expand("{svc}/escapes.html") + " --pair en_es" + html;
        const auto tty =
            lexaro::test::runProcess({"/usr/bin/script", "-qefc", command, "/dev/null"}, 60s,
                                     {"LEXARO_SETTINGS=" + settings});
        EXPECT_EQ(tty.exitCode, 0) << tty.output;
        EXPECT_NE(tty.output.find("Hello"), std::string::npos) << tty.output;
        // Looks for ESC and BEL in the whole terminal output. It depends on this page arriving
        // within a second, since wiping a progress line would itself send an ESC.
        EXPECT_EQ(tty.output.find_first_of("\x1b\x07"), std::string::npos) << tty.output;
        // These three bytes are U+FFFD in UTF-8, so the control characters must be replaced
        // visibly and not just dropped.
        EXPECT_NE(tty.output.find("\xef\xbf\xbd"), std::string::npos) << tty.output;

        std::vector<std::string> args = {"page", expand("{svc}/escapes.html"), "--pair", "en_es"};
        // Here the option is a separate argument, so it is added without the leading space, and
        // not at all for the empty entry, which the program would see as an extra empty argument.
        if (*html)
            args.push_back("--html");
        const CliRun piped = lexaro(args, "", {"LEXARO_SETTINGS=" + settings});
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_NE(piped.out.find("\x1b]0;owned\x07"), std::string::npos) << piped.out;
    }
}

// After an update the stored file is the served document and converts with
// its rates, not the ones it replaced.
TEST_F(LexaroCommand, UpdateThenConvertUsesNewRates) {
    // Nothing in this test creates the data folder, so the update also has to make the path it
    // stores into.
    const fs::path data = m_home.path() / "data";
    const fs::path settings = m_home.path() / "lexaro.conf";
    lexaro::test::writeFile(settings, "[Rates]\nHost=" + expand("{svc}") + "\n");
    // Both runs get the same environment; the conversion finds the new rates only because it looks
    // in the same data folder.
    const std::vector<std::string> env = {"LEXARO_SETTINGS=" + settings.string(),
                                          "XDG_DATA_HOME=" + data.string(), "LC_ALL=C"};
    ASSERT_EQ(lexaro({"rates", "update"}, "", env).exitCode, 0);
    const std::string served =
        lexaro::test::readFile(fs::path(LEXARO_TEST_DATA) / "rates/today.xml");
    // The match keeps iterators into `served`, so that string must stay alive and unchanged until
    // the last use of `m`.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(served, m, std::regex("currency='USD' rate='([0-9.]+)'")));
    const CliRun r = lexaro({"rates", "convert", "1", "EUR", "USD"}, "", env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compares just the start of the output, because converted amounts are padded to four
    // decimals: a rate of 1.05 would print as `1.0500 USD`, which still begins with the rate as
    // written in the document.
    EXPECT_EQ(r.out.substr(0, m[1].str().size()), m[1].str()) << r.out;
}

// Bash completion as a person's shell runs it, with no service to ask: the
// settings name a port nobody listens on.
struct CompletionCase {
    const char* name;
    std::vector<std::string> words;  // the command line, the last word being completed
    std::string expected;            // COMPREPLY joined by spaces
};

class Completion : public ::testing::TestWithParam<CompletionCase> {};

// The catalogue is one comma-separated string. With spaces instead of commas it has the same form
// as the joined `COMPREPLY`, so order and completeness are compared in one step.
std::string CataloguePairs() {
    std::string out(lexaro::protocol::kServicePairs);
    std::replace(out.begin(), out.end(), ',', ' ');
    return out;
}

// Calls the completion function directly, with the variables that Bash would set. As the
// configured port refuses connections, a completion that asked the service for its pairs could not
// give the expected list.
TEST_P(Completion, CompletesFromTheCatalogueWithoutTheService) {
    const CompletionCase& c = GetParam();
    TempDir home;
    lexaro::test::RefusingPort dead;
    lexaro::test::writeFile(home.path() / "lexaro.conf",
                            "[Service]\nTranslationServiceUrl=http://127.0.0.1:" +
                                std::to_string(dead.port()) + "/x?url=\n");
    // The quotes keep an empty last word as an element of the array. For `EveryPair` the words are
    // `'lexaro' 'page' '--pair' ''`, four elements, so `COMP_CWORD` is 3 and points at the empty
    // word. A word with a single quote in it would break the script.
    std::string words;
    for (const std::string& w : c.words) words += " '" + w + "'";
    // The general completion library is loaded first, so that its helpers exist when `_lexaro`
    // runs. The cursor is put at the end of the line, and the final `echo` joins the suggestions
    // with spaces.
    const std::string script =
        "source /usr/share/bash-completion/bash_completion\n"
        "source \"$COMPLETION\"\n"
        "COMP_WORDS=(" +
        words +
        ")\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
        "_lexaro\n"
        "echo \"${COMPREPLY[*]}\"\n";
    // The build folder comes first in `PATH`, so a call to `lexaro` from the completion would
    // reach the program under test and not an installed one.
    const auto r =
        lexaro::test::runProcess({"/bin/bash", "-c", script}, 60s,
                                 {"COMPLETION=" LEXARO_SOURCE_DIR "/packaging/completion/lexaro",
                                  "PATH=" + lexaro::test::binaryDir().string() + ":/usr/bin:/bin",
                                  "LEXARO_SETTINGS=" + (home.path() / "lexaro.conf").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, c.expected + "\n");
}

const CompletionCase kCompletions[] = {
    {"Command", {"lexaro", "ra"}, "rates"},
    {"PairByPrefix", {"lexaro", "page", "--pair", "en_n"}, "en_nl"},
    {"PairsTraditionalChinese", {"lexaro", "text", "--pair", "zt"}, "zt_en"},
    // Every pair of the catalogue, in its order: the list held by the
    // completion is the catalogue's.
    {"EveryPair", {"lexaro", "page", "--pair", ""}, CataloguePairs()},
    {"AllOption", {"lexaro", "pairs", "--a"}, "--all"},
};

INSTANTIATE_TEST_SUITE_P(Bash, Completion, ::testing::ValuesIn(kCompletions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// `lexaro publish`: the desktop translator's free-text path without a
// window, through a real FTP host and the service as public web host.
TEST(LexaroPublish, UploadsThePageAndPrintsItsTranslation) {
    // One set of peers serves all rows, so pages uploaded by earlier rows stay on the host and the
    // count has to be compared row by row.
    lexaro::test::PublishPeers peers;
    const struct {
        const char* name;
        const char* password;  // how the settings give it
        int exitCode;
        const char* outHas;
        const char* errHas;
        int published;  // pages on the host afterwards
    } rows[] = {
        {"PasswordInSettings", "Password=", 0, R"(\[en_es\] good morning)", "^$", 1},
        {"PasswordFileOfTheHost", "PasswordFile=lexaro/ftp-password", 0,
         R"(\[en_es\] good morning)", "^$", 1},
        {"WrongPassword", "Password=wrong", 1, "^$", "530|login|Login", 0},
        {"NoPasswordFileYet", "PasswordFile=lexaro/none", 1, "^$", "lexaro-ftp.service", 0},
    };
    int before = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        // `PasswordFile` is given as a relative path and must be resolved under `XDG_STATE_HOME`,
        // which is why the file goes into `state/lexaro`.
        fs::create_directories(home / "state" / "lexaro");
        // Ends in a newline, as a file written by a shell would. The row that logs in with it
        // passes only if the newline is not taken as part of the password.
        lexaro::test::writeFile(home / "state" / "lexaro" / "ftp-password",
                                peers.ftp.password + "\n");
        fs::permissions(home / "state" / "lexaro" / "ftp-password", fs::perms::owner_read);
        std::string password = row.password;
        // The real password is known only at run time, so the bare key is completed here.
        // `Password=wrong` and the `PasswordFile` entries don't equal it and stay as they are.
        if (password == "Password=")
            password += peers.ftp.password;
        const fs::path settings = home / "lexaro.conf";
        lexaro::test::writeFile(
            settings, "[Service]\nTranslationServiceUrl=" + peers.serviceUrl() +
                          "\n[Upload]\nHost=127.0.0.1\nPort=" + std::to_string(peers.ftp.port) +
                          "\n" + password + "\nPublicBaseUrl=" + peers.base() + "/\n");
        fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
        const fs::path err = home / "stderr.txt";
        // Starts in `HOME`, where `lexaro/ftp-password` does not exist, so the relative path can't
        // succeed through the working directory by chance. The text to translate comes in on
        // standard input.
        const auto r = lexaro::test::runProcess(
            {"/bin/sh", "-c", "cd \"$HOME\" && exec \"$0\" publish --pair en_es 2>\"$ERR_FILE\"",
             (lexaro::test::binaryDir() / "lexaro").string()},
            60s,
            {"HOME=" + home.path().string(), "XDG_STATE_HOME=" + (home / "state").string(),
             "XDG_RUNTIME_DIR=" + home.path().string(), "LEXARO_SETTINGS=" + settings.string(),
             "ERR_FILE=" + err.string()},
            "good morning\nsecond line\n");
        const std::string errText = lexaro::test::readFile(err);
        EXPECT_EQ(r.exitCode, row.exitCode) << errText << peers.logs();
        EXPECT_TRUE(std::regex_search(r.output, std::regex(row.outHas))) << r.output;
        EXPECT_TRUE(std::regex_search(errText, std::regex(row.errHas))) << errText;
        // Checked for every row, so neither a successful upload nor a refused login may print the
        // real password among its messages.
        EXPECT_EQ(errText.find(peers.ftp.password), std::string::npos)
            << "the secret must not show";
        // `published` counts since the peers started: the two good rows bring it to 1 and then 2,
        // and the failing rows must leave it at 2.
        EXPECT_EQ(peers.published() - before, row.published);
        before = peers.published();
    }
}
