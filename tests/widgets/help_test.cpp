// Help > Index, Tools > Launch "Dovrel", and the help pages themselves.

#include "core/help.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "core/catalogue.h"
#include "tests/widgets/abouttestsupport.h"

namespace fs = std::filesystem;
using namespace lexaro;
using namespace lexaro::test;

namespace {

// Shared base of the help tests. m_cwd is initialised when the fixture is built, before a test
// body can change folder, so it holds the folder to go back to.
class HelpTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the process has already left env's folder when env
    // goes away, and the next test starts from the original folder.
    void TearDown() override { fs::current_path(m_cwd); }

    // Stands in for the real shell: each request lands in calls, and 42 comes back so that a test
    // can see the opener's result passed through unchanged. The closure holds this, so it must not
    // outlive the fixture.
    ShellExecuteFn recorder() {
        return [this](WindowHandle owner, const std::string& file, const std::string& params,
                      const std::string& dir) {
            calls.push_back({owner, file, params, dir});
            return 42;
        };
    }

    AboutEnvironment env;
    std::vector<ShellCall> calls;

private:
    fs::path m_cwd = fs::current_path();
};

struct IndexCase {
    const char* name;
    std::optional<int> language;  // nullopt: no value in the registry
    const char* page;             // nullptr: nothing is opened
};
// GoogleTest finds this by argument type; without it a failing case would be printed as raw bytes.
void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << c.name;
}

class HelpIndexTest : public HelpTest, public ::testing::WithParamInterface<IndexCase> {};

// Each case runs twice: first with the recorder, which shows the exact request, then with the real
// shell and a recording xdg-open, which shows what reaches the opener.
TEST_P(HelpIndexTest, OpensThePageOfTheInterfaceLanguage) {
    const IndexCase& c = GetParam();
    env.setInterfaceLanguage(c.language);

    // What Index1Click hands to the shell.
    const int result = OpenHelpIndex(1234, GetLanguage(), recorder());
    // Languages 2 and -1 have no page, and then the recorder must not be called at all; a missing
    // registry value counts as English.
    if (c.page) {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].owner, 1234u);
        EXPECT_EQ(calls[0].file, c.page);
        EXPECT_EQ(calls[0].parameters, "");
        EXPECT_EQ(calls[0].directory, "");
        EXPECT_EQ(result, 42);
    } else {
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(HelpPage(GetLanguage()), "");
    }

    // The real shell, run from the program folder as the desktop translator does.
    env.installXdgOpen(0);
    // The page is requested by a relative path, so the current folder decides which file is found.
    fs::current_path(binaryDir());
    OpenHelpIndex(1234, GetLanguage());
    if (c.page) {
        // The opener receives an absolute path with links resolved, hence canonical; the record
        // must hold that one argument and nothing else.
        const fs::path page = fs::canonical(binaryDir()) / c.page;
        EXPECT_TRUE(fs::is_regular_file(page)) << page;
        ASSERT_TRUE(env.recorded().has_value()) << "the opener was not started";
        EXPECT_EQ(*env.recorded(), Strings{page.string()});
    } else {
        EXPECT_FALSE(env.recorded().has_value());
    }
}

// GoogleTest allows only letters, digits and underscores in these names, hence "MinusOne" rather
// than "-1".
INSTANTIATE_TEST_SUITE_P(
    Languages, HelpIndexTest,
    ::testing::Values(IndexCase{"English", 0, "Help/English/index.htm"},
                      IndexCase{"French", 1, "Help/Francais/index.htm"},
                      IndexCase{"Two", 2, nullptr}, IndexCase{"MinusOne", -1, nullptr},
                      IndexCase{"NoValue", std::nullopt, "Help/English/index.htm"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelpTest, MissingHelpPageIsIgnored) {
    env.installXdgOpen(0);
    // The xdg-open recorder is installed all the same, so an empty record proves that the opener
    // was not started, not that it could not be found.
    fs::current_path(env.dir().path());  // a program folder without Help
    int result = 0;
    EXPECT_NO_THROW(result = OpenHelpIndex(0, 0));
    EXPECT_EQ(result, 3);  // the folder is missing: not an error for this command
    EXPECT_FALSE(env.recorded().has_value());
    EXPECT_TRUE(env.reports.empty());
}

TEST_F(HelpTest, HubIsDovrelInTheProgramFolder) {
    // The recorder pass pins the request: a bare program name, without parameters or folder. What
    // follows checks that this is enough to start the program from the current folder.
    LaunchHub(77, recorder());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, 77u);
    EXPECT_EQ(calls[0].file, "Dovrel");
    EXPECT_EQ(calls[0].parameters, "");
    EXPECT_EQ(calls[0].directory, "");

    // Started for real from the current folder, with no arguments.
    const fs::path folder = env.dir() / "program";
    fs::create_directories(folder);
    env.writeRecorder(folder / "Dovrel", 0);
    fs::current_path(folder);
    EXPECT_EQ(LaunchHub(77), 42);
    // The hub is started and not waited for, so its record may appear only after LaunchHub has
    // returned.
    const auto args = env.awaitRecorded();
    ASSERT_TRUE(args.has_value()) << "Dovrel did not start";
    EXPECT_TRUE(args->empty());
    // The recorder also leaves its working folder in a file beside the record. Trailing newlines
    // are stripped before the comparison with the resolved path.
    std::string cwd = readFile(env.record().string() + ".cwd");
    while (!cwd.empty() && cwd.back() == '\n') cwd.pop_back();
    EXPECT_EQ(cwd, fs::canonical(folder).string());
}

TEST_F(HelpTest, MissingHubIsIgnored) {
    fs::current_path(env.dir().path());
    int result = 0;
    EXPECT_NO_THROW(result = LaunchHub(0));
    // 2 is the shell's "file not found". The folder exists here and only the program is absent,
    // unlike the missing Help folder above, which gives 3, "path not found".
    EXPECT_EQ(result, 2);
}

// ---------------------------------------------------------------------------
// The pages: every link of theirs leads somewhere, nothing comes from outside,
// and the language command they give works.

const fs::path kHelp = fs::path(LEXARO_SOURCE_DIR) / "desktop" / "Help";

// page is relative to kHelp; lang is both the value expected in the html tag and the suffix of the
// test's name.
struct PageCase {
    const char* page;
    const char* lang;
};
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.page;
}

