// Child processes: exit statuses, input and captured output, the byte cap,
// deadlines that stop a whole process group (grandchildren included, also
// those that ignore SIGTERM), start failures, and the started-child API the
// long-lived pipelines use.

#include "platform/clients/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lexaro::process::Child;
using lexaro::process::Options;
using lexaro::process::ProcessError;

using lexaro::process::RunLimits;
using lexaro::process::RunResult;
using lexaro::process::Start;
using lexaro::process::Stream;
using lexaro::test::TempDir;
using lexaro::test::waitUntil;
using lexaro::test::writeFile;

namespace {

using Clock = std::chrono::steady_clock;

// The state letter of /proc/PID/stat and its process group; '\0' when gone.
struct ProcState {
    char state = '\0';
    pid_t group = 0;
};

// A line such as "42 (sh) S 7 40 ..." gives state S and group 40; the parent, 7, is read only to
// get past it. The name may itself contain ')', so the last one in the line is taken. When the
// file cannot be read the process is gone and the defaults come back.
ProcState procState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return {};
    // "pid (comm) S ppid pgrp ...": comm may hold blanks, so start after its ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    ProcState s;
    pid_t parent = 0;
    rest >> s.state >> parent >> s.group;
    return s;
}

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool notRunning(pid_t pid) {
    // Read once for all three comparisons, so that a process ending in between cannot give a mixed
    // answer.
    const char state = procState(pid).state;
    return state == '\0' || state == 'Z' || state == 'X';
}

// Processes of the group that still run.
std::vector<pid_t> liveMembers(pid_t group) {
    // The walk over /proc is no snapshot: a process may end between the listing and the reading of
    // its stat file. procState then returns '\0' and it is left out.
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Entries such as "self" or "meminfo" are no processes, and std::stol would throw on them.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const ProcState s = procState(pid);
        if (s.group == group && s.state != 'Z' && s.state != 'X' && s.state != '\0')
            out.push_back(pid);
    }
    return out;
}

// The program is looked up before argv is moved away, since afterwards front() would have nothing
// to read. Output and errors are both captured unless the test changes that; the input is left as
// Options sets it.
Options command(std::vector<std::string> argv) {
    Options o;
    o.program = lexaro::process::FindProgram(argv.front());
    o.argv = std::move(argv);
    o.out = Stream::pipe();
    o.err = Stream::pipe();
    return o;
}

// Every 61st byte is a letter running from a to z: 'a' at 0, 'b' at 61 and 'a' again at 1586. A
// lost or swapped block of 4096 bytes shifts that pattern and shows up, which plain filler would
// hide. The NUL in the middle catches handling as a C string.
std::string numbered(std::size_t size) {
    std::string s(size, 'x');
    for (std::size_t i = 0; i < size; i += 61) s[i] = static_cast<char>('a' + (i / 61) % 26);
    s[size / 2] = '\0';
    return s;
}

// ---------------------------------------------------------------------------
// Programs run to completion

struct RunRow {
    const char* name;
    std::vector<std::string> argv;
    // Empty means no input pipe at all: the child then gets the null device.
    std::string input;
    Stream err;
    // Becomes outputCap, the number of bytes of output that are kept.
    std::size_t cap;
    int exitCode;  // -1: ended by `signal`
    int signal;
    // What is left after the cap, not all the program wrote.
    std::string out;
    std::string errText;
    bool outTruncated;
};

class RunsToCompletion : public ::testing::TestWithParam<RunRow> {};

