// Opening documents, addresses and programs: the result codes the system
// really produces, the opener's own failures, and the mapping of results to
// errors. Openers are recording scripts found through PATH or $BROWSER.

#include "platform/clients/shell.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "tests/support/recorder.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using lexaro::ShellExecuteResult;
using lexaro::ShellOpen;
using lexaro::test::AwaitRecord;
using lexaro::test::readFile;
using lexaro::test::ReadRecord;
using lexaro::test::ScopedEnv;
using lexaro::test::TempDir;
using lexaro::test::writeFile;
using lexaro::test::WriteRecorder;

namespace {

// Only line ends are taken off, so blanks at the end of a recorded path would still count in a
// comparison.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A world with a private PATH (holding only `bin`), no $BROWSER and a work
// folder to resolve relative names in.
struct World {
    // Must stay the first member: the paths and the PATH value below are built from it.
    // Destruction runs the other way, so the environment is put back before the folder goes.
    TempDir tmp;
    fs::path bin = tmp / "bin";
    fs::path work = tmp / "work";
    fs::path record = tmp / "record";
    ScopedEnv path{"PATH", (tmp / "bin").string()};
    // Rows call setenv on BROWSER directly; since each new World starts by unsetting it, the value
    // does not reach the next row.
    ScopedEnv browser{"BROWSER", std::nullopt};

    World() {
        fs::create_directories(bin);
        fs::create_directories(work);
    }
    // The exit status stands for the verdict of the opener, which the code under test turns into a
    // result.
    void xdgOpen(int status) { WriteRecorder(bin / "xdg-open", record, status); }
    // The name may contain subfolders; the row that uses them creates them first.
    fs::path document(const std::string& name, const std::string& text = "page") {
        writeFile(work / name, text);
        return work / name;
    }
    std::optional<std::vector<std::string>> recorded() const { return ReadRecord(record); }
};

using Strings = std::vector<std::string>;

// Some tests move into their work folder, which goes away with them.
class ShellTest : public ::testing::Test {
protected:
    // Runs after the test body, whose World has by then removed the folder the process may still
    // be standing in. Without the step back, the next fixture's call of current_path() would
    // throw.
    void TearDown() override { fs::current_path(m_cwd); }

private:
    // Taken when the fixture is built, before a test body can change the folder.
    fs::path m_cwd = fs::current_path();
};

// ---------------------------------------------------------------------------
// Real results: each row sets up files and openers, then opens one name.

struct Call {
    // The arguments of one ShellExecuteResult call. An empty directory leaves relative names to
    // the current folder.
    std::string file, parameters, directory;
};

struct RealCase {
    const char* name;
    // A function and not ready values, because the paths are known only once the World exists.
    std::function<Call(World&)> setUp;
    int expected;
    // Arguments the opener or program must have received; nullopt: it must not have run.
    std::function<std::optional<Strings>(World&)> expectArgs;
    bool startedDirectly = false;  // a program: not waited for, so wait for its record
};

// GoogleTest prints a parameter through this; without it a failure would show the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const RealCase& c) {
    return os << c.name;
}

class ShellRealTest : public ShellTest, public ::testing::WithParamInterface<RealCase> {};

// The call is made once for the raw result and, except for programs started directly, again
// through ShellOpen, which must raise or return according to the same code.
TEST_P(ShellRealTest, ResultAndWhatRan) {
    const RealCase& c = GetParam();
    World w;
    const Call call = c.setUp(w);
    const int result = ShellExecuteResult(0, call.file, call.parameters, call.directory);
    EXPECT_EQ(result, c.expected);
    const auto expectedArgs = c.expectArgs(w);
    // A program started directly may still be on its way to writing its record when the call
    // returns, so that case polls. When nothing may have run, one look is enough.
    const auto got = c.startedDirectly && expectedArgs ? AwaitRecord(w.record) : w.recorded();
    if (expectedArgs) {
        ASSERT_TRUE(got.has_value()) << "the opener did not run";
        EXPECT_EQ(*got, *expectedArgs);
    } else {
        EXPECT_FALSE(got.has_value()) << "nothing should have run";
    }
    // ShellOpen agrees with the raw result: listed codes raise, others return.
    if (!c.startedDirectly) {
        fs::remove(w.record);
        // Codes such as 2, 3 or 27 are in the table and must raise with exactly its message; 42 is
        // not and comes back as it is.
        if (const auto row = lexaro::FindShellError(c.expected)) {
            try {
                ShellOpen(0, call.file, call.parameters, call.directory);
                ADD_FAILURE() << "no error raised for " << c.expected;
            } catch (const lexaro::ShellError& e) {
                EXPECT_EQ(e.code(), c.expected);
                EXPECT_EQ(std::string(e.what()), std::string(row->message));
            }
        } else {
            EXPECT_EQ(ShellOpen(0, call.file, call.parameters, call.directory), c.expected);
        }
    }
}