class HelpPageTest : public HelpTest, public ::testing::WithParamInterface<PageCase> {
protected:
    std::string text() const { return readFile(kHelp / GetParam().page); }
};

TEST_P(HelpPageTest, LinksResolveAndStayLocal) {
    const std::string html = text();
    EXPECT_NE(html.find(std::string("<html lang=\"") + GetParam().lang + "\">"), std::string::npos);

    // All ids are gathered before the links are checked, so a link may point to an anchor further
    // down the page.
    std::set<std::string> ids;
    // The custom delimiter re is needed because the pattern itself contains a parenthesis followed
    // by a quote, which would end a plain raw string.
    const std::regex idRe(R"re(\bid="([^"]+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), idRe);
         it != std::sregex_iterator(); ++it)
        ids.insert((*it)[1]);

    // The target may match as empty here, so that an empty link is caught by the assertion below
    // instead of being skipped.
    const std::regex linkRe(R"re(\b(href|src)="([^"]*)")re");
    int local = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), linkRe);
         it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[2];
        SCOPED_TRACE(target);
        ASSERT_FALSE(target.empty());
        ASSERT_EQ(target.find("://"), std::string::npos) << "help pages load nothing from outside";
        if (target[0] == '#') {
            EXPECT_TRUE(ids.count(target.substr(1))) << "no such anchor";
            continue;
        }
        // A fragment is cut off before the file is looked up: "a.htm#b" gives "a.htm". Without a
        // '#', find returns npos and the whole target is kept. The path is resolved against the
        // page's own folder.
        const fs::path file =
            (kHelp / GetParam().page).parent_path() / target.substr(0, target.find('#'));
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        ++local;
    }
    EXPECT_GE(local, 2) << "the start page and the other language";
    EXPECT_NE(html.find("core_application.htm"), std::string::npos);
    // These could pull in styles or code by ways that the href and src check does not cover.
    for (const char* outside : {"<link", "@import", "url(", "<script"})
        EXPECT_EQ(html.find(outside), std::string::npos);
}

// Splits a command line of plain words and '...' quoted words.
Strings words(const std::string& line) {
    Strings out;
    std::string cur;
    // any records that a word has begun, even an empty one: a '' b gives three words, the second
    // empty, while two spaces in a row add none.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    // The last word has no space after it to end it.
    if (any)
        out.push_back(cur);
    return out;
}

TEST_P(HelpPageTest, LanguageCommandSwitchesToFrench) {
    const std::string html = text();
    // The match keeps iterators into html, so html has to stay alive and unchanged while m is
    // used.
    const std::smatch m = [&] {
        std::smatch r;
        std::regex_search(
            html, r, std::regex(R"re(<code class="cmd" id="french-command">([^<]*)</code>)re"));
        return r;
    }();
    ASSERT_FALSE(m.empty()) << "the page gives no command";
    Strings argv = words(m[1]);
    ASSERT_FALSE(argv.empty());
    ASSERT_EQ(argv[0], "lexaro-reg");
    // The page gives the bare program name; the test runs the copy in the build folder, so PATH
    // plays no part.
    argv[0] = (binaryDir() / "lexaro-reg").string();

    // Starting from English makes sure that the 1 read at the end was written by the command.
    env.setInterfaceLanguage(0);
    const ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The command writes from another process, so values cached in this one have to be dropped
    // before reading.
    reg::ResetCache();
    EXPECT_EQ(GetLanguage(), 1);
}

// Named by language because a page path contains a slash and a dot, which test names may not have.
INSTANTIATE_TEST_SUITE_P(Pages, HelpPageTest,
                         ::testing::Values(PageCase{"English/index.htm", "en"},
                                           PageCase{"Francais/index.htm", "fr"}),
                         [](const auto& info) { return std::string(info.param.lang); });

}  // namespace