// The deadline is only a safety net; a row that reaches it fails on timedOut. No row writes more
// errors than its cap allows, so errTruncated is false throughout.
TEST_P(RunsToCompletion, ReportsStatusAndOutput) {
    const RunRow& row = GetParam();
    Options o = command(row.argv);
    o.in = row.input.empty() ? Stream::null() : Stream::pipe();
    // Replaces the pipe that command() has set.
    o.err = row.err;
    RunLimits limits;
    limits.deadline = Clock::now() + 60s;
    limits.outputCap = row.cap;
    limits.input = row.input;
    const RunResult r = lexaro::process::Run(o, limits);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode(), row.exitCode);
    EXPECT_EQ(r.exited(), row.exitCode >= 0);
    EXPECT_EQ(r.signal(), row.signal);
    // The size is compared first because it gives a readable message. The contents are compared
    // inside EXPECT_TRUE, so that a mismatch prints 200 bytes and not three megabytes.
    EXPECT_EQ(r.out.size(), row.out.size());
    EXPECT_TRUE(r.out == row.out) << r.out.substr(0, 200);
    EXPECT_EQ(r.err, row.errText);
    EXPECT_EQ(r.outTruncated, row.outTruncated);
    EXPECT_FALSE(r.errTruncated);
}

// 3145745 bytes, far more than a Linux pipe holds by default. The odd 17 make the last block a
// partial one.
const std::string kBig = numbered(3 * 1024 * 1024 + 17);