// Only passed on as text to a recorder, so nothing has to listen there.
const std::string kSite = "http://127.0.0.1:9/lexaro/en";

// For rows in which neither an opener nor a program may have run.
std::optional<Strings> none(World&) {
    return std::nullopt;
}

// The rows fix how an opener's exit status becomes a result: 0 gives 42, 1 gives 27, 2 gives 2,
// and 3 and 4 both give 31. With nothing to open the name the result is 31 too. File errors are 2
// for a missing file and 3 for a missing folder.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellRealTest,
    ::testing::Values(
        RealCase{"AddressOpensWithBrowser",
                 [](World& w) {
                     WriteRecorder(w.bin / "webber", w.record, 0);
                     ::setenv("BROWSER", "webber", 1);
                     return Call{kSite, "", ""};
                 },
                 42, [](World&) { return std::optional<Strings>(Strings{kSite}); }},
        RealCase{"BrowserEntryWithPlaceholderAndFirstUsableEntry",
                 [](World& w) {
                     // Three entries separated by colons: a path that does not exist, a name not
                     // on PATH, and webber after a blank. The first two are passed over, the blank
                     // is dropped, and %s is filled in inside "--url=". The address is not added a
                     // second time at the end.
                     WriteRecorder(w.bin / "webber", w.record, 0);
                     ::setenv("BROWSER",
                              "/nonexistent/browser:missing-browser %s: webber --new-tab --url=%s",
                              1);
                     return Call{kSite, "", ""};
                 },
                 42,
                 [](World&) {
                     return std::optional<Strings>(Strings{"--new-tab", "--url=" + kSite});
                 }},
        RealCase{"BrowserFailingIsIncompleteAssociation",
                 [](World& w) {
                     // The browser did run and received the address, but ended with 1: that gives
                     // 27, not the 31 of a system without any opener.
                     WriteRecorder(w.bin / "webber", w.record, 1);
                     ::setenv("BROWSER", "webber", 1);
                     return Call{kSite, "", ""};
                 },
                 27, [](World&) { return std::optional<Strings>(Strings{kSite}); }},
        RealCase{"AddressWithoutBrowserGoesToXdgOpen",
                 [](World& w) {
                     w.xdgOpen(0);
                     return Call{kSite, "", ""};
                 },
                 42, [](World&) { return std::optional<Strings>(Strings{kSite}); }},
        RealCase{"AddressWithNoOpenerAtAll",
                 [](World&) {
                     // BROWSER is unset and the only folder on PATH is empty, so there is nothing
                     // to try.
                     return Call{kSite, "", ""};
                 },
                 31, none},
        RealCase{
            "RelativeDocumentResolvesAgainstDirectory",
            [](World& w) {
                w.xdgOpen(0);
                fs::create_directories(w.work / "Help" / "English");
                w.document("Help/English/index.htm");
                // The parameters must not show up in the record: a document's opener gets the path
                // alone.
                return Call{"Help/English/index.htm", "ignored for documents", w.work.string()};
            },
            42,
            [](World& w) {
                return std::optional<Strings>(
                    Strings{(w.work / "Help/English/index.htm").string()});
            }},
        RealCase{"RelativeDocumentResolvesAgainstCurrentFolder",
                 [](World& w) {
                     w.xdgOpen(0);
                     w.document("notes.txt");
                     // The directory argument is empty, so the name has to be completed from the
                     // current folder, and the opener still gets a full path.
                     fs::current_path(w.work);
                     return Call{"notes.txt", "", ""};
                 },
                 42,
                 [](World& w) {
                     return std::optional<Strings>(Strings{(w.work / "notes.txt").string()});
                 }},
        RealCase{"HtmlPageFallsBackToBrowserWithoutXdgOpen",
                 [](World& w) {
                     // There is no xdg-open in this world. The browser gets the page as a plain
                     // path, not as a file: address.
                     WriteRecorder(w.bin / "webber", w.record, 0);
                     ::setenv("BROWSER", "webber", 1);
                     return Call{w.document("index.htm").string(), "", ""};
                 },
                 42,
                 [](World& w) {
                     return std::optional<Strings>(Strings{(w.work / "index.htm").string()});
                 }},
        RealCase{
            "OpenerSaysFileMissing",
            [](World& w) {
                // The document exists, so this 2 can come only from the opener's exit status, not
                // from a check of the file.
                w.xdgOpen(2);
                return Call{w.document("a.pdf").string(), "", ""};
            },
            2,
            [](World& w) { return std::optional<Strings>(Strings{(w.work / "a.pdf").string()}); }},
        RealCase{
            "OpenerFindsNoTool",
            [](World& w) {
                w.xdgOpen(3);
                return Call{w.document("a.pdf").string(), "", ""};
            },
            31,
            [](World& w) { return std::optional<Strings>(Strings{(w.work / "a.pdf").string()}); }},
        RealCase{
            "OpenerActionFailed",
            [](World& w) {
                w.xdgOpen(4);
                return Call{w.document("a.pdf").string(), "", ""};
            },
            31,
            [](World& w) { return std::optional<Strings>(Strings{(w.work / "a.pdf").string()}); }},
        RealCase{
            "OpenerSyntaxError",
            [](World& w) {
                w.xdgOpen(1);
                return Call{w.document("a.pdf").string(), "", ""};
            },
            27,
            [](World& w) { return std::optional<Strings>(Strings{(w.work / "a.pdf").string()}); }},
        RealCase{"DocumentWithNoOpener",
                 [](World& w) {
                     return Call{w.document("a.pdf").string(), "", ""};
                 },
                 31, none},
        RealCase{"MissingFile",
                 [](World& w) {
                     // An opener is installed but must not run: the missing file is found before
                     // anything starts. The folder exists and only the last part is missing, hence
                     // 2.
                     w.xdgOpen(0);
                     return Call{"index.htm", "", w.work.string()};
                 },
                 2, none},
        RealCase{"MissingFolderOnTheWay",
                 [](World& w) {
                     // Here a folder on the way is missing and not just the file, hence 3.
                     w.xdgOpen(0);
                     return Call{"Help/Francais/index.htm", "", w.work.string()};
                 },
                 3, none},
        RealCase{"MissingDirectory",
                 [](World& w) {
                     w.xdgOpen(0);
                     // The page does exist in the work folder, so a result of 3 shows that a
                     // missing directory is not quietly replaced by another one.
                     w.document("index.htm");
                     return Call{"index.htm", "", (w.work / "gone").string()};
                 },
                 3, none},
        RealCase{"AFileWhereAFolderShouldBe",
                 [](World& w) {
                     w.xdgOpen(0);
                     // A plain file in the place of a folder counts like a missing folder: 3, not
                     // 2.
                     w.document("plain");
                     return Call{"plain/index.htm", "", w.work.string()};
                 },
                 3, none},
        RealCase{"EmptyName",
                 [](World& w) {
                     // Joined to the directory an empty name would mean the folder itself, which
                     // exists; it must still count as a file not found.
                     return Call{"", "", w.work.string()};
                 },
                 2, none},
        RealCase{"ExecutableInNoKnownFormat",
                 [](World& w) {
                     const fs::path p = w.document("Dovrel", "this is not a program\n");
                     // The execute permission makes this a program and not a document. The kernel
                     // cannot run its content, and the text is not handed to a shell instead: 11.
                     fs::permissions(p, fs::perms::owner_all);
                     return Call{"Dovrel", "", w.work.string()};
                 },
                 11, none},
        RealCase{"ScriptWithMissingInterpreter",
                 [](World& w) {
                     // The script itself is there; the kernel reports the missing interpreter as a
                     // file not found, which gives 2.
                     const fs::path p = w.document("Dovrel", "#!/nonexistent/interpreter\n");
                     fs::permissions(p, fs::perms::owner_all);
                     return Call{"Dovrel", "", w.work.string()};
                 },
                 2, none},
        RealCase{
            "ProgramStartsWithSplitParametersInItsDirectory",
            [](World& w) {
                WriteRecorder(w.work / "Dovrel", w.record, 0);
                // Six arguments result: the quotes hold "two three" together, \" gives a plain
                // quote, the doubled backslash before the closing quote gives one backslash, and
                // the empty pair of quotes is an argument of its own.
                return Call{"Dovrel", R"(one "two three" a\"b "c\\" "" 4)", w.work.string()};
            },
            42,
            [](World&) {
                return std::optional<Strings>(Strings{"one", "two three", "a\"b", "c\\", "", "4"});
            },
            true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, ProgramBeingWrittenIsASharingViolation) {
    World w;
    WriteRecorder(w.work / "Dovrel", w.record, 0);
    // The kernel refuses to run a file that is open for writing.
    const int fd = ::open((w.work / "Dovrel").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ShellExecuteResult(0, "Dovrel", "", w.work.string()), 26);
    EXPECT_THROW(ShellOpen(0, "Dovrel", "", w.work.string()), lexaro::ShellError);
    ::close(fd);
    EXPECT_FALSE(w.recorded().has_value());
}

TEST_F(ShellTest, RunningOpenerIsLeftRunning) {
    World w;
    // The last argument keeps the recorder running after it has written its record. The result
    // must be 42 without waiting for its end.
    WriteRecorder(w.bin / "xdg-open", w.record, 0, true);
    ASSERT_EQ(ShellExecuteResult(0, w.document("a.pdf").string(), "", ""), 42);
    const pid_t pid = std::stoi(trimmed(readFile(w.record.string() + ".pid")));
    // Signal 0 sends nothing and only asks whether the process exists. The real signal afterwards
    // keeps the recorder from outliving the test.
    EXPECT_EQ(::kill(pid, 0), 0) << "the opener should still be running";
    ::kill(pid, SIGTERM);
}

// ---------------------------------------------------------------------------
// Access denied, as a user without privileges: root reads and runs anything,
// so the checks run in a child that drops to nobody first.

TEST_F(ShellTest, AccessDenied) {
    TempDir tmp;
    fs::permissions(tmp.path(), fs::perms::all);  // the unprivileged child creates files here
    // Dropping privileges cannot be undone, so it happens in a forked child. A failed expectation
    // there would not reach this process, so the child sends the bare results through a pipe and
    // the checks are made here.
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on each path: a normal return would run the destructors and
    // remove the folder the parent still owns. Status 99 means that privileges could not be
    // dropped, 98 that the folders could not be made.
    if (pid == 0) {
        ::close(pipeFd[0]);
        // The groups go first and the user last, because after setuid the process may no longer
        // change its groups. Without root there is nothing to drop.
        if (::geteuid() == 0) {
            const gid_t nogroup = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        }
        // Created after the drop, so the files belong to the unprivileged user, who may then
        // change their modes.
        const fs::path base = tmp / "child";
        std::error_code ec;
        fs::create_directories(base / "locked", ec);
        if (ec)
            ::_exit(98);
        writeFile(base / "locked" / "index.htm", "page");
        writeFile(base / "Dovrel", "#!/bin/sh\nexit 0\n");
        writeFile(base / "secret.txt", "secret");
        // A folder we may not enter; a program only others may run; a document we may not read.
        ::chmod((base / "locked").c_str(), 0);
        ::chmod((base / "Dovrel").c_str(), 0601);
        ::chmod((base / "secret.txt").c_str(), 0);
        // In mode 0601 the owner's own bits decide for the owner, so the x for others does not
        // help. The locked folder gets its rights back after the calls, so that the cleanup can
        // empty it.
        int results[3] = {ShellExecuteResult(0, "locked/index.htm", "", base.string()),
                          ShellExecuteResult(0, "Dovrel", "", base.string()),
                          ShellExecuteResult(0, "secret.txt", "", base.string())};
        ::chmod((base / "locked").c_str(), 0700);
        [[maybe_unused]] auto n = ::write(pipeFd[1], results, sizeof results);
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    // Starting from -1, a child that sent nothing cannot look like one with results.
    int results[3] = {-1, -1, -1};
    // The parent has closed its own write end by now; otherwise this read would wait forever if
    // the child died without writing.
    const auto got = ::read(pipeFd[0], results, sizeof results);
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Looked at before the size of the answer, since a child that could not drop its privileges
    // has sent nothing.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 99)
        GTEST_SKIP() << "cannot drop privileges here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof results));
    EXPECT_EQ(results[0], 5) << "folder that may not be entered";
    EXPECT_EQ(results[1], 5) << "program we may not run";
    EXPECT_EQ(results[2], 5) << "document we may not read";
}

// ---------------------------------------------------------------------------
// Names full of shell syntax reach the opener as one argument and run nothing.

TEST_F(ShellTest, ShellSyntaxInNamesRunsNothing) {
    // Each name would create a file "pwned" if a shell ever read it as a command.
    const Strings names = {"a;touch pwned", "$(touch pwned)", "`touch pwned`", "x|touch pwned&",
                           "'\"; touch pwned #"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        World w;
        w.xdgOpen(0);
        // A command run by mistake would work in the current folder, so this decides where the
        // traces would lie.
        fs::current_path(w.work);
        const fs::path doc = w.document(name);
        EXPECT_EQ(ShellExecuteResult(0, name, "", w.work.string()), 42);
        const auto got = w.recorded();
        ASSERT_TRUE(got.has_value());
        // One argument with the full path: no part of the name was cut off, split or expanded.
        EXPECT_EQ(*got, Strings{doc.string()});
        EXPECT_FALSE(fs::exists(w.work / "pwned"));
        EXPECT_FALSE(fs::exists(w.tmp / "pwned"));
    }
}

TEST_F(ShellTest, ShellSyntaxInAddressesAndParametersRunsNothing) {
    World w;
    fs::current_path(w.work);
    WriteRecorder(w.bin / "webber", w.record, 0);
    // Covers the unset variable of the World for this test and is destroyed before it.
    ScopedEnv browser("BROWSER", "webber %s");
    // The address itself holds "%s" and "%%". Once put in place of the placeholder it must not be
    // expanded again, so it has to arrive unchanged.
    const std::string address = "http://127.0.0.1:9/a;touch pwned$(touch pwned)`touch pwned`%s%%";
    EXPECT_EQ(ShellExecuteResult(0, address, "", ""), 42);
    ASSERT_TRUE(w.recorded().has_value());
    EXPECT_EQ(*w.recorded(), Strings{address});

    // Without this AwaitRecord could return the browser's record before the program has written
    // its own.
    fs::remove(w.record);
    WriteRecorder(w.work / "Dovrel", w.record, 0);
    // Only blanks and double quotes divide the text; semicolon, backticks and bar are plain
    // characters. Five arguments result, with the quoted part as one of them.
    EXPECT_EQ(ShellExecuteResult(0, "Dovrel", "a;touch pwned \"$(touch pwned)\" `touch` |",
                                 w.work.string()),
              42);
    const auto args = AwaitRecord(w.record);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, (Strings{"a;touch", "pwned", "$(touch pwned)", "`touch`", "|"}));
    // The recorder also notes its working folder, which must be the directory passed in.
    EXPECT_EQ(trimmed(readFile(w.record.string() + ".cwd")), w.work.string());
    EXPECT_FALSE(fs::exists(w.work / "pwned"));
}

// ---------------------------------------------------------------------------
// Mapping of raw results to errors, over every code of the table and the
// results that are not errors.

struct MappingCase {
    int code;
    const char* message;  // nullptr: returned, not raised
};
// GoogleTest calls this for the parameter, so a failed row shows its code and not the bytes of the
// struct.
void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << c.code;
}

