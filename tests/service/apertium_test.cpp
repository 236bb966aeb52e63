// Translation with Apertium: the stream format the pages travel in, the
// mode files, the warm pipelines against the installed language data (with
// the cold `apertium` command as the independent reference), their faults,
// and the remote engine against Debian's apertium-apy on loopback.

#include "service/apertium.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>
#include <random>
#include <thread>

#include "platform/text/ascii.h"
#include "service/apy.h"
#include "service/html.h"
#include "service/pipeline.h"
#include "service/streamformat.h"
#include "tests/support/testsupport.h"

namespace lexaro::service {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Stream format

// Pages whose text holds no character references and no '>' come back byte
// for byte: all that changes on the way is the text itself.
TEST(StreamFormat, PagesComeBackByteForByte) {
    const char* const pages[] = {
        "",
        "plain words",
        "<!DOCTYPE html>\n<html lang=\"en\"><head><title>The title</title>\n"
        "<style>p[x] { content: \"\\\\ ^$ @ {}\"; }</style></head>\n"
        "<body><p class='a [b] \\c' data-x=\"^w$ /y/ @z {q}\">One.</p>\n"
        "<!-- a [comment] with $ and ^ -->\n<script>if (a < b && c[1]) f(\"/x/\");</script>"
        "<p>Two <b>bold</b> words</p>\n<textarea>left [as] is</textarea>\n"
        "  <ul><li>x</li>  <li>y</li></ul>\t</body></html>\n",
        "<p>Niño, café, Ærø and 日本語 stay</p>",
        "text [with] brackets {and} ^carets$ @at /slashes/ \\back",
        "<p>unfinished <a href=\"x",
        "\r\n<div>\r\n  indented\r\n</div>\r\n",
    };
    for (const char* page : pages) {
        EXPECT_EQ(ReformatHtml(DeformatHtml(page)), page) << page;
        const SegmentedPage segmented = SegmentHtml(page);
        EXPECT_EQ(AssembleHtml(segmented, segmented.units), page) << page;
    }
}

struct EntityRow {
    const char* page;
    const char* back;  // after the round trip
};

// References are decoded for translation and the text is written back with
// only & < > escaped; references this decoder does not know stay as written.
TEST(StreamFormat, CharacterReferences) {
    const EntityRow rows[] = {
        {"<p>caf&eacute; &amp; cr&egrave;me</p>", "<p>café &amp; crème</p>"},
        {"<p>&lt;b&gt; is a tag</p>", "<p>&lt;b&gt; is a tag</p>"},
        {"<p>&#233;t&#xE9; &#x263A;</p>", "<p>été ☺</p>"},
        {"<p>AT&T &unknownname; &#0; &#xD800;</p>", "<p>AT&T &unknownname; &#0; &#xD800;</p>"},
        {"<p>a&nbsp;b &mdash; &hellip;</p>", "<p>a\u00a0b \u2014 \u2026</p>"},
        {"<p>1 > 0</p>", "<p>1 &gt; 0</p>"},
    };
    for (const EntityRow& row : rows) {
        EXPECT_EQ(ReformatHtml(DeformatHtml(row.page)), row.back) << row.page;
        const SegmentedPage segmented = SegmentHtml(row.page);
        EXPECT_EQ(AssembleHtml(segmented, segmented.units), row.back) << row.page;
    }
}

// What goes to a remote Apertium server: only references to non-ASCII
// characters in text become characters; markup escapes, attributes, scripts
// and references this decoder does not know stay as written.
TEST(StreamFormat, NonAsciiTextReferences) {
    const EntityRow rows[] = {
        {"<p>caf&eacute; &amp; &#233;t&#xE9; &lt;b&gt; &#65;</p>",
         "<p>caf\u00e9 &amp; \u00e9t\u00e9 &lt;b&gt; &#65;</p>"},
        {"<p title=\"&eacute;\">&copy;</p><script>x=\"&eacute;\"</script>",
         "<p title=\"&eacute;\">\u00a9</p><script>x=\"&eacute;\"</script>"},
        {"<title>&mdash;</title>AT&T &unknownname; &#xD800; &euro",
         "<title>\u2014</title>AT&T "
         "&unknownname; &#xD800; &euro"},
    };
    for (const EntityRow& row : rows) EXPECT_EQ(DecodeNonAsciiTextReferences(row.page), row.back);
}

// Blocks are cut where the whole-page stream ends a sentence; the units are
// the stream's pieces with the markup between blocks left out and inline
// markup numbered per block, so a repeated block is one unit.
TEST(StreamFormat, BlocksShareUnits) {
    const std::string page =
        "<ul><li><a href=\"/a\">Home</a></li><li><a href=\"/b\">Home</a></li></ul>\n"
        "<p>One <b>bold</b> word.</p><p>One <i>bold</i> word.</p>"
        "<div>Home</div>tail";
    const SegmentedPage s = SegmentHtml(page);
    EXPECT_EQ(s.units, (std::vector<std::string>{"Home.[]", "One[0]bold[1]word.", "tail"}));
    ASSERT_EQ(s.blocks.size(), 6u);
    EXPECT_EQ(s.blocks[1].before, "</a></li><li><a href=\"/b\">");
    EXPECT_EQ(s.blocks[3].inlineMarkup, (std::vector<std::string>{" <i>", "</i> "}));
    EXPECT_EQ(s.blocks[4].unit, 0u);
    // Each block gets its own markup back around the shared translation.
    EXPECT_EQ(AssembleHtml(s, {"Casa.[]", "Una palabra[0]audaz[1].", "cola"}),
              "<ul><li><a href=\"/a\">Casa</a></li><li><a href=\"/b\">Casa</a></li></ul>\n"
              "<p>Una palabra <b>audaz</b> .</p><p>Una palabra <i>audaz</i> .</p>"
              "<div>Casa</div>cola");
    // A blank the block never had is an error, not markup made up.
    EXPECT_THROW(AssembleHtml(s, {"Casa[7]", "x", "y"}), std::runtime_error);
    EXPECT_THROW(AssembleHtml(s, {"Casa"}), std::runtime_error);
}

// A stream with its markup taken out: what the translator reads (text and
// the added sentence ends).
std::string withoutMarkup(std::string_view stream) {
    std::string out;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == '\\' && i + 1 < stream.size()) {
            out += stream.substr(i++, 2);
        } else if (stream[i] == '[' && i + 1 < stream.size() && stream[i + 1] != ']') {
            while (i < stream.size() && stream[i] != ']') i += stream[i] == '\\' ? 2 : 1;
        } else {
            out += stream[i];
        }
    }
    return out;
}