// InputFed gives its length, 19, because a C string would end at the NUL after nine characters.
// OutputCapped writes 100000 bytes and keeps 1000; exit code 0 shows that the rest was still read,
// since head would otherwise block on a full pipe or die of SIGPIPE. Exactly five bytes under a
// cap of five do not count as truncated.
INSTANTIATE_TEST_SUITE_P(
    Rows, RunsToCompletion,
    ::testing::Values(
        RunRow{"Success", {"true"}, "", Stream::pipe(), 1024, 0, 0, "", "", false},
        RunRow{"ExitCode", {"sh", "-c", "exit 3"}, "", Stream::pipe(), 1024, 3, 0, "", "", false},
        RunRow{"KilledBySignal",
               {"sh", "-c", "kill -KILL $$"},
               "",
               Stream::pipe(),
               1024,
               -1,
               SIGKILL,
               "",
               "",
               false},
        RunRow{"InputFed",
               {"cat"},
               std::string("two\nlines\0and a NUL", 19),
               Stream::pipe(),
               1024,
               0,
               0,
               std::string("two\nlines\0and a NUL", 19),
               "",
               false},
        // More than a pipe holds either way: feeding and reading must go together.
        RunRow{"LargeInputBothWays",
               {"cat"},
               kBig,
               Stream::pipe(),
               kBig.size(),
               0,
               0,
               kBig,
               "",
               false},
        RunRow{"OutputCapped",
               {"head", "-c", "100000", "/dev/zero"},
               "",
               Stream::pipe(),
               1000,
               0,
               0,
               std::string(1000, '\0'),
               "",
               true},
        RunRow{"OutputExactlyAtTheCap",
               {"printf", "12345"},
               "",
               Stream::pipe(),
               5,
               0,
               0,
               "12345",
               "",
               false},
        RunRow{"ErrorCapturedApart",
               {"sh", "-c", "echo out; echo err >&2; exit 1"},
               "",
               Stream::pipe(),
               1024,
               1,
               0,
               "out\n",
               "err\n",
               false},
        RunRow{"ErrorIntoOutput",
               {"sh", "-c", "echo out; echo err >&2"},
               "",
               Stream::sameAsOutput(),
               1024,
               0,
               0,
               "out\nerr\n",
               "",
               false},
        RunRow{"ErrorDropped",
               {"sh", "-c", "echo err >&2"},
               "",
               Stream::null(),
               1024,
               0,
               0,
               "",
               "",
               false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Deadlines stop the whole group

struct DeadlineRow {
    const char* name;
    const char* script;  // prints the pid of a grandchild it leaves running
    int signal;          // what ended the program itself; 0 when it had exited
};

class Deadline : public ::testing::TestWithParam<DeadlineRow> {};

// Each script prints the pid of its background sleep, which is how the test can follow a process
// it did not start itself. The run may take the 500 ms of the deadline and then the 300 ms of
// grace before harder means are used.
TEST_P(Deadline, StopsTheProgramAndEverythingItStarted) {
    const DeadlineRow& row = GetParam();
    Options o = command({"sh", "-c", row.script});
    RunLimits limits;
    const auto started = Clock::now();
    limits.deadline = started + 500ms;
    limits.grace = 300ms;
    const RunResult r = lexaro::process::Run(o, limits);
    EXPECT_TRUE(r.timedOut);
    // Generous for a slow machine, yet far below the 600 seconds the sleep would take if nothing
    // stopped it.
    EXPECT_LT(Clock::now() - started, 20s);
    EXPECT_EQ(r.signal(), row.signal);
    // atol stops at the line end and gives 0 for empty output. That must fail here, because pid 0
    // has no /proc entry and would pass below as a process that is gone.
    const pid_t grandchild = static_cast<pid_t>(std::atol(r.out.c_str()));
    ASSERT_GT(grandchild, 0) << r.out;
    // The grandchild is not a child of this test, so the test cannot wait for it and has to poll;
    // a zombie counts as ended.
    EXPECT_TRUE(waitUntil([&] { return notRunning(grandchild); }, 20s)) << grandchild;
    // The pid of the program is also the id of its group, so an empty group means that nothing it
    // started there still runs.
    EXPECT_TRUE(waitUntil([&] { return liveMembers(r.pid).empty(); }, 20s))
        << "group " << r.pid << " still has " << liveMembers(r.pid).size() << " processes";
}

// An ignored signal stays ignored across fork and exec, which is how the trap in the shell reaches
// the sleep. In the last row the shell exits at once, but the sleep has inherited the write end of
// the output pipe; no end of file arrives and the run still times out.
INSTANTIATE_TEST_SUITE_P(
    Rows, Deadline,
    ::testing::Values(
        // Ends on SIGTERM, as does its grandchild.
        DeadlineRow{"Hangs", "sleep 600 & echo $!; wait", SIGTERM},
        // Ignores SIGTERM (so does the grandchild): only SIGKILL ends them.
        DeadlineRow{"IgnoresTerm", "trap '' TERM; sleep 600 & echo $!; wait", SIGKILL},
        // Exits at once, but a grandchild keeps its output open.
        DeadlineRow{"GrandchildHoldsOutput", "(trap '' TERM; exec sleep 600) & echo $!", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Start failures

struct StartFailureRow {
    const char* name;
    const char* content;  // of the program file; nullptr: there is none
    // Applied only when there is content, that is, a file to apply them to.
    fs::perms perms;
    // The errno value the exception must carry.
    int error;
};

class StartFailure : public ::testing::TestWithParam<StartFailureRow> {};

TEST_P(StartFailure, IsReportedAsAnError) {
    const StartFailureRow& row = GetParam();
    TempDir dir;
    const fs::path program = dir / "program";
    if (row.content) {
        writeFile(program, row.content);
        fs::permissions(program, row.perms);
    }
    // Built by hand and not through command(), whose lookup finds nothing for a file that is
    // missing or not executable. Here argv alone names the program.
    Options o;
    o.argv = {program.string()};
    o.out = Stream::pipe();
    try {
        (void)lexaro::process::Run(o, RunLimits{Clock::now() + 10s});
        ADD_FAILURE() << "started";
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.error(), row.error) << e.what();
        EXPECT_NE(std::string(e.what()).find(program.string()), std::string::npos) << e.what();
    }
    // FindProgram looks at presence and permission, not at the format: the file the kernel cannot
    // run is found, the other two are not.
    EXPECT_EQ(lexaro::process::FindProgram(program.string()).empty(), row.error != ENOEXEC);
}

// The file in NotExecutable has no execute bit for anyone, so EACCES comes even when the tests run
// as root.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartFailure,
    ::testing::Values(StartFailureRow{"Missing", nullptr, fs::perms::none, ENOENT},
                      StartFailureRow{"NotExecutable", "#!/bin/sh\n", fs::perms::owner_read,
                                      EACCES},
                      // Never handed to a shell: a file the kernel cannot run is an error.
                      StartFailureRow{"NoFormat", "echo hello\n", fs::perms::owner_all, ENOEXEC}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindProgram, SkipsEmptyPathEntriesAndFindsOnPath) {
    TempDir dir;
    writeFile(dir / "lexaro-probe", "#!/bin/sh\n");
    fs::permissions(dir / "lexaro-probe", fs::perms::owner_all);
    const fs::path before = fs::current_path();
    // The probe now lies in the current folder and is executable, so a lookup that honoured the
    // empty entry at the front of PATH would find it.
    fs::current_path(dir.path());
    lexaro::test::ScopedEnv path("PATH", std::string(":/usr/bin:/bin"));
    // An empty entry would mean the current folder.
    EXPECT_TRUE(lexaro::process::FindProgram("lexaro-probe").empty());
    // Depending on the system sh is found in /usr/bin or /bin, so only the last folder name is
    // compared.
    EXPECT_EQ(lexaro::process::FindProgram("sh").parent_path().filename(), "bin");
    // Has to happen before the temporary folder is removed at the end of the test.
    fs::current_path(before);
}

// ---------------------------------------------------------------------------
// Started children

TEST(StartedChild, HandsOverItsPipesAndStatus) {
    // The line end in "ping\n" is what lets the shell's read return; exit code 4 tells this status
    // from a default one.
    Options o = command({"sh", "-c", "read line; echo \"got $line\"; exit 4"});
    o.in = Stream::pipe();
    Child c = Start(o);
    // A child started without a group leads its own, so both ids are equal. The next check asks
    // the kernel and not the object.
    EXPECT_EQ(c.group(), c.pid());
    EXPECT_EQ(procState(c.pid()).group, c.pid());
    ASSERT_GE(c.in(), 0);
    ASSERT_GE(c.out(), 0);
    const std::string line = "ping\n";
    ASSERT_EQ(::write(c.in(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    c.closeIn();
    // From here on the descriptor belongs to the test, which closes it itself.
    const int out = c.takeOut();
    std::string got;
    char buf[256];
    // read gives 0 only when the last write end is closed, here when the shell exits, so the loop
    // gathers the whole output however it is split.
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(out);
    EXPECT_EQ(got, "got ping\n");
    // Empty if the deadline passes first; otherwise the raw wait status, to be taken apart with
    // the W macros.
    const auto status = c.wait(Clock::now() + 20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 4);
}

TEST(StartedChild, AJoinedChildIsStoppedWithItsGroup) {
    Options first = command({"sleep", "600"});
    Child leader = Start(first);
    Options second = command({"sleep", "600"});
    // The leader must still run, or at least be unreaped, when the second child joins, because the
    // group exists only as long as it has a member.
    second.group = leader.group();
    Child member = Start(second);
    EXPECT_EQ(member.group(), leader.pid());
    EXPECT_EQ(procState(member.pid()).group, leader.pid());
    EXPECT_FALSE(member.ended());
    // A deadline of now makes wait a mere look at the child.
    EXPECT_FALSE(leader.wait(Clock::now()));  // still running: nothing stopped
    // Stops the whole group, though it is called on the leader only and returns the leader's
    // status alone.
    const int status = leader.stop();
    EXPECT_TRUE(WIFSIGNALED(status));
    // The signal reaches the member on its own time, so its end is polled. The stop() that follows
    // on an ended child still returns how it ended.
    EXPECT_TRUE(waitUntil([&] { return member.ended(); }, 20s));
    EXPECT_TRUE(WIFSIGNALED(member.stop()));
}

TEST(StartedChild, DestroyingOneThatRunsStopsAndReapsIt) {
    pid_t pid = -1;
    {
        Child c = Start(command({"sleep", "600"}));
        pid = c.pid();
        // Both objects are destroyed at the end of this block, but only the new one has a process
        // to stop; the old one must report -1.
        Child moved = std::move(c);  // the moved-from one owns nothing
        EXPECT_EQ(c.pid(), -1);
        EXPECT_EQ(moved.pid(), pid);
    }
    // Reaped, not left a zombie: the pid names no process any more (or
    // already another one, not in the old group).
    const ProcState s = procState(pid);
    EXPECT_TRUE(s.state == '\0' || s.group != pid) << s.state;
}

}  // namespace
