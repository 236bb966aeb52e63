// The toolbar reset program run over private hives: which Office version key
// receives the two layouts, and what happens when the hive will not take them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

#include "platform/registry/registry.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using namespace lexaro;
using namespace lexaro::reg;

namespace {

// How the program is started.
enum class Runner {
    Once,
    Twice,
    Unprivileged,   // as a user who may read the hive but not write it
    FileSizeLimit,  // the hive may grow by one layout, not by two
};

// What the hive holds afterwards.
enum class Outcome {
    Written,       // the two layouts in `target`, all else as before
    ToolbarsOnly,  // "Toolbars" written, "ToolbarsWordMail" not
    Unchanged,     // the hive folder exactly as before, byte for byte
};

struct Case {
    const char* name;
    const char* hive;  // user hive text; nullptr: no hive file
    Runner runner;
    const char* target;  // the key receiving the layouts
    Outcome outcome;
    int exitCode;
    const char* error;  // text the output must contain; "" means no output at all
};

const Case kCases[] = {
    {"FirstVersionWins",
     "[SOFTWARE\\Microsoft\\Office\\11.0]\n"
     "[SOFTWARE\\Microsoft\\Office\\9.0]\n\"Other\"=\"kept\"\n",
     Runner::Once, "SOFTWARE\\Microsoft\\Office\\9.0", Outcome::Written, 0, ""},
    {"OnlyTwelve", "[SOFTWARE\\Microsoft\\Office\\12.0]\n", Runner::Once,
     "SOFTWARE\\Microsoft\\Office\\12.0", Outcome::Written, 0, ""},
    {"AllFourPresent",
     "[SOFTWARE\\Microsoft\\Office\\12.0]\n[SOFTWARE\\Microsoft\\Office\\11.0]\n"
     "[SOFTWARE\\Microsoft\\Office\\10.0]\n[SOFTWARE\\Microsoft\\Office\\9.0]\n",
     Runner::Once, "SOFTWARE\\Microsoft\\Office\\9.0", Outcome::Written, 0, ""},
    {"EmptyVersionKeyGetsBothValues",
     "[SOFTWARE\\Microsoft\\Office\\10.0]\n[SOFTWARE\\Microsoft\\Office\\11.0]\n"
     "[SOFTWARE\\Microsoft\\Office\\12.0]\n",
     Runner::Once, "SOFTWARE\\Microsoft\\Office\\10.0", Outcome::Written, 0, ""},
    {"ExistingValuesAreOverwritten",
     "[SOFTWARE\\Microsoft\\Office\\12.0]\n"
     "[SOFTWARE\\Microsoft\\Office\\11.0]\n\"Toolbars\"=\"old\"\n\"ToolbarsWordMail\"=hex:01,02\n",
     Runner::Once, "SOFTWARE\\Microsoft\\Office\\11.0", Outcome::Written, 0, ""},
    {"ValuesGoIntoTheVersionKeyItself",
     "[SOFTWARE\\Microsoft\\Office\\9.0\\Word\\Data]\n\"Settings\"=hex:00\n", Runner::Once,
     "SOFTWARE\\Microsoft\\Office\\9.0", Outcome::Written, 0, ""},
    {"TwoRunsLeaveTheSameValues", "[SOFTWARE\\Microsoft\\Office\\9.0]\n", Runner::Twice,
     "SOFTWARE\\Microsoft\\Office\\9.0", Outcome::Written, 0, ""},
    {"NoOfficeKey", "[SOFTWARE\\Microsoft\\Windows]\n\"Keep\"=dword:00000001\n", Runner::Once,
     nullptr, Outcome::Unchanged, 0, ""},
    {"NoHiveAtAll", nullptr, Runner::Once, nullptr, Outcome::Unchanged, 0, ""},
    {"NoKnownVersionKey",
     "[SOFTWARE\\Microsoft\\Office\\8.0]\n[SOFTWARE\\Microsoft\\Office\\14.0]\n"
     "[SOFTWARE\\Microsoft\\Office\\Common]\n[SOFTWARE\\Microsoft\\Office\\Word\\9.0]\n",
     Runner::Once, nullptr, Outcome::Unchanged, 0, ""},
    {"HiveRefusesWriting", "[SOFTWARE\\Microsoft\\Office\\9.0]\n", Runner::Unprivileged,
     "SOFTWARE\\Microsoft\\Office\\9.0", Outcome::Unchanged, 1, "'Toolbars'"},
    {"SecondValueCannotBeWritten", "[SOFTWARE\\Microsoft\\Office\\9.0]\n", Runner::FileSizeLimit,
     "SOFTWARE\\Microsoft\\Office\\9.0", Outcome::ToolbarsOnly, 1, "'ToolbarsWordMail'"},
    {"DamagedHive", "[SOFTWARE\\Microsoft\\Office\\9.0]\n\"Toolbars\"=hex:zz\n", Runner::Once,
     nullptr, Outcome::Unchanged, 1, "user.reg line 2"},
};

std::vector<std::uint8_t> layout(const char* file) {
    std::string s = test::readFile(fs::path(LAYOUT_DIR) / file);
    return {s.begin(), s.end()};
}

// Every value of the user hive, keyed by "key path|value name".
using Snapshot = std::map<std::string, RegValue>;

void collect(const std::string& path, Snapshot& out) {
    Registry reg(Access::Read);
    reg.setRoot(Root::CurrentUser);
    ASSERT_TRUE(reg.openKey("\\" + path, false)) << path;
    for (const auto& name : reg.valueNames()) out[path + "|" + name] = *reg.readValue(name);
    for (const auto& sub : reg.subkeyNames()) collect(path.empty() ? sub : path + "\\" + sub, out);
}

Snapshot snapshot() {
    ResetCache();  // the program wrote the file from another process
    Snapshot s;
    collect("", s);
    return s;
}

std::string describe(const Snapshot& s) {
    std::ostringstream out;
    for (const auto& [key, v] : s)
        out << "  " << key << " " << TypeName(v.type) << " (" << v.bytes.size() << " bytes)\n";
    return out.str();
}

// Every file of a folder with its content.
std::map<std::string, std::string> folder(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = test::readFile(e.path());
    return files;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ToolbarReset : public testing::TestWithParam<Case> {
protected:
    test::ScopedRegistry m_hive;

    fs::path userHive() const { return m_hive.dir() / "user.reg"; }

    test::ProcessResult run(const std::string& program,
                            const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> argv = prefix;
        argv.push_back(program);
        return test::runProcess(argv);
    }

    test::ProcessResult runOnce() { return run((test::binaryDir() / "test").string()); }

    // Root may write anything, so as root the program runs as "nobody"; any
    // other user simply loses the write permission on the hive and its folder.
    test::ProcessResult runUnprivileged() {
        test::TempDir programDir;
        if (::geteuid() != 0) {
            fs::permissions(userHive(), fs::perms::owner_write, fs::perm_options::remove);
            fs::permissions(m_hive.dir(), fs::perms::owner_write, fs::perm_options::remove);
            auto r = runOnce();
            fs::permissions(m_hive.dir(), fs::perms::owner_write, fs::perm_options::add);
            fs::permissions(userHive(), fs::perms::owner_write, fs::perm_options::add);
            return r;
        }
        // "nobody" must be able to reach the hive and the program, wherever the
        // build tree lies.
        const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(m_hive.dir(), readable);
        fs::permissions(programDir.path(), readable);
        const fs::path program = programDir / "test";
        fs::copy_file(test::binaryDir() / "test", program);
        return run(program.string(),
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }

    // Lets the hive file grow to halfway between one and two layouts; a write
    // beyond that fails (EFBIG) for root as for anyone.
    test::ProcessResult runWithFileSizeLimit() {
        const std::uintmax_t before = fs::file_size(userHive());
        const std::string original = test::readFile(userHive());
        const auto unlimited = runOnce();
        EXPECT_EQ(unlimited.exitCode, 0) << unlimited.output;
        const std::uintmax_t both = fs::file_size(userHive());
        test::writeFile(userHive(), original);
        ResetCache();
        const std::uintmax_t limit = before + (both - before) * 3 / 4;
        return run((test::binaryDir() / "test").string(),
                   {"/bin/sh", "-c",
                    "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " -- \"$0\""});
    }
};

TEST_P(ToolbarReset, WritesTheLayoutsIntoTheFirstVersionKey) {
    const Case& c = GetParam();
    if (c.hive)
        test::writeFile(userHive(), c.hive);
    const auto filesBefore = folder(m_hive.dir());
    const Snapshot before = c.outcome == Outcome::Unchanged ? Snapshot{} : snapshot();

    test::ProcessResult r;
    std::string afterFirstRun;
    switch (c.runner) {
        case Runner::Once:
            r = runOnce();
            break;
        case Runner::Twice:
            r = runOnce();
            ASSERT_EQ(r.exitCode, 0) << r.output;
            afterFirstRun = test::readFile(userHive());
            r = runOnce();
            break;
        case Runner::Unprivileged:
            r = runUnprivileged();
            break;
        case Runner::FileSizeLimit:
            r = runWithFileSizeLimit();
            break;
    }

    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    if (*c.error) {
        EXPECT_NE(r.output.find(c.error), std::string::npos) << r.output;
    } else {
        EXPECT_EQ(r.output, "");
    }
    EXPECT_FALSE(fs::exists(m_hive.dir() / "machine.reg")) << "only the user hive is touched";

    switch (c.outcome) {
        case Outcome::Unchanged:
            EXPECT_TRUE(folder(m_hive.dir()) == filesBefore);
            break;
        case Outcome::Written:
        case Outcome::ToolbarsOnly: {
            Snapshot expected = before;
            const std::string key = c.target;
            expected[key + "|Toolbars"] = RegValue::binary(layout("WordLayoutToolbars.bin"));
            if (c.outcome == Outcome::Written)
                expected[key + "|ToolbarsWordMail"] =
                    RegValue::binary(layout("WordLayoutWordMail.bin"));
            else
                expected.erase(key + "|ToolbarsWordMail");
            const Snapshot after = snapshot();
            EXPECT_TRUE(after == expected) << "hive now:\n"
                                           << describe(after) << "expected:\n"
                                           << describe(expected);
            break;
        }
    }
    if (c.runner == Runner::Twice) {
        EXPECT_EQ(test::readFile(userHive()), afterFirstRun);
    }
}

INSTANTIATE_TEST_SUITE_P(Hives, ToolbarReset, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