// Cut into blocks or written whole, a page reads the same to the translator
// and comes back the same, whatever its mix of text, inline and block
// markup, references and odd characters.
TEST(StreamFormat, BlocksGiveWhatTheWholeStreamGives) {
    const char* const pieces[] = {
        "<p>",
        "</p>",
        "<b>",
        "</b>",
        "<a href='x'>",
        "</a>",
        "<br>",
        "<div>",
        "</div>",
        "word",
        "Word.",
        " end!",
        "ask? ",
        " ",
        "\n",
        "\t ",
        "&amp;",
        "&lt;",
        "&bad;",
        "&#233;",
        "[x]",
        "\\",
        "^$@/",
        "<!-- c -->",
        "<!x>",
        "caf\u00e9",
        "<script>a<b</script>",
        "<title>T</title>",
        "<p",
        "\"q\"",
    };
    std::mt19937 random(20261216);
    for (int n = 0; n < 3000; ++n) {
        std::string page;
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) page += pieces[random() % std::size(pieces)];
        const SegmentedPage segmented = SegmentHtml(page);
        const std::string whole = DeformatHtml(page);
        ASSERT_EQ(AssembleHtml(segmented, segmented.units), ReformatHtml(whole)) << page;
        std::string blocks;
        for (const auto& b : segmented.blocks) blocks += segmented.units[b.unit];
        ASSERT_EQ(withoutMarkup(blocks) + "[]", withoutMarkup(whole)) << page;
        for (std::size_t i = 0; i < segmented.units.size(); ++i)
            for (std::size_t j = 0; j < i; ++j) ASSERT_NE(segmented.units[i], segmented.units[j]);
    }
}