class ShellMappingTest : public ::testing::TestWithParam<MappingCase> {};

// A function passed in takes the place of the real call, so that codes this system does not
// produce can be tried as well, and so that the arguments can be seen on their way through.
TEST_P(ShellMappingTest, RaisesListedResultsReturnsOthers) {
    const MappingCase c = GetParam();
    std::vector<std::string> seen;
    auto execute = [&](lexaro::WindowHandle owner, const std::string& file,
                       const std::string& params, const std::string& dir) {
        // 77 is an arbitrary owner; it and the three strings must arrive unchanged, whether the
        // result is raised or returned.
        seen = {std::to_string(owner), file, params, dir};
        return c.code;
    };
    if (c.message) {
        try {
            ShellOpen(77, "http://site/en", "", "", execute);
            ADD_FAILURE() << "no error for " << c.code;
        } catch (const lexaro::ShellError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.message);
            // Bound by reference, so the text is read from the same object: the error must derive
            // from std::runtime_error and carry its message there too.
            const std::runtime_error& general = e;  // a general error, as handlers catch them
            EXPECT_STREQ(general.what(), c.message);
        }
    } else {
        EXPECT_EQ(ShellOpen(77, "http://site/en", "", "", execute), c.code);
    }
    EXPECT_EQ(seen, (Strings{"77", "http://site/en", "", ""}));
}