TEST(StreamFormat, PlainTextAndNul) {
    const std::string text = "a [b] \\c ^d$ /e/ @f {g} <h>\nline two";
    EXPECT_EQ(ReformatText(DeformatText(text)), text);
    // NUL is the pipeline's flush mark: it never enters the stream.
    EXPECT_EQ(DeformatText(std::string("a\0b", 3)).find('\0'), std::string::npos);
    EXPECT_EQ(DeformatHtml(std::string("<p>a\0b</p>\0", 11)).find('\0'), std::string::npos);
}

// Words too long to translate and runs of "~" travel as blanks: the
// translator never reads them, and they come back as they stand in the page
// or text, references and all. A word of the limit's length is still text.
TEST(StreamFormat, LongWordsAndTildesStayOutOfTheText) {
    const std::string atLimit(kMaxWordBytes, 'w');
    const std::string tooLong = std::string(kMaxWordBytes - 3, 'x') + "&lt;b&gt;&amp;&eacute;";
    const struct {
        std::string text;
        bool readsAtLimit;  // the translator reads the word of the limit's length
    } rows[] = {
        {"one " + tooLong + " two", false},
        {tooLong, false},
        {"a\t" + tooLong + "\n" + atLimit + " b", true},
        {"a~b ~~ c~", false},
        {"caf\u00e9 ~~ " + atLimit, true},
    };
    for (const auto& row : rows) {
        const std::string page = "<p>" + row.text + "</p><div>" + row.text + " again</div>";
        EXPECT_EQ(ReformatHtml(DeformatHtml(page)), page) << page;
        const SegmentedPage segmented = SegmentHtml(page);
        EXPECT_EQ(AssembleHtml(segmented, segmented.units), page) << page;
        EXPECT_EQ(ReformatText(DeformatText(row.text)), row.text);
        for (const std::string& read :
             {withoutMarkup(DeformatHtml(page)), withoutMarkup(DeformatText(row.text))}) {
            EXPECT_EQ(read.find('x'), std::string::npos) << read;
            EXPECT_EQ(read.find('~'), std::string::npos) << read;
            EXPECT_EQ(read.find(atLimit) != std::string::npos, row.readsAtLimit) << read;
        }
    }
}

// ---------------------------------------------------------------------------
// Mode files

TEST(ApertiumMode, ReadsQuotingAndOptions) {
    const auto programs = ParseMode(
        "lt-proc '/data/a b.bin' | apertium-tagger -g $2 \"/data/x\\\"y.prob\" |\n"
        "  apertium-transfer -b 'a.t1x' it\\'s | lt-proc $1 '/data/gen.bin'\n");
    const std::vector<Pipeline::Program> expected = {
        {"lt-proc", "-z", "/data/a b.bin"},
        {"apertium-tagger", "-z", "-g", "/data/x\"y.prob"},
        {"apertium-transfer", "-z", "-b", "a.t1x", "it's"},
        {"lt-proc", "-z", "-n", "/data/gen.bin"},
    };
    EXPECT_EQ(programs, expected);
}

TEST(ApertiumMode, RefusesWhatAModeNeverHolds) {
    const char* const bad[] = {
        "lt-proc 'unclosed", "lt-proc a > out", "lt-proc a; rm b",
        "lt-proc $HOME/x",   "lt-proc a | | b", "lt-proc \"$3\"",
    };
    for (const char* text : bad) EXPECT_THROW(ParseMode(text), std::runtime_error) << text;
}

// ---------------------------------------------------------------------------
// Pipelines of ordinary programs

bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0;
}

TEST(Pipeline, AnswersRequestAfterRequest) {
    Pipeline p({{"cat"}, {"cat"}, {"cat"}});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    EXPECT_EQ(p.run("first", deadline, 100), "first");
    // Larger than the pipes hold: writing and reading must go together.
    std::string big(3 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = '\n';
    EXPECT_EQ(p.run(big, deadline, big.size() + 1), big);
    EXPECT_EQ(p.run(std::string("no\0nul", 6), deadline, 100), "nonul");
    EXPECT_EQ(p.uses(), 3);
    EXPECT_TRUE(p.alive());
}

struct PipelineFaultRow {
    const char* name;
    std::vector<Pipeline::Program> programs;
    std::size_t maxOutput;
    PipelineError::Kind kind;
};

class PipelineFault : public ::testing::TestWithParam<PipelineFaultRow> {};

TEST_P(PipelineFault, StopsEveryProgram) {
    const auto& row = GetParam();
    Pipeline p(row.programs);
    const std::vector<pid_t> pids = p.pids();
    const auto started = std::chrono::steady_clock::now();
    try {
        (void)p.run("some input", started + 1500ms, row.maxOutput);
        ADD_FAILURE() << "no error";
    } catch (const PipelineError& e) {
        EXPECT_EQ(e.kind(), row.kind) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(p.alive());
    for (pid_t pid : pids) EXPECT_TRUE(processGone(pid)) << pid;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PipelineFault,
    ::testing::Values(
        PipelineFaultRow{
            "ProgramEnds", {{"cat"}, {"head", "-c", "3"}}, 100, PipelineError::Kind::Died},
        PipelineFaultRow{
            "NeverAnswers", {{"cat"}, {"sleep", "600"}}, 100, PipelineError::Kind::TimedOut},
        PipelineFaultRow{
            "AnswersWithoutEnd", {{"cat"}, {"yes"}}, 1 << 20, PipelineError::Kind::TooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pipeline, MissingProgramIsReported) {
    try {
        Pipeline p({{"cat"}, {"lexaro-no-such-program"}});
        FAIL() << "started";
    } catch (const PipelineError& e) {
        EXPECT_EQ(e.kind(), PipelineError::Kind::StartFailed);
        EXPECT_NE(std::string(e.what()).find("lexaro-no-such-program"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// The installed Apertium data

#define REQUIRE_APERTIUM()                                                         \
    if (!ApertiumEngine::Installed())                                              \
    GTEST_SKIP() << "Apertium's language data is not installed (apertium-eng-spa " \
                    "and the others in scripts/packages.txt)"

// The cold `apertium` command on plain text, direction after direction: the
// reference the warm pipelines must agree with.
std::string referenceTranslation(const std::vector<std::string>& modes, std::string text) {
    for (const std::string& mode : modes) {
        const auto r = test::runProcess({"apertium", "-u", mode}, 120s, {"LC_ALL=C.UTF-8"}, text);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // The command ends its answer with a line end; leading blanks are
        // the translation's own (a dropped pronoun leaves its space).
        text = r.output;
        while (!text.empty() && ascii::IsSpace(text.back())) text.pop_back();
    }
    return text;
}

std::string escapedText(std::string_view s) {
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

struct GoldenRow {
    const char* name;
    const char* pair;
    // The page with "{}" where each sentence goes; sentences as written in
    // the page (html) and as text (plain).
    const char* page;
    std::vector<std::pair<const char*, const char*>> sentences;
};

class ApertiumGolden : public ::testing::TestWithParam<GoldenRow> {
protected:
    static void SetUpTestSuite() {
        if (ApertiumEngine::Installed())
            s_engine = std::make_unique<ApertiumEngine>();
    }
    static void TearDownTestSuite() { s_engine.reset(); }
    static inline std::unique_ptr<ApertiumEngine> s_engine;
};

TEST_P(ApertiumGolden, PageMatchesTheCommandSentenceBySentence) {
    REQUIRE_APERTIUM();
    const GoldenRow& row = GetParam();
    const auto modes = s_engine->route(row.pair);
    ASSERT_FALSE(modes.empty()) << row.pair;
    std::string page = row.page, expected = row.page;
    for (const auto& [html, plain] : row.sentences) {
        const std::string reference = referenceTranslation(modes, plain);
        EXPECT_EQ(s_engine->translateText(plain, row.pair), reference) << plain;
        page.replace(page.find("{}"), 2, html);
        expected.replace(expected.find("{}"), 2, escapedText(reference));
    }
    EXPECT_EQ(s_engine->translatePage(page, row.pair), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ApertiumGolden,
    ::testing::Values(
        GoldenRow{"EnEs",
                  "en_es",
                  "<!DOCTYPE html>\n<html><head><title>{}</title>\n"
                  "<style>p { color: red }</style></head>\n"
                  "<body><h1 class=\"big\">{}</h1>\n<p id=a>{}</p>"
                  "<script>var s = \"the house\";</script><!-- the house -->\n</body></html>\n",
                  {{"The big house", "The big house"},
                   {"My garden", "My garden"},
                   {"The cat sleeps on the green chair.", "The cat sleeps on the green chair."}}},
        GoldenRow{
            "EsEn",
            "es_en",
            "<div><p>{}</p>\n<p>{}</p></div>",
            {{"El ni&ntilde;o come una manzana.", "El niño come una manzana."},
             {"Ma&ntilde;ana voy a la playa &amp; al río.", "Mañana voy a la playa & al río."}}},
        GoldenRow{"FrEs",
                  "fr_es",
                  "<ul>\n<li>{}</li>\n<li>{}</li>\n</ul>",
                  {{"Le chat est noir.", "Le chat est noir."},
                   {"J'aime l'&eacute;t&eacute; &agrave; Paris.", "J'aime l'été à Paris."}}},
        GoldenRow{"EnFrThroughSpanish",
                  "en_fr",
                  "<table><tr><td>{}</td><td>{}</td></tr></table>",
                  {{"The house is big.", "The house is big."},
                   {"I read a book &lt;today&gt;", "I read a book <today>"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Apertium, PivotsThroughSpanishOnlyWhereNoDirectPairExists) {
    REQUIRE_APERTIUM();
    const ApertiumEngine engine;
    EXPECT_EQ(engine.route("en_es"), std::vector<std::string>{"eng-spa"});
    EXPECT_EQ(engine.route("en_fr"), (std::vector<std::string>{"eng-spa", "es-fr"}));
    EXPECT_EQ(engine.route("pt_it"), std::vector<std::string>{});  // not a supported pair
    const auto pairs = engine.pairs();
    for (const char* p : {"en_es", "es_en", "fr_es", "es_fr", "en_fr", "fr_en", "en_pt", "pt_en",
                          "en_it", "it_en", "fr_pt", "pt_fr", "fr_it", "it_fr"})
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), p), pairs.end()) << p;
}

TEST(Apertium, PairItLacksGivesAClearError) {
    REQUIRE_APERTIUM();
    const ApertiumEngine engine;
    try {
        (void)engine.translatePage("<p>Hallo Welt</p>", "de_en");
        FAIL() << "translated";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.status(), 501);
        const std::string what = e.what();
        EXPECT_NE(what.find("\"apertium\""), std::string::npos) << what;
        EXPECT_NE(what.find("de_en"), std::string::npos) << what;
        EXPECT_NE(what.find("en_es"), std::string::npos) << what;
    }
}

// A long English page: enough text to keep a pipeline busy for a while.
// Every paragraph differs (a repeated one is translated once).
std::string longPage(std::size_t bytes) {
    std::string page;
    for (int i = 0; page.size() < bytes; ++i)
        page += "<p>The old man walked " + std::to_string(i) +
                " times along the river and looked at the boats.</p>\n";
    return page;
}

// A page cut between its blocks and sent to several warm pipelines at once
// comes back as one pipeline translates it. With two uses per pipeline (the
// warm-up is one), every pipeline that took a part is replaced: none is left.
class ApertiumSplit : public ::testing::TestWithParam<const char*> {};

TEST_P(ApertiumSplit, PartsComeBackInOrder) {
    REQUIRE_APERTIUM();
    const std::string pair = GetParam();
    std::string page = "<html><body><h1>The news</h1>\n";
    for (int i = 0; i < 12; ++i)
        page += "<p>The " + std::to_string(i) + " cats <b>sleep</b> on the <a href=\"c" +
                std::to_string(i) + "\">green</a> chair.</p>\n<div>More</div>\n";
    page += "</body></html>";

    const std::string whole =
        ApertiumEngine(ApertiumOptions{.concurrent = 1}).translatePage(page, pair);
    ApertiumOptions o;
    o.concurrent = 3;
    o.splitBytes = 100;
    o.restartAfter = 2;
    const ApertiumEngine split(o);
    split.warm(pair, 3);
    const auto mode = split.route(pair).front();
    const auto before = split.idleProcesses(mode);
    ASSERT_EQ(before.size() % 3, 0u);
    EXPECT_EQ(split.translatePage(page, pair), whole);
    // Each part wore out its pipeline: all three are replaced.
    split.waitForReplacements();
    for (pid_t pid : split.idleProcesses(mode))
        EXPECT_EQ(std::find(before.begin(), before.end(), pid), before.end()) << pid;
}

INSTANTIATE_TEST_SUITE_P(Pairs, ApertiumSplit, ::testing::Values("en_es", "en_fr"));

struct ApertiumFaultRow {
    const char* name;
    long timeoutMs;
    bool killOne;       // kill a program of the pipeline while it works
    std::size_t bytes;  // page size
    int status;         // of the error
};

class ApertiumFault : public ::testing::TestWithParam<ApertiumFaultRow> {};

// The request gets its error within the time-out, the pipeline is replaced,
// and the next request is translated by the new one.
TEST_P(ApertiumFault, ErrorThenFreshPipeline) {
    REQUIRE_APERTIUM();
    const auto& row = GetParam();
    ApertiumOptions o;
    o.concurrent = 1;
    o.timeoutMs = row.timeoutMs;
    const ApertiumEngine engine(o);
    engine.warm("en_es", 1);
    const std::vector<pid_t> before = engine.idleProcesses("eng-spa");
    ASSERT_FALSE(before.empty());

    const long readBefore = test::ProcIoCount(before.front(), "rchar");
    const auto started = std::chrono::steady_clock::now();
    auto pending = std::async(std::launch::async,
                              [&] { return engine.translatePage(longPage(row.bytes), "en_es"); });
    if (row.killOne) {
        // Killed once the page is flowing through the pipeline: killed any
        // earlier, the pipeline would be found dead before the hand-out and
        // quietly replaced.
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::ProcIoCount(before.front(), "rchar") > readBefore; }, 60s));
        ::kill(before[before.size() / 2], SIGKILL);
    }
    try {
        (void)pending.get();
        FAIL() << "translated";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.status(), row.status) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(o.timeoutMs) + 5s);
    for (pid_t pid : before) EXPECT_TRUE(processGone(pid)) << pid;

    const std::vector<pid_t> after = engine.idleProcesses("eng-spa");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    // The new pipeline was started with the error; give it time to load its
    // data before asking it within the same short time-out.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(engine.translateText("The cat.", "en_es"),
              referenceTranslation({"eng-spa"}, "The cat."));
}

INSTANTIATE_TEST_SUITE_P(Rows, ApertiumFault,
                         ::testing::Values(
                             // Killed mid-request: the error comes at once, not at the time-out.
                             ApertiumFaultRow{"ProgramKilled", 120000, true, 400000, 502},
                             ApertiumFaultRow{"TimeOut", 4000, false, 1000000, 504}),
                         [](const auto& info) { return std::string(info.param.name); });

// One pipeline, worn by the request SetUp makes (the warm-up counts as one
// use). The replacement loads its data off the request path: the worn
// pipeline serves on until the new one has answered once and joined the pool.
class WornPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_APERTIUM();
        m_engine =
            std::make_unique<ApertiumEngine>(ApertiumOptions{.concurrent = 1, .restartAfter = 2});
        m_engine->warm("en_es", 1);
        m_worn = m_engine->idleProcesses("eng-spa");
        ASSERT_FALSE(m_worn.empty());
        m_cat = m_engine->translateText("The cat.", "en_es");
    }
    // Once replaced: as many programs as before, none of the worn ones left.
    std::vector<pid_t> replaced() {
        m_engine->waitForReplacements();
        const auto now = m_engine->idleProcesses("eng-spa");
        EXPECT_EQ(now.size(), m_worn.size());
        for (pid_t pid : now)
            EXPECT_EQ(std::find(m_worn.begin(), m_worn.end(), pid), m_worn.end()) << pid;
        for (pid_t pid : m_worn) EXPECT_TRUE(processGone(pid)) << pid;
        return now;
    }
    std::unique_ptr<ApertiumEngine> m_engine;
    std::vector<pid_t> m_worn;
    std::string m_cat;
};

TEST_F(WornPipeline, ServesUntilItsReplacementIsReady) {
    // Loading the data takes the new programs far longer than this.
    EXPECT_EQ(m_engine->idleProcesses("eng-spa"), m_worn);
    EXPECT_EQ(m_engine->translateText("The cat.", "en_es"), m_cat);
    const auto fresh = replaced();
    EXPECT_EQ(m_engine->translateText("The cat.", "en_es"), m_cat);
    EXPECT_EQ(m_engine->idleProcesses("eng-spa"), fresh);
}

// Busy when its replacement is ready (a page long enough to be translating
// then, most times): it stops when released.
TEST_F(WornPipeline, StopsWhenReleasedIfBusy) {
    std::string page;
    for (int i = 0; page.size() < 100000; ++i)
        page += "<p>The old man walks " + std::to_string(i) + " times to the green house.</p>\n";
    EXPECT_NE(m_engine->translatePage(page, "en_es").find("casa"), std::string::npos);
    (void)replaced();
}

// An idle pipeline that is not worn goes before a worn one, which is on its
// way out: both pipelines here get used, so both are replaced.
TEST(Apertium, UnwornPipelineGoesBeforeAWornOne) {
    REQUIRE_APERTIUM();
    const ApertiumEngine engine(
        ApertiumOptions{.concurrent = 1, .maxPipelines = 2, .restartAfter = 2});
    engine.warm("en_es", 2);
    const auto warmed = engine.idleProcesses("eng-spa");
    const std::string cat = engine.translateText("The cat.", "en_es");  // wears one
    EXPECT_EQ(engine.translateText("The cat.", "en_es"), cat);
    engine.waitForReplacements();
    const auto now = engine.idleProcesses("eng-spa");
    EXPECT_EQ(now.size(), warmed.size());
    for (pid_t pid : now)
        EXPECT_EQ(std::find(warmed.begin(), warmed.end(), pid), warmed.end()) << pid;
}

TEST(Apertium, HugePageIsRefusedAtOnce) {
    REQUIRE_APERTIUM();
    const ApertiumEngine engine;
    const auto started = std::chrono::steady_clock::now();
    try {
        (void)engine.translatePage(longPage(5 * 1024 * 1024), "en_es");
        FAIL() << "translated";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.status(), 413);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// More requests than translate at once: the bounded queue answers the rest
// with "busy" instead of letting them pile up; nothing hangs.
TEST(Apertium, QueueIsBounded) {
    REQUIRE_APERTIUM();
    ApertiumOptions o;
    o.concurrent = 1;
    o.queue = 2;
    const ApertiumEngine engine(o);
    std::vector<std::future<int>> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async, [&] {
            try {
                (void)engine.translatePage(longPage(20000), "en_es");
                return 200;
            } catch (const EngineError& e) {
                return e.status();
            }
        }));
    int ok = 0, busy = 0;
    for (auto& r : results) {
        const int status = r.get();
        ok += status == 200;
        busy += status == 503;
    }
    EXPECT_EQ(ok + busy, 8);
    EXPECT_GE(ok, 1);
    EXPECT_GE(busy, 1);
    EXPECT_LE(ok, 1 + o.queue + 2);  // the ones that came after others finished
}

// ---------------------------------------------------------------------------
// Remote engine: Debian's apertium-apy on loopback

class ApyPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!ApertiumEngine::Installed() || ::access("/usr/bin/apertium-apy", X_OK) != 0)
            return;
        s_dir = std::make_unique<test::TempDir>();
        s_port = test::freePort();
        s_apy = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            "/usr/bin/apertium-apy", "-p", std::to_string(s_port), "-l",
            (s_dir->path() / "langNames.db").string(), "/usr/share/apertium/modes"});
        if (!test::waitForPort(s_port, 60s)) {
            s_why = "apertium-apy did not start:\n" + s_apy->log();
            s_apy.reset();
        }
    }
    static void TearDownTestSuite() {
        s_apy.reset();
        s_dir.reset();
    }
    void SetUp() override {
        if (!s_apy)
            GTEST_SKIP() << (s_why.empty() ? "apertium-apy or Apertium's data is not installed"
                                           : s_why);
    }
    static std::string address() { return "http://127.0.0.1:" + std::to_string(s_port); }

    static inline std::unique_ptr<test::TempDir> s_dir;
    static inline std::unique_ptr<test::ChildProcess> s_apy;
    static inline int s_port = 0;
    static inline std::string s_why;
};