// The messages are written out and not taken from the table, so a change of wording there fails
// here. Codes 1, 4, 6, 12 and 25 lie below the highest error code and are still returned, so the
// decision goes by the list and not by a limit; 0 is an error, 33 is not.
INSTANTIATE_TEST_SUITE_P(
    Codes, ShellMappingTest,
    ::testing::Values(
        MappingCase{0, "The operating system is out of memory or resources."},
        MappingCase{2, "The specified file was not found."},
        MappingCase{3, "The specified path was not found."},
        MappingCase{5, "The operating system denied access to the specified file."},
        MappingCase{8, "There was not enough memory to complete the operation."},
        MappingCase{11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},
        MappingCase{26, "A sharing violation occurred."},
        MappingCase{27, "The filename association is incomplete or invalid."},
        MappingCase{28,
                    "The DDE transaction could not be completed because the request timed out."},
        MappingCase{29, "The DDE transaction failed."},
        MappingCase{30,
                    "The DDE transaction could not be completed because other DDE transactions "
                    "were being processed."},
        MappingCase{31, "There is no application associated with the given filename extension."},
        MappingCase{32, "The specified dynamic-link library was not found."},
        MappingCase{1, nullptr}, MappingCase{4, nullptr}, MappingCase{6, nullptr},
        MappingCase{12, nullptr}, MappingCase{25, nullptr}, MappingCase{33, nullptr},
        MappingCase{42, nullptr}),
    [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// The order counts too. A code added to the table fails here until it is listed, and is then due a
// row with its message above.
TEST(ShellMapping, TableListsExactlyTheErrorCodes) {
    Strings codes;
    for (const auto& row : lexaro::ShellOpenErrors) codes.push_back(std::to_string(row.code));
    EXPECT_EQ(codes,
              (Strings{"0", "2", "3", "5", "8", "11", "26", "27", "28", "29", "30", "31", "32"}));
}

// ---------------------------------------------------------------------------

struct SplitCase {
    const char* text;
    Strings args;
};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.text;
}

class SplitParametersTest : public ::testing::TestWithParam<SplitCase> {};

// The rules matter because a program started directly gets its parameters through this split,
// without any shell in between.
TEST_P(SplitParametersTest, WindowsCommandLineRules) {
    EXPECT_EQ(lexaro::SplitParameters(GetParam().text), GetParam().args) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SplitParametersTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"   \t ", {}},
                      SplitCase{"a  b\tc", {"a", "b", "c"}}, SplitCase{R"("a b" c)", {"a b", "c"}},
                      SplitCase{R"(x"y z"w)", {"xy zw"}}, SplitCase{R"("")", {""}},
                      SplitCase{R"(a\b\c)", {R"(a\b\c)"}}, SplitCase{R"(a\"b)", {"a\"b"}},
                      SplitCase{R"(a\\"b c")", {R"(a\b c)"}}, SplitCase{R"(a\\\"b)", {R"(a\"b)"}},
                      SplitCase{R"(C:\dir\ "x")", {R"(C:\dir\)", "x"}},
                      SplitCase{R"("unclosed quote)", {"unclosed quote"}}));

struct AddressCase {
    const char* text;
    bool address;
};
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.text;
}

class IsAddressTest : public ::testing::TestWithParam<AddressCase> {};

// The decision is made on the text alone; it separates what goes to a browser from what is looked
// up as a file.
TEST_P(IsAddressTest, SchemeMakesAnAddress) {
    EXPECT_EQ(lexaro::IsAddress(GetParam().text), GetParam().address);
}

// A scheme starts with a letter and may go on with characters such as '+', as in svn+ssh. A single
// letter before the colon is a drive, a digit at the front or a semicolon rules a scheme out, and
// in "/abs/a:b" the colon comes only after a slash.
INSTANTIATE_TEST_SUITE_P(
    Rows, IsAddressTest,
    ::testing::Values(AddressCase{"http://www.example.com", true},
                      AddressCase{"mailto:someone@example.com", true},
                      AddressCase{"svn+ssh://host/x", true}, AddressCase{"c:\\x.htm", false},
                      AddressCase{"Help/English/index.htm", false}, AddressCase{"/abs/a:b", false},
                      AddressCase{"1http://x", false}, AddressCase{"a;b:c", false},
                      AddressCase{"Dovrel", false}));

}  // namespace