TEST_F(ApyPeer, TranslatesTextAndPagesWithPivot) {
    ApyOptions o;
    o.addresses = {address()};
    const ApyEngine engine(o);
    const auto pairs = engine.pairs();
    for (const char* p : {"en_es", "es_en", "en_fr", "fr_en", "en_it"})
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), p), pairs.end()) << p;
    EXPECT_EQ(engine.translateText("The house is big.", "en_es"),
              referenceTranslation({"eng-spa"}, "The house is big."));
    EXPECT_EQ(engine.translateText("The house is big.", "en_fr"),
              referenceTranslation({"eng-spa", "es-fr"}, "The house is big."));
    const std::string page = engine.translatePage(
        "<html><body><p class=\"x\">The cat is black.</p></body></html>", "en_es");
    EXPECT_NE(page.find("<p class=\"x\">"), std::string::npos) << page;
    EXPECT_NE(page.find(referenceTranslation({"eng-spa"}, "The cat is black.")), std::string::npos)
        << page;
    EXPECT_THROW(engine.requirePair("de_en"), EngineError);
}

// APY garbles the characters of references it decodes ("caf&eacute;" came
// back as "caf\uFFC3\uFFA9"): the engine sends them as characters.
TEST_F(ApyPeer, CharacterReferencesComeBackIntact) {
    ApyOptions o;
    o.addresses = {address()};
    const ApyEngine engine(o);
    const std::string page = engine.translatePage(
        "<p>The price is 5&euro; &amp; the year is &#233;t&#xE9; &copy; Tom.</p>", "en_es");
    for (const char* kept : {"5\u20ac", "&amp;", "\u00e9t\u00e9", "\u00a9 Tom"})
        EXPECT_NE(page.find(kept), std::string::npos) << kept << " in " << page;
    EXPECT_EQ(page.find("\uffc3"), std::string::npos) << page;
}

TEST_F(ApyPeer, NextServerTakesOverFromAClosedPort) {
    const test::RefusingPort closed;
    ApyOptions o;
    o.addresses = {closed.base(), address()};
    const ApyEngine engine(o);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.translateText("The cat.", "en_es"),
                  referenceTranslation({"eng-spa"}, "The cat."));
}

TEST(Apy, ClosedPortGivesAClearError) {
    const test::RefusingPort closed;
    ApyOptions o;
    o.addresses = {closed.base()};
    const ApyEngine engine(o);
    const auto started = std::chrono::steady_clock::now();
    try {
        (void)engine.translatePage("<p>The cat.</p>", "en_es");
        FAIL() << "translated";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.status(), 502);
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace lexaro::service
