/*
 * Tests the registry store against real hive files, with a separate folder for nearly every case.
 * Registry objects write and read keys, and ResetCache drops this process's copy of a hive so that
 * the next read has to come from the file. The registry_peer program, forked children and a Python
 * script play the other processes and users. The tests run from round trips and parsing, through
 * competing and killed writers, to limits on names, links in the hive folder and the choice of the
 * user hive's path.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <variant>

#include "platform/registry/regformat.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
using namespace lexaro::reg;
namespace fs = std::filesystem;

namespace {

struct NamedValue {
    const char* name;
    RegValue value;
};

// Holds each byte value from 0 to 255 once, so a byte that the hex form loses or changes shows up
// in the comparison.
std::vector<std::uint8_t> allBytes() {
    std::vector<std::uint8_t> v(256);
    for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return v;
}

// Every type, with the string contents that break naive text formats.
std::vector<NamedValue> samples() {
    // The order matters: the dump test expects the values back in the order written. An empty name
    // is the key's default value, written as @ in a hive. Some literals are split after an escape
    // because C++ would take a following hex digit into it: "\x01b" is the single byte 0x1b, not
    // 0x01 and b. The control bytes are given with their length, 6.
    return {
        {"plain", RegValue::sz("hello")},
        {"empty", RegValue::sz("")},
        {"quotes and backslashes", RegValue::sz("say \"hi\" C:\\dir\\ \\\\server\\share\\")},
        {"line breaks", RegValue::sz("one\ntwo\r\nthree\rfour\tfive")},
        {"non-ascii", RegValue::sz("Fran\xC3\xA7"
                                   "ais \xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC")},
        {"control bytes", RegValue::sz(std::string("a\x01"
                                                   "b\x7f"
                                                   "c\x1b",
                                                   6))},
        {"brackets = and ;", RegValue::sz("[not a key]=\"x\";comment")},
        {"expand", RegValue::expandSz("%HOME%\\Lexaro \"q\"\n")},
        {"multi", RegValue::multiSz({"first", "", "with,comma", "with \"quote\"", "line\nbreak"})},
        {"multi empty", RegValue::multiSz({})},
        {"dword zero", RegValue::dword(0)},
        {"dword max", RegValue::dword(0xffffffffu)},
        {"qword", RegValue::qword(0x0123456789abcdefULL)},
        {"qword max", RegValue::qword(~0ULL)},
        {"binary", RegValue::binary(allBytes())},
        {"binary empty", RegValue::binary({})},
        {"", RegValue::sz("the default value")},
        {"Name with \\ backslash", RegValue::dword(7)},
    };
}

// Has to return void, because ASSERT_TRUE leaves a function with a plain return.
void writeSamples(Root root, const std::string& key) {
    Registry r;
    r.setRoot(root);
    ASSERT_TRUE(r.openKey(key, true));
    for (const auto& s : samples()) r.writeValue(s.name, s.value);
}

// Opens with read access and without create, so the check cannot make the key it is looking for.
// Types are compared by name first, which gives a readable message, and then the whole value.
void expectSamples(Root root, const std::string& key) {
    Registry r(Access::Read);
    r.setRoot(root);
    ASSERT_TRUE(r.openKey(key, false));
    for (const auto& s : samples()) {
        auto v = r.readValue(s.name);
        ASSERT_TRUE(v.has_value()) << s.name;
        EXPECT_EQ(TypeName(v->type), TypeName(s.value.type)) << s.name;
        EXPECT_TRUE(*v == s.value) << s.name << ": " << format::ValueLine(s.name, *v);
    }
}

std::string peer() {
    return REGISTRY_PEER;
}

}  // namespace

TEST(RegistryStore, EveryTypeRoundTripsThroughTheFile) {
    test::ScopedRegistry hive;
    writeSamples(Root::CurrentUser, "Software\\Lexaro\\Types");
    ResetCache();  // read back from the file, not from memory
    // Spelled in another case than the write, so this read also proves that the lookup ignores
    // case in a hive freshly parsed.
    expectSamples(Root::CurrentUser, "software\\LEXARO\\types");
}

TEST(RegistryStore, ASecondProcessReadsWhatWasWritten) {
    test::ScopedRegistry hive;
    writeSamples(Root::LocalMachine, "SOFTWARE\\Velmora\\Lexaro");
    auto r = test::runProcess({peer(), "dump", "HKLM", "SOFTWARE\\Velmora\\Lexaro"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string expected;
    // The peer prints with the same ValueLine, so equal output means equal names, types, data and
    // order. Strings with line breaks still take one line each, because they are written as
    // escapes.
    for (const auto& s : samples()) expected += format::ValueLine(s.name, s.value) + "\n";
    EXPECT_EQ(r.output, expected);
}

TEST(RegistryStore, AHandEditedHiveIsRead) {
    test::ScopedRegistry hive;
    // As a person would type it: comments, blank lines, CRLF, spaces, upper-case hex.
    test::writeFile(hive.dir() / "user.reg",
                    "; edited by hand\r\n\r\n[Software\\Lexaro\\Types]\r\n"
                    "\"plain\"=\"hello\"\r\n"
                    "\"quotes\"=\"say \\\"hi\\\" C:\\\\dir\"\r\n"
                    "\"lines\"=\"one\\ntwo\"\r\n"
                    "\"expand\"=expand:\"%HOME%\"\r\n"
                    "\"multi\"=multi:\"a\",\"b\"\r\n"
                    "\"dw\"=dword:0000002A\r\n"
                    "\"qw\"=qword:FF\r\n"
                    "\"bin\"=hex:01, 02,\\\r\n"
                    "   FF\r\n"
                    "@=\"default\"\r\n");
    Registry r(Access::Read);
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("Software\\Lexaro\\Types", false));
    EXPECT_EQ(r.readString("plain"), "hello");
    EXPECT_EQ(r.readString("quotes"), "say \"hi\" C:\\dir");
    EXPECT_EQ(r.readString("lines"), "one\ntwo");
    EXPECT_TRUE(*r.readValue("expand") == RegValue::expandSz("%HOME%"));
    EXPECT_TRUE(*r.readValue("multi") == RegValue::multiSz({"a", "b"}));
    // 0x2A is 2 x 16 + 10 = 42. The qword below has two digits instead of sixteen and is still
    // read, as 255.
    EXPECT_EQ(r.readInteger("dw"), 42);
    EXPECT_TRUE(*r.readValue("qw") == RegValue::qword(255));
    // The backslash before the line end carries the data on to the next line; the blank after the
    // comma and the indentation there are ignored, which leaves 1, 2 and 255.
    EXPECT_EQ(r.readBinary("bin"), (std::vector<std::uint8_t>{1, 2, 0xff}));
    EXPECT_EQ(r.readString(""), "default");
}

TEST(RegistryStore, ACommentEndingLikeHexDataDoesNotSwallowTheNextKey) {
    test::ScopedRegistry hive;
    // The comment ends in a comma and a backslash, just like hex data that goes on. A reader that
    // joined lines before recognizing comments would draw [B] into the comment, and "v" would end
    // up under A.
    test::writeFile(hive.dir() / "user.reg", "[A]\n; \"x\"=hex:01,\\\n[B]\n\"v\"=\"1\"\n");
    Registry r(Access::Read);
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("B", false));
    EXPECT_EQ(r.readString("v"), "1");
    r.closeKey();
    ASSERT_TRUE(r.openKey("A", false));
    EXPECT_TRUE(r.valueNames().empty());
}

TEST(RegistryStore, AWriteStartsFromTheFileEvenWhenItLooksUnchanged) {
    test::ScopedRegistry hive;
    Registry r;
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("K", true));
    r.writeInteger("a", 1);
    r.writeInteger("b", 2);  // the hive is now cached in this process
    // Another writer changes the file in place: same inode, same size, and
    // its time stamp set back, so nothing in stat() tells.
    const fs::path file = hive.dir() / "user.reg";
    // Taken before the change, so that both time stamps can be put back afterwards.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string text = test::readFile(file);
    const auto pos = text.find("\"a\"=dword:00000001");
    ASSERT_NE(pos, std::string::npos);
    // The two texts are equally long, so 1 becomes 9 without a change in file size.
    text.replace(pos, std::string("\"a\"=dword:00000009").size(), "\"a\"=dword:00000009");
    {
        // "r+" overwrites in place. "w" would truncate the file first, and writing a new file over
        // it would change the inode.
        std::FILE* f = std::fopen(file.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // This write has to start from the file, where a is 9. Starting from the cached copy would put
    // a = 1 back while adding c.
    r.writeInteger("c", 3);
    ResetCache();
    EXPECT_EQ(r.readInteger("a"), 9) << "the other writer's change was undone";
    EXPECT_EQ(r.readInteger("c"), 3);
}

TEST(RegistryStore, ANewHiveFollowsTheUmask) {
    test::ScopedRegistry hive;
    // 077 removes the group and other bits, so a file created with 0666 or 0644 comes out as 0600.
    // The umask belongs to the whole process, so it is restored before the ASSERT below could
    // leave the test.
    const mode_t old = ::umask(077);
    {
        Registry r;
        r.setRoot(Root::CurrentUser);
        EXPECT_TRUE(r.openKey("K", true));
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((hive.dir() / "user.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistryStore, KeysIgnoreCaseAndKeepTheirOwnCase) {
    test::ScopedRegistry hive;
    Registry r;
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("Software\\MixedCase\\Leaf", true));
    r.writeString("Value", "v");
    r.closeKey();
    ASSERT_TRUE(r.openKey("SOFTWARE\\mixedcase\\LEAF", false));
    // The path is given in the case the key was created with, not in that of the call that opened
    // it.
    EXPECT_EQ(r.currentPath(), "Software\\MixedCase\\Leaf");
    EXPECT_EQ(r.readString("VALUE"), "v");
    r.writeString("vAlUe", "w");  // same value, not a second one
    // One name, still in its first spelling: the write to "vAlUe" replaced the data and left the
    // name alone.
    EXPECT_EQ(r.valueNames(), std::vector<std::string>{"Value"});
    r.closeKey();
    ASSERT_TRUE(r.openKey("software", false));
    EXPECT_EQ(r.subkeyNames(), std::vector<std::string>{"MixedCase"});
}

TEST(RegistryStore, OpenWithAndWithoutCreateAndAccessRights) {
    test::ScopedRegistry hive;
    Registry r;
    r.setRoot(Root::CurrentUser);
    EXPECT_FALSE(r.openKey("Software\\Missing", false));
    EXPECT_FALSE(r.keyExists("Software\\Missing"));
    EXPECT_FALSE(fs::exists(hive.dir() / "user.reg")) << "opening without create writes nothing";
    ASSERT_TRUE(r.openKey("Software\\Made", true));
    // Software\Made is open at this point. The leading backslash makes the path start at the root
    // instead of below the open key.
    EXPECT_TRUE(r.keyExists("\\Software\\Made"));

    Registry ro(Access::Read);
    ro.setRoot(Root::CurrentUser);
    EXPECT_FALSE(ro.openKey("Software\\NotThere", true)) << "read access cannot create";
    ASSERT_TRUE(ro.openKey("Software\\Made", false));
    try {
        ro.writeString("x", "y");
        FAIL() << "a read-only key accepted a write";
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.code(), kErrorAccessDenied);
        EXPECT_NE(std::string(e.what()).find("access refused"), std::string::npos) << e.what();
    }
    // Deleting through a read-only object answers false, whereas writing throws.
    EXPECT_FALSE(ro.deleteValue("x"));
    EXPECT_FALSE(ro.deleteKey("Software\\Made"));
}

TEST(RegistryStore, NamesAndPlacesTheFileCannotHoldAreRefused) {
    test::ScopedRegistry hive;
    Registry r;
    r.setRoot(Root::CurrentUser);
    // Bad characters in a key name are reported by the result; no exception is thrown, even though
    // create was asked for.
    EXPECT_FALSE(r.openKey("Software\\Bad\nName", true));
    EXPECT_FALSE(r.openKey("Software\\Tab\tName", true));
    // An empty path opens the root itself. It can hold no values, because in a hive a value line
    // has to stand below a key line.
    ASSERT_TRUE(r.openKey("", false));
    EXPECT_THROW(r.writeString("at the top", "x"), RegistryError);
    ResetCache();
    Registry check(Access::Read);
    check.setRoot(Root::CurrentUser);
    EXPECT_FALSE(check.keyExists("Software\\Bad\nName"));
}

TEST(RegistryStore, ReadsOfMissingAndMistypedValuesFail) {
    test::ScopedRegistry hive;
    Registry r;
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("K", true));
    r.writeString("s", "1");
    // readValue reports an absent value as an empty optional, while the typed readers throw, both
    // for an absent value and for one of another type. The string "1" is not converted to a
    // number.
    EXPECT_FALSE(r.readValue("none").has_value());
    EXPECT_THROW(r.readInteger("none"), RegistryError);
    EXPECT_THROW(r.readInteger("s"), RegistryError);
    EXPECT_THROW(r.readBinary("s"), RegistryError);
}

TEST(RegistryStore, DeleteValueKeyAndTree) {
    test::ScopedRegistry hive;
    Registry r;
    r.setRoot(Root::CurrentUser);
    // Parent has children a1, B, c (sorted without case: a1, B, c); B has
    // two children of its own.
    for (const char* k : {"T\\P\\a1", "T\\P\\B\\x", "T\\P\\B\\Y", "T\\P\\c"}) {
        // Creating a leaf also creates the keys above it: T, P and B are never opened with create
        // on their own.
        ASSERT_TRUE(r.openKey(k, true));
        r.writeInteger("n", 1);
        r.closeKey();
    }
    ASSERT_TRUE(r.openKey("T\\P", false));
    EXPECT_EQ(r.subkeyNames(), (std::vector<std::string>{"a1", "B", "c"}));
    r.writeInteger("keep", 1);
    // The other spelling finds the value; the second call has nothing left to delete and answers
    // false.
    EXPECT_TRUE(r.deleteValue("KEEP"));
    EXPECT_FALSE(r.deleteValue("keep"));
    r.closeKey();

    EXPECT_FALSE(r.deleteKey("T\\P")) << "a key with subkeys is not deleted alone";
    EXPECT_TRUE(r.deleteKey("T\\P\\a1"));
    EXPECT_FALSE(r.keyExists("T\\P\\a1"));

    std::vector<std::string> order;
    // The path is given in lower case, but the order lists the keys in their own case. a1 is
    // already gone, so P's children are B and c: c goes first, then B's children Y and x, then B,
    // and P itself last.
    ASSERT_TRUE(r.deleteTree("t\\p", &order));
    // Depth first, last index first.
    EXPECT_EQ(order,
              (std::vector<std::string>{"T\\P\\c", "T\\P\\B\\Y", "T\\P\\B\\x", "T\\P\\B", "T\\P"}));
    EXPECT_FALSE(r.keyExists("T\\P"));
    EXPECT_TRUE(r.keyExists("T"));
    EXPECT_FALSE(r.deleteTree("T\\P"));
}

TEST(RegistryStore, ClassesRootIsTheMachineClassesKey) {
    test::ScopedRegistry hive;
    Registry cr;
    cr.setRoot(Root::ClassesRoot);
    // The classes root has no hive of its own: its keys lie below Software\Classes of the machine
    // hive. What is written through one root is therefore read through the other, and the user
    // hive stays without it.
    ASSERT_TRUE(cr.openKey("CLSID\\{1234}", true));
    cr.writeString("", "Thing");
    Registry lm(Access::Read);
    lm.setRoot(Root::LocalMachine);
    ASSERT_TRUE(lm.openKey("Software\\Classes\\CLSID\\{1234}", false));
    EXPECT_EQ(lm.readString(""), "Thing");
    Registry cu(Access::Read);
    cu.setRoot(Root::CurrentUser);
    EXPECT_FALSE(cu.keyExists("Software\\Classes\\CLSID"));
}

TEST(RegistryStore, TwoProcessesWritingAtOnceLoseNothing) {
    test::ScopedRegistry hive;
    const int count = 1000;
    // Both children write to the same key under different prefixes. A writer that started from an
    // outdated copy of the hive would drop names of the other, which the count and the loop below
    // would show.
    test::ChildProcess a(
        {peer(), "write-many", "HKCU", "Software\\Race", "a", std::to_string(count)});
    test::ChildProcess b(
        {peer(), "write-many", "HKCU", "Software\\Race", "b", std::to_string(count)});
    // Waits at most 6000 x 20 ms, about two minutes, so a deadlock between the writers ends in a
    // failure and not in a hang.
    for (int i = 0; i < 6000 && (a.running() || b.running()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(a.running());
    ASSERT_FALSE(b.running());
    ResetCache();
    Registry r(Access::Read);
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("Software\\Race", false));
    const auto names = r.valueNames();
    std::set<std::string> seen(names.begin(), names.end());
    // 1000 names from each writer; the set would hide duplicates, so 2000 means 2000 different
    // names.
    EXPECT_EQ(seen.size(), 2u * count);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(seen.count("a" + std::to_string(i))) << "a" << i;
        EXPECT_TRUE(seen.count("b" + std::to_string(i))) << "b" << i;
    }
}

TEST(RegistryStore, ADamagedHiveIsReportedAndNeverOverwritten) {
    struct Row {
        const char* what;
        std::string text;
        const char* line;
    } rows[] = {
        {"cut mid-line", "; hive\n[Software\\A]\n\"v\"=dword:0000000", "line 3"},
        {"cut inside a string", "[Software\\A]\n\"v\"=\"abc\n", "line 2"},
        {"value before any key", "\"v\"=\"x\"\n", "line 1"},
        {"bad type", "[Software\\A]\n\"v\"=float:1.0\n", "line 2"},
        {"bad hex", "[Software\\A]\n\"v\"=hex:0g\n", "line 2"},
        {"dword too long", "[Software\\A]\n\"v\"=dword:123456789\n", "line 2"},
        {"unclosed key", "[Software\\A\n", "line 1"},
        {"key line without a name", "[]\n\"r\"=\"root value\"\n[Software\\A]\n", "line 1"},
        {"key line of backslashes only", "[\\]\n", "line 1"},
    };
    for (const auto& row : rows) {
        test::ScopedRegistry hive;
        const fs::path file = hive.dir() / "user.reg";
        test::writeFile(file, row.text);
        Registry r;
        r.setRoot(Root::CurrentUser);
        try {
            // Asked to create, so the store has a reason to write. It has to stop at the parse
            // error before that.
            r.openKey("Software\\A", true);
            FAIL() << row.what << ": no error";
        } catch (const RegistryError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(file.string()), std::string::npos) << row.what << ": " << msg;
            EXPECT_NE(msg.find(row.line), std::string::npos) << row.what << ": " << msg;
        }
        // The text is compared byte for byte: what can still be rescued by hand from a damaged
        // hive must survive the failed open.
        EXPECT_EQ(test::readFile(file), row.text) << row.what << ": the damaged file was changed";
    }
}

TEST(RegistryStore, AHiveThatCannotBeWrittenIsAccessRefused) {
    test::ScopedRegistry hive;
    {
        Registry r;
        r.setRoot(Root::LocalMachine);
        ASSERT_TRUE(r.openKey("SOFTWARE\\Velmora\\Lexaro", true));
        r.writeInteger("Language", 0);
    }
    const std::string before = test::readFile(hive.dir() / "machine.reg");
    // Others may enter and list the folder but create nothing in it.
    fs::permissions(hive.dir(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    // A plain user on an installed system: may read the machine hive, not write it.
    pid_t pid = fork();
    // The child answers through its exit code, with a different number for each step that went
    // wrong. A googletest failure recorded in the child would not reach the parent, and _exit
    // keeps the child from running the parent's exit handlers.
    if (pid == 0) {
        // Real, effective and saved ids all change, since root would pass the permission checks
        // this test is about.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        // fork copied the parent's cached hive. Without this the reads below could be answered
        // from memory and prove nothing about the file's permissions.
        ResetCache();
        Registry full;
        full.setRoot(Root::LocalMachine);
        if (full.openKey("SOFTWARE\\Velmora\\Lexaro", false))
            _exit(11);  // full access refused
        Registry r(Access::Read);
        r.setRoot(Root::LocalMachine);
        if (!r.openKey("SOFTWARE\\Velmora\\Lexaro", false))
            _exit(12);  // read access granted
        if (r.readInteger("Language") != 0)
            _exit(13);
        // Even a key object that believes it may write gets "access refused".
        Registry w(Access::All);
        w.setRoot(Root::LocalMachine);
        // The refusal has to come as false from openKey: 14 means that the key was created, 15
        // that something was thrown.
        try {
            if (w.openKey("SOFTWARE\\New", true))
                _exit(14);
        } catch (...) {
            _exit(15);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::readFile(hive.dir() / "machine.reg"), before);
}

// ---------------------------------------------------------------------------
// Who can hold a writer up

// Opens every file of a folder it can (read-only: all a reader may do) and
// flocks it, then keeps them until killed.
const char* const kHoldEveryFile = R"(
import fcntl, os, sys, time
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    try:
        fd = os.open(os.path.join(folder, name), os.O_RDONLY)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        print("held", name, flush=True)
    except OSError as e:
        print("refused", name, e.strerror, flush=True)
print("ready", flush=True)
time.sleep(3600)
)";

// One case of a foreign process that locks whatever it can open in the hive folder while this
// process writes. The outcome depends on whether the holder could open the lock file, not on its
// holding the hive file, which every account may read here.
struct LockHolderRow {
    const char* name;
    bool otherAccount;      // a local account that may read the machine hive, not write it
    bool lockLeftReadable;  // the lock file made readable by all before a write of ours
    bool written;           // else the write fails, naming the hive
};

void PrintTo(const LockHolderRow& row, std::ostream* out) {
    *out << row.name;
}

class RegistryLockHolder : public testing::TestWithParam<LockHolderRow> {};

TEST_P(RegistryLockHolder, HoldsUpAWriterOnlyIfItMayWriteTheHive) {
    const LockHolderRow& row = GetParam();
    if (row.otherAccount && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a second local account (useradd)";
    // Declared before the holder and so destroyed after it: the account exists for as long as a
    // process may run under it.
    std::optional<test::ThrowawayUser> other;
    if (row.otherAccount)
        other.emplace();
    test::ScopedRegistry hive;
    {
        Registry r;
        r.setRoot(Root::LocalMachine);
        ASSERT_TRUE(r.openKey("SOFTWARE\\Velmora\\Lexaro", true));
        r.writeInteger("Language", 0);
        if (row.lockLeftReadable) {
            // As an older store left it: the next write puts a private lock in its place.
            fs::permissions(hive.dir() / "machine.reg.write-lock", fs::perms(0644));
            // Two writes, because the first replaces the readable lock file and the second brings
            // the value back to 0, which the last check expects when the later write is refused.
            r.writeInteger("Language", 2);
            r.writeInteger("Language", 0);
        }
    }
    // As installed: everybody may read the machine hive.
    fs::permissions(hive.dir(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    // Makes sure that the holder can open and lock the hive itself. Otherwise the rows for the
    // other account would pass without testing a held hive.
    ASSERT_EQ(fs::status(hive.dir() / "machine.reg").permissions() & fs::perms::others_read,
              fs::perms::others_read);
    std::vector<std::string> holdArgs = {"/usr/bin/python3", "-c", kHoldEveryFile,
                                         hive.dir().string()};
    test::ChildProcess holder(other ? other->command(holdArgs) : holdArgs);
    // Waits up to 3000 x 10 ms, 30 seconds, for the script to have tried each file. Writing before
    // "ready" could succeed merely because the locks were not yet taken. A script that dies early
    // ends the wait with its log.
    for (int i = 0; i < 3000 && holder.log().find("ready\n") == std::string::npos; ++i) {
        ASSERT_TRUE(holder.running()) << holder.log();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(holder.log().find("ready\n"), std::string::npos) << holder.log();

    ResetCache();
    Registry w;
    w.setRoot(Root::LocalMachine);
    // Opening an existing key has to work in each row, even while the lock is held; the write
    // below is what competes for the lock.
    ASSERT_TRUE(w.openKey("SOFTWARE\\Velmora\\Lexaro", false));
    try {
        w.writeInteger("Language", 1);
        EXPECT_TRUE(row.written) << "written while another writer held the lock; holder:\n"
                                 << holder.log();
    } catch (const RegistryError& e) {
        EXPECT_FALSE(row.written) << e.what() << "\nholder:\n" << holder.log();
        // A held lock has its own code, apart from kErrorAccessDenied, so a caller can tell "busy"
        // from "not allowed".
        EXPECT_EQ(e.code(), kErrorSharingViolation) << e.what();
        const std::string message = e.what();
        EXPECT_NE(message.find((hive.dir() / "machine.reg").string()), std::string::npos)
            << message;
        EXPECT_NE(message.find("locked by another writer"), std::string::npos) << message;
    }
    holder.stop();
    ResetCache();
    Registry check(Access::Read);
    check.setRoot(Root::LocalMachine);
    ASSERT_TRUE(check.openKey("SOFTWARE\\Velmora\\Lexaro", false));
    // The file itself decides: 1 if the write was reported done, still 0 if it was refused.
    EXPECT_EQ(check.readInteger("Language"), row.written ? 1 : 0);
}

// The three flags are otherAccount, lockLeftReadable and written. A process of the same account
// can open the lock file, so the write fails; the other account cannot, so the write goes through,
// also after the lock file had once been readable. The names become test names and may therefore
// contain no blanks.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegistryLockHolder,
    testing::Values(LockHolderRow{"AnotherWriterOfThisAccount", false, false, false},
                    LockHolderRow{"AnAccountThatMayOnlyRead", true, false, true},
                    LockHolderRow{"AnAccountThatMayOnlyReadAfterTheLock"
                                  "WasLeftReadable",
                                  true, true, true}),
    [](const testing::TestParamInfo<LockHolderRow>& info) { return std::string(info.param.name); });

TEST(RegistryStore, WriteFailureIsAccessRefusedWithTheValueName) {
    test::TempDir dir;
    test::writeFile(dir / "not-a-folder", "x");
    // The hive folder is a plain file: nothing can be created there, not even by root.
    Registry r;
    r.setRoot(Root::CurrentUser);
    {
        // The key is opened while a usable folder is set. When this block ends the object keeps
        // its open key, so the write below reaches the unusable folder without another openKey
        // call in between.
        test::ScopedRegistry good;
        ASSERT_TRUE(r.openKey("Software\\X", true));
    }
    test::ScopedEnv env("LEXARO_REGISTRY_DIR", (dir / "not-a-folder").string());
    ResetCache();
    try {
        r.writeBinary("Toolbars", {1, 2, 3});
        FAIL() << "the write was reported done";
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.code(), kErrorAccessDenied);
        EXPECT_STREQ(e.what(), "Failed to set data for 'Toolbars': access refused");
    }
    Registry again;
    again.setRoot(Root::CurrentUser);
    // Creating a key in the same folder reports the failure as false, where the write threw.
    EXPECT_FALSE(again.openKey("Software\\Y", true));
}

// A writer killed at any moment leaves either the old or the new hive: always
// parseable, and holding every value it reported written.
TEST(RegistryStore, KilledWritersNeverDamageTheHive) {
    test::ScopedRegistry hive;
    // A fixed seed gives the same series of delays in every run; what still varies is how far the
    // child gets in that time.
    std::mt19937 rng(12345);
    const int rounds = 200;
    std::set<std::string> reported;
    for (int round = 0; round < rounds; ++round) {
        // Names differ from round to round, r7_0 to r7_39 in round 7. A value reported in an early
        // round can thus be looked for in every later one.
        const std::string prefix = "r" + std::to_string(round) + "_";
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            // The peer's standard output becomes the pipe. The line with 127 is reached only if
            // execl fails, since on success it does not return.
            dup2(out[1], 1);
            close(out[0]);
            execl(peer().c_str(), peer().c_str(), "write-many", "HKCU", "Software\\Kill",
                  prefix.c_str(), "40", static_cast<char*>(nullptr));
            _exit(127);
        }
        // While the parent held this end open, the read loop below would never see the end of the
        // data, even with the child dead.
        close(out[1]);
        // A delay of 0 to 30 ms lets the kill land at different moments, from the start of the
        // program to any point of its writing.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::string text;
        char buf[4096];
        ssize_t n;
        // Reading only after the child is gone is fine here: at most 40 names of up to 7
        // characters and a line end, 320 bytes, so the pipe cannot fill up and block the child.
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        close(out[0]);
        // If the last line has no line end, getline returns it with eof set, and the loop leaves
        // it out. A name cut in half by the kill is therefore not demanded later.
        std::istringstream lines(text);
        std::string name;
        // Only whole lines count: a name is reported after its write returned.
        while (std::getline(lines, name))
            if (!lines.eof())
                reported.insert(name);

        ResetCache();
        Registry r(Access::Read);
        r.setRoot(Root::CurrentUser);
        std::vector<std::string> names;
        // The key may be absent when a child was killed before creating it, so a false openKey is
        // accepted and leaves names empty. A hive that does not parse would throw and fail the
        // round.
        ASSERT_NO_THROW({
            if (r.openKey("Software\\Kill", false))
                names = r.valueNames();
        }) << "round "
           << round;
        std::set<std::string> present(names.begin(), names.end());
        // reported keeps growing over the rounds, so this also finds values that a later writer
        // dropped.
        for (const auto& want : reported)
            ASSERT_TRUE(present.count(want)) << "round " << round << " lost " << want;
    }
    RecordProperty("rounds", rounds);
    RecordProperty("values_reported", static_cast<int>(reported.size()));
    std::printf("kill test: %d rounds, %zu values reported written, none lost\n", rounds,
                reported.size());
}

// ---------------------------------------------------------------------------
// One codec: a hive and an import file read the same lines the same way.

namespace {

// A row has either an expected value or an error text: an empty optional means that both readers
// have to refuse the body.
struct CodecRow {
    const char* what;
    std::string body;  // after the key line; "{KEY}" rows give their own key line
    std::optional<RegValue> expected;
    std::string error;  // when refused: "line N: what"
};

std::vector<CodecRow> codecRows() {
    return {
        {"blanks around =", "\"v\" = \"x\"\n", RegValue::sz("x"), ""},
        {"blanks after multi:", "\"v\"=multi: \"a\" , \"b\"\n", RegValue::multiSz({"a", "b"}), ""},
        {"blanks after expand:", "\"v\"= expand: \"%A%\"\n", RegValue::expandSz("%A%"), ""},
        {"blanks after dword:", "\"v\"=dword: 2A\n", RegValue::dword(42), ""},
        {"leading and trailing blanks", "  \"v\"=\"x\"  \t\n", RegValue::sz("x"), ""},
        {"CRLF", "\"v\"=qword:ff\r\n", RegValue::qword(255), ""},
        {"hex continued", "\"v\"=hex:01,\\\n  02,\\\r\n03\n", RegValue::binary({1, 2, 3}), ""},
        {"hex continued at once", "\"v\"=hex:\\\n 0a\n", RegValue::binary({10}), ""},
        {"empty multi", "\"v\"=multi:\n", RegValue::multiSz({}), ""},
        {"empty binary", "\"v\"=hex:\n", RegValue::binary({}), ""},
        {"escapes", "\"v\"=\"a\\\\b\\\"c\\x01\\n\"\n", RegValue::sz(std::string("a\\b\"c\x01\n")),
         ""},
        {"key line with blanks", "{KEY}  \n\"v\"=\"k\"\n", RegValue::sz("k"), ""},
        {"unknown type", "\"v\"=text\n", std::nullopt, "line 2: unknown value type"},
        {"text after the value", "\"v\"=\"x\" y\n", std::nullopt,
         "line 2: unexpected text after the value"},
        {"trailing comma in hex", "\"v\"=hex:01,\n", std::nullopt, "line 2: bad byte in hex data"},
        {"empty name", "\"\"=\"x\"\n", std::nullopt, "line 2: empty value name"},
        {"dword too long", "\"v\"=dword:123456789\n", std::nullopt,
         "line 2: bad hexadecimal number"},
        {"unterminated string", "\"v\"=\"abc\n", std::nullopt, "line 2: unterminated string"},
        {"bad escape", "\"v\"=\"\\q\"\n", std::nullopt, "line 2: unknown escape \\q"},
        {"cut short", "\"v\"=dword:0000000", std::nullopt, "line 2: line cut short"},
        {"continued past the end", "\"v\"=hex:01,\\", std::nullopt, "line 2: continuation at"},
        {"value name too long", "\"" + std::string(16384, 'n') + "\"=\"x\"\n", std::nullopt,
         "line 2: the value name"},
    };
}

// Puts the key line in front of the body, or in place of a {KEY} mark of 5 characters. With key K,
// "{KEY}  \n" becomes "[K]  \n", which lets a row put blanks after the bracket.
std::string withKey(const CodecRow& row, const std::string& key) {
    std::string body = row.body;
    const auto at = body.find("{KEY}");
    if (at != std::string::npos)
        return body.replace(at, 5, "[" + key + "]");
    return "[" + key + "]\n" + body;
}

// The value "v" as a hive read by the store gives it, or the error.
std::variant<RegValue, std::string> throughHive(const std::string& text) {
    // Each call gets a fresh folder, so no row can see another's hive. "no key" and "no value"
    // come back as strings as well; they match no expected error and so fail the row with a
    // readable text.
    test::ScopedRegistry hive;
    test::writeFile(hive.dir() / "user.reg", text);
    try {
        Registry r(Access::Read);
        r.setRoot(Root::CurrentUser);
        if (!r.openKey("K", false))
            return std::string("no key");
        auto v = r.readValue("v");
        if (!v)
            return std::string("no value");
        return *v;
    } catch (const RegistryError& e) {
        return std::string(e.what());
    }
}

std::variant<RegValue, std::string> throughImport(const std::string& text) {
    try {
        // The text is parsed from memory; the file name is passed along for the messages. Key and
        // root are checked too, so a value read into the wrong place does not count as read.
        auto keys = format::ParseExport(text, "import.txt");
        if (keys.size() != 1 || keys[0].key.root != Root::CurrentUser || keys[0].key.path != "K")
            return std::string("wrong key");
        for (const auto& [name, v] : keys[0].values)
            if (name == "v")
                return v;
        return std::string("no value");
    } catch (const RegistryError& e) {
        return std::string(e.what());
    }
}

}  // namespace

TEST(RegistryCodec, AHiveAndAnImportFileReadEveryLineAlike) {
    for (const auto& row : codecRows()) {
        SCOPED_TRACE(row.what);
        // The hive is given the bare path, its root being settled by the file it is in, while an
        // import file has to spell out the root in the key line.
        const auto hive = throughHive(withKey(row, "K"));
        const auto import = throughImport(withKey(row, "HKEY_CURRENT_USER\\K"));
        if (row.expected) {
            // std::get on the right is evaluated only when the assertion fails, which is just when
            // the variant holds the string.
            ASSERT_TRUE(std::holds_alternative<RegValue>(hive)) << std::get<std::string>(hive);
            ASSERT_TRUE(std::holds_alternative<RegValue>(import)) << std::get<std::string>(import);
            EXPECT_TRUE(std::get<RegValue>(hive) == *row.expected);
            EXPECT_TRUE(std::get<RegValue>(import) == *row.expected);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(hive)) << "the hive took it";
        ASSERT_TRUE(std::holds_alternative<std::string>(import)) << "the import took it";
        EXPECT_NE(std::get<std::string>(hive).find("user.reg " + row.error), std::string::npos)
            << std::get<std::string>(hive);
        EXPECT_NE(std::get<std::string>(import).find("import.txt " + row.error), std::string::npos)
            << std::get<std::string>(import);
    }
}

TEST(RegistryCodec, EveryValueWrittenComesBackThroughBothReaders) {
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        const std::string line = format::ValueLine(s.name, s.value) + "\n";
        test::ScopedRegistry hive;
        test::writeFile(hive.dir() / "user.reg", "[K]\n" + line);
        Registry r(Access::Read);
        r.setRoot(Root::CurrentUser);
        ASSERT_TRUE(r.openKey("K", false));
        const auto fromHive = r.readValue(s.name);
        ASSERT_TRUE(fromHive.has_value());
        EXPECT_TRUE(*fromHive == s.value) << format::ValueLine(s.name, *fromHive);

        // Uses the short root name, where the codec rows use HKEY_CURRENT_USER, so the import
        // reader is shown to take both.
        const auto keys = format::ParseExport("[HKCU\\K]\n" + line, "import.txt");
        ASSERT_EQ(keys.size(), 1u);
        ASSERT_EQ(keys[0].values.size(), 1u);
        EXPECT_EQ(keys[0].values[0].first, s.name);
        EXPECT_TRUE(keys[0].values[0].second == s.value)
            << format::ValueLine(s.name, keys[0].values[0].second);
    }
}

// ---------------------------------------------------------------------------
// The platform's limits on names

TEST(RegistryLimits, NamesBeyondThePlatformsLimitsAreRefused) {
    const std::string e = "\xC3\xA9";  // one character, two bytes
    auto repeat = [](const std::string& s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    // levels(3) gives "k0\k1\k2": n nested keys with names short enough that only the depth can be
    // refused.
    auto levels = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += (i ? "\\k" : "k") + std::to_string(i % 10);
        return out;
    };
    // Lengths count characters, not bytes: 255 times é is 510 bytes and is accepted. Keys of the
    // classes root lie below Software\Classes, which takes two levels, so 510 + 2 = 512 just fits
    // and 511 + 2 = 513 does not.
    struct Row {
        const char* what;
        Root root;
        std::string key;
        bool created;
    } rows[] = {
        {"255 characters", Root::CurrentUser, "S\\" + std::string(255, 'a'), true},
        {"256 characters", Root::CurrentUser, "S\\" + std::string(256, 'a'), false},
        {"255 two-byte characters", Root::CurrentUser, "S\\" + repeat(e, 255), true},
        {"256 two-byte characters", Root::CurrentUser, "S\\" + repeat(e, 256), false},
        {"512 levels", Root::CurrentUser, levels(512), true},
        {"513 levels", Root::CurrentUser, levels(513), false},
        {"510 levels below the classes root", Root::ClassesRoot, levels(510), true},
        {"511 levels below the classes root", Root::ClassesRoot, levels(511), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::ScopedRegistry hive;
        Registry r;
        r.setRoot(row.root);
        EXPECT_EQ(r.openKey(row.key, true), row.created);
        // A refused key must not leave even an empty hive behind. Both files are looked for, as
        // the rows for the classes root go to the machine hive.
        EXPECT_EQ(fs::exists(hive.dir() / "user.reg") || fs::exists(hive.dir() / "machine.reg"),
                  row.created);
        // For a refused path this function has to give a reason, where openKey says just false.
        if (!row.created)
            EXPECT_NE(KeyPathProblem(row.root, row.key), "");
    }

    test::ScopedRegistry hive;
    Registry r;
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("S", true));
    r.writeString(std::string(16383, 'v'), "longest");
    // Read with capitals, so ignoring case has to work at the full length as well.
    EXPECT_EQ(r.readString(std::string(16383, 'V')), "longest");
    try {
        r.writeString(std::string(16384, 'v'), "too long");
        FAIL() << "a value name of 16,384 characters was written";
    } catch (const RegistryError& error) {
        EXPECT_EQ(error.code(), kErrorInvalidParameter);
        EXPECT_NE(std::string(error.what()).find("longer than 16,383 characters"),
                  std::string::npos)
            << error.what();
    }
    // Only the longest allowed name is there; the refused one left nothing.
    EXPECT_EQ(r.valueNames().size(), 1u);
}

// A hive that parses must never bring a reader down, however deep its keys.
TEST(RegistryLimits, DeepKeysAreRefusedOrHandledWithoutRecursion) {
    // Builds one key line of 150,000 nested names. Code that called itself once per level could
    // run out of stack on it, so the store has to refuse the line with an ordinary error.
    std::string deep = "[";
    for (int i = 0; i < 150000; ++i) deep += i ? "\\a" : "a";
    deep += "]\n";
    std::string tooLong = "; by hand\n[S\\" + std::string(300, 'x') + "]\n";
    for (const auto& [what, text, line] : {std::tuple{"150,000 levels", deep, "line 1"},
                                           {"a 300-character name", tooLong, "line 2"}}) {
        SCOPED_TRACE(what);
        test::ScopedRegistry hive;
        test::writeFile(hive.dir() / "user.reg", text);
        Registry r;
        r.setRoot(Root::CurrentUser);
        try {
            // Asks for a harmless short key without create: the error has to come from reading the
            // hive, not from the path requested.
            r.openKey("a", false);
            FAIL() << "the hive was read";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("user.reg ") + line),
                      std::string::npos)
                << e.what();
        }
    }

    // At the limit: 512 levels of 255-character names. The hive holds the
    // key once, not a line per level, and reading, writing and deleting the
    // whole tree work.
    test::ScopedRegistry hive;
    std::string path;
    // Each name is 254 times k and one letter, 255 characters. With 511 separators the path is 512
    // x 255 + 511 = 131,071 characters long.
    for (int i = 0; i < 512; ++i)
        path += (i ? "\\" : "") + std::string(254, 'k') + char('a' + i % 26);
    {
        Registry r;
        r.setRoot(Root::CurrentUser);
        ASSERT_TRUE(r.openKey(path, true));
        r.writeInteger("leaf", 1);
    }
    // Room for the path once, plus a little. A key line for each level would add up to more than
    // 33 million characters.
    EXPECT_LT(fs::file_size(hive.dir() / "user.reg"), 200000u);
    ResetCache();
    Registry r;
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey(path, false));
    EXPECT_EQ(r.readInteger("leaf"), 1);
    r.closeKey();
    std::vector<std::string> order;
    // The first 255 characters are the name of the topmost key, so the whole chain goes: 512 keys,
    // the deepest reported first.
    ASSERT_TRUE(r.deleteTree(path.substr(0, 255), &order));
    EXPECT_EQ(order.size(), 512u);
    EXPECT_EQ(order.front(), path);
    EXPECT_FALSE(r.keyExists(path.substr(0, 255)));
}

// ---------------------------------------------------------------------------
// Writes cannot be redirected by links planted in the hive folder

TEST(RegistryFiles, PlantedLinksNeverRedirectAWrite) {
    enum class Outcome { Written, Refused };
    // One arrangement of links: plant sets it up before the write, outcome says whether the write
    // may succeed, and check looks at the files afterwards. Both functions get the hive folder and
    // a folder beside it that stands for the world outside.
    struct Row {
        const char* what;
        std::function<void(const fs::path& dir, const fs::path& outside)> plant;
        Outcome outcome;
        std::function<void(const fs::path& dir, const fs::path& outside)> check;
        bool needsRoot = false;
    };
    auto victimUnchanged = [](const fs::path&, const fs::path& outside) {
        EXPECT_EQ(test::readFile(outside / "victim"), "victim");
    };
    const Row rows[] = {
        {"a link at the temporary file's old name",
         [](const fs::path& dir, const fs::path& outside) {
             fs::create_symlink(outside / "victim",
                                dir / ("user.reg.tmp." + std::to_string(::getpid())));
         },
         Outcome::Written, victimUnchanged},
        {"a dangling link as the lock file",
         [](const fs::path& dir, const fs::path& outside) {
             // Opening the lock file for creation through this link would create "created" in the
             // other folder. The write has to be refused, and that file must not appear.
             fs::create_symlink(outside / "created", dir / "user.reg.write-lock");
         },
         Outcome::Refused,
         [](const fs::path&, const fs::path& outside) {
             EXPECT_FALSE(fs::exists(outside / "created"));
         }},
        {"the hive a link to our own file",
         [](const fs::path& dir, const fs::path& outside) {
             test::writeFile(outside / "real.reg", "[K]\n\"old\"=\"1\"\n");
             fs::create_symlink(outside / "real.reg", dir / "user.reg");
         },
         Outcome::Written,
         [](const fs::path& dir, const fs::path& outside) {
             // A hive that is the user's own link is followed. Had the new hive been put in the
             // link's place, this would be a regular file and real.reg would lack the new value.
             EXPECT_TRUE(fs::is_symlink(dir / "user.reg"));
             const std::string text = test::readFile(outside / "real.reg");
             EXPECT_NE(text.find("\"old\"=\"1\""), std::string::npos) << text;
             EXPECT_NE(text.find("\"v\"=\"new\""), std::string::npos) << text;
         }},
        {"the hive a dangling link",
         [](const fs::path& dir, const fs::path&) {
             // A relative target counts from the folder the link is in, so this names new.reg in
             // the outside folder, which does not exist until the write.
             fs::create_symlink("../outside/new.reg", dir / "user.reg");
         },
         Outcome::Written,
         [](const fs::path& dir, const fs::path& outside) {
             EXPECT_TRUE(fs::is_symlink(dir / "user.reg"));
             EXPECT_NE(test::readFile(outside / "new.reg").find("\"v\"=\"new\""),
                       std::string::npos);
         }},
        {"the hive a link of another user",
         [](const fs::path& dir, const fs::path& outside) {
             fs::create_symlink(outside / "victim", dir / "user.reg");
             // lchown changes the owner of the link itself; chown would follow it and change the
             // victim file.
             ASSERT_EQ(::lchown((dir / "user.reg").c_str(), 65534, 65534), 0);
         },
         Outcome::Refused, victimUnchanged, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", row.what);
            continue;
        }
        test::TempDir top;
        const fs::path dir = top / "hives", outside = top / "outside";
        fs::create_directories(dir);
        fs::create_directories(outside);
        test::writeFile(outside / "victim", "victim");
        // Points the store at this row's folder. The cache has to go as well, since the row before
        // used the same hive name with other contents.
        test::ScopedEnv env("LEXARO_REGISTRY_DIR", dir.string());
        ResetCache();
        row.plant(dir, outside);
        // Stays false both when openKey answers false and when a call throws, so either way of
        // refusing counts.
        bool written = false;
        std::string error;
        try {
            Registry r;
            r.setRoot(Root::CurrentUser);
            if (r.openKey("K", true)) {
                r.writeString("v", "new");
                written = true;
            }
        } catch (const RegistryError& e) {
            error = e.what();
        }
        EXPECT_EQ(written, row.outcome == Outcome::Written) << error;
        row.check(dir, outside);
        // Checked for refused writes too. The link planted in the first row has ".tmp." in its
        // name, not ".tmp-", and so is not taken for a leftover.
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos)
                << "left behind: " << e.path();
        // A write reported done has to be readable through the store as well, which means
        // following the link where the hive is one.
        if (written) {
            ResetCache();
            Registry check(Access::Read);
            check.setRoot(Root::CurrentUser);
            ASSERT_TRUE(check.openKey("K", false));
            EXPECT_EQ(check.readString("v"), "new");
        }
    }
}

// ---------------------------------------------------------------------------
// The user hive lies in the user's own home, never in a shared folder

namespace {

// One environment and user, and the hive path they should lead to. An expected text starting with
// "error: " stands for a refusal.
struct HomeRow {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;  // nullptr value: unset
    bool userWithoutEntry;  // run as a user the password database does not know
    std::string expected;   // "{PW}" stands for the home in the password database
};

void PrintTo(const HomeRow& row, std::ostream* out) {
    *out << row.name;
}

class RegistryHome : public testing::TestWithParam<HomeRow> {};

// The user hive's path as a child process with the row's environment and
// user sees it, or "error: " and the message.
std::string hivePathInChild(const HomeRow& row) {
    // Runs in a child so that the changed environment and user id end with it and do not reach
    // later tests. The child sends back its path or message through the pipe; exit codes 3 and 4
    // mean that changing the user or writing the answer failed. Such a failure returns a text that
    // equals no expected path.
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        for (const auto& [name, value] : row.env) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        if (row.userWithoutEntry && ::setresuid(4242424, 4242424, 4242424) != 0)
            _exit(3);
        try {
            out = UserHivePath().string();
            // A write must not land anywhere when there is no home.
            Registry r;
            r.setRoot(Root::CurrentUser);
            // Makes the store look for the hive, not just name it. If this throws, the message
            // replaces the path already in out.
            r.keyExists("Software");
        } catch (const std::exception& e) {
            out = std::string("error: ") + e.what();
        }
        if (::write(fds[1], out.data(), out.size()) < 0)
            _exit(4);
        _exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed with " + std::to_string(status);
    return got;
}

std::string passwordHome() {
    // Asks the password database and not HOME, which is what the rows vary. Empty when there is no
    // entry or no home in it.
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// An absolute HOME is used as it is; an unset, empty or relative one gives way to the home in the
// password database. XDG_CONFIG_HOME stands in place of the home's .config, so that path has no
// .config in it. Each row unsets LEXARO_REGISTRY_DIR, which would otherwise choose the folder.
const HomeRow kHomeRows[] = {
    {"HomeUnset",
     {{"HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}, {"LEXARO_REGISTRY_DIR", nullptr}},
     false,
     "{PW}/.config/lexaro/user.reg"},
    {"HomeEmpty",
     {{"HOME", ""}, {"XDG_CONFIG_HOME", nullptr}, {"LEXARO_REGISTRY_DIR", nullptr}},
     false,
     "{PW}/.config/lexaro/user.reg"},
    {"HomeRelative",
     {{"HOME", "tmp"}, {"XDG_CONFIG_HOME", nullptr}, {"LEXARO_REGISTRY_DIR", nullptr}},
     false,
     "{PW}/.config/lexaro/user.reg"},
    {"HomeSet",
     {{"HOME", "/home/elsewhere"}, {"XDG_CONFIG_HOME", nullptr}, {"LEXARO_REGISTRY_DIR", nullptr}},
     false,
     "/home/elsewhere/.config/lexaro/user.reg"},
    {"ConfigHomeSet",
     {{"HOME", nullptr}, {"XDG_CONFIG_HOME", "/srv/conf"}, {"LEXARO_REGISTRY_DIR", nullptr}},
     false,
     "/srv/conf/lexaro/user.reg"},
    {"NoHomeAnywhere",
     {{"HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}, {"LEXARO_REGISTRY_DIR", nullptr}},
     true,
     "error: No home folder"},
};

}  // namespace

TEST_P(RegistryHome, TheUserHiveFollowsTheUsersHome) {
    const HomeRow& row = GetParam();
    if (row.userWithoutEntry) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to become a user without a password entry";
        // Ensures that the chosen id really is unknown, or the row would test an ordinary user.
        ASSERT_EQ(::getpwuid(4242424), nullptr);
    }
    const std::string home = passwordHome();
    ASSERT_FALSE(home.empty());
    // A home of "/" is replaced by nothing, since "/" followed by "/.config" would give a double
    // slash that the store's path does not have.
    std::string expected = row.expected;
    if (auto at = expected.find("{PW}"); at != std::string::npos)
        expected.replace(at, 4, home == "/" ? "" : home);
    const std::string got = hivePathInChild(row);
    // For an error only the beginning has to match; a path has to match whole.
    if (expected.rfind("error: ", 0) == 0)
        EXPECT_EQ(got.rfind(expected, 0), 0u) << got;
    else
        EXPECT_EQ(got, expected);
    // Holds for the error row too: neither a path nor a message may point to the shared temporary
    // folder.
    EXPECT_EQ(got.find("/tmp/"), std::string::npos) << got;
}

INSTANTIATE_TEST_SUITE_P(Rows, RegistryHome, testing::ValuesIn(kHomeRows),
                         [](const testing::TestParamInfo<HomeRow>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Change counter and imports

// Every write of another process is seen by the next read here, however
// alike the files look (same size, written within one clock tick).
TEST(RegistryStore, AReaderSeesEveryWriteOfAnotherProcess) {
    test::ScopedRegistry hive;
    Registry r;
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("K", true));
    for (int i = 0; i < 60; ++i) {  // 1 + 2 x 60 writes
        // "mine3" and "them3" are equally long, so the value's line takes the same room whoever
        // wrote last.
        const std::string mine = "mine" + std::to_string(i % 10);
        const std::string theirs = "them" + std::to_string(i % 10);
        r.writeString("v", mine);
        EXPECT_EQ(r.readString("v"), mine);
        auto p = test::runProcess({peer(), "set", "HKCU", "K", "v", theirs});
        ASSERT_EQ(p.exitCode, 0) << p.output;
        ASSERT_EQ(r.readString("v"), theirs) << "round " << i;
    }
    const std::string text = test::readFile(hive.dir() / "user.reg");
    // Creating K is change 1, and 60 rounds with one write here and one in the peer add 120. The
    // peer opens K with create, but the key exists, so that must not count as a change.
    EXPECT_EQ(text.rfind("; Lexaro registry hive, change 121\n", 0), 0u) << text.substr(0, 80);
}

TEST(RegistryStore, WriteKeysWritesAllOrNothing) {
    test::ScopedRegistry hive;
    {
        // Both hives have to exist with some content, so that "unchanged" can be checked against
        // real files.
        Registry m;
        m.setRoot(Root::LocalMachine);
        ASSERT_TRUE(m.openKey("SOFTWARE\\Velmora", true));
        Registry u;
        u.setRoot(Root::CurrentUser);
        ASSERT_TRUE(u.openKey("Software\\Before", true));
    }
    // The classes key goes to the machine hive and stands between two user keys. Writing key by
    // key would have stored Software\A before the refusal came.
    const std::vector<KeyValues> keys = {
        {{Root::CurrentUser, "Software\\A"}, {{"one", RegValue::dword(1)}}},
        {{Root::ClassesRoot, ".lex"}, {{"", RegValue::sz("Lexaro.Document")}}},
        {{Root::CurrentUser, "Software\\B"}, {{"two", RegValue::dword(2)}}},
    };
    const std::string user = test::readFile(hive.dir() / "user.reg");
    const std::string machine = test::readFile(hive.dir() / "machine.reg");

    // The machine hive refuses writing: neither hive changes.
    pid_t pid = ::fork();
    if (pid == 0) {
        // As root, the child hands the folder, the user hive and its lock file to the plain
        // account and then becomes that account, so the machine hive alone is beyond it. Otherwise
        // it takes the write permission from the machine hive.
        if (::geteuid() == 0) {
            if (::chown(hive.dir().c_str(), 65534, 65534) != 0 ||
                ::chown((hive.dir() / "user.reg").c_str(), 65534, 65534) != 0 ||
                ::chown((hive.dir() / "user.reg.write-lock").c_str(), 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                _exit(10);
        } else if (::chmod((hive.dir() / "machine.reg").c_str(), 0444) != 0) {
            _exit(10);
        }
        try {
            WriteKeys(keys);
            _exit(11);
        } catch (const RegistryError& e) {
            // 0 is the refusal expected, 11 a write that went through and 12 an error with another
            // code.
            _exit(e.code() == kErrorAccessDenied ? 0 : 12);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chown(hive.dir().c_str(), ::geteuid(), ::getegid());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::readFile(hive.dir() / "user.reg"), user);
    EXPECT_EQ(test::readFile(hive.dir() / "machine.reg"), machine);

    // Allowed, everything is in.
    ::chmod((hive.dir() / "machine.reg").c_str(), 0644);
    WriteKeys(keys);
    ResetCache();
    Registry r(Access::Read);
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("Software\\A", false));
    EXPECT_EQ(r.readInteger("one"), 1);
    // Software\A is still open, so the path needs its leading backslash to count from the root.
    ASSERT_TRUE(r.openKey("\\Software\\B", false));
    EXPECT_EQ(r.readInteger("two"), 2);
    EXPECT_TRUE(r.keyExists("\\Software\\Before"));
    Registry c(Access::Read);
    c.setRoot(Root::LocalMachine);
    ASSERT_TRUE(c.openKey("SOFTWARE\\Classes\\.lex", false));
    EXPECT_EQ(c.readString(""), "Lexaro.Document");

    // A name beyond the limits anywhere: nothing is written.
    const std::string now = test::readFile(hive.dir() / "user.reg");
    // The first key is valid and the second has a name of 256 characters, one too many. The whole
    // list has to be checked before anything is written, or Software\C would be in the file.
    EXPECT_THROW(WriteKeys({{{Root::CurrentUser, "Software\\C"}, {{"x", RegValue::dword(1)}}},
                            {{Root::CurrentUser, "Software\\" + std::string(256, 'l')}, {}}}),
                 RegistryError);
    EXPECT_EQ(test::readFile(hive.dir() / "user.reg"), now);
}

TEST(RegistryStore, KeysOfAHandMadeHiveInAnyOrderAreMergedAndSorted) {
    test::ScopedRegistry hive;
    // Several key lines name the same key in different case: S\c and S\C, S\B\y and S\b. The key
    // keeps the spelling met first, so the names are "B", known from the line of its child y, and
    // "c".
    test::writeFile(
        hive.dir() / "user.reg",
        "[S\\c]\n\"v\"=\"c\"\n[S\\B\\y]\n[s\\a]\n[S\\b]\n\"v\"=\"b\"\n[S\\C]\n\"w\"=\"C\"\n"
        "[S\\b\\X]\n");
    Registry r(Access::Read);
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("S", false));
    EXPECT_EQ(r.subkeyNames(), (std::vector<std::string>{"a", "B", "c"}));
    // Without a leading backslash the path is relative to the open key S.
    ASSERT_TRUE(r.openKey("c", false));
    // v comes from the [S\c] line and w from [S\C], merged into one key.
    EXPECT_EQ(r.valueNames(), (std::vector<std::string>{"v", "w"}));
    ASSERT_TRUE(r.openKey("\\S\\b", false));
    EXPECT_EQ(r.readString("v"), "b");
    // X was listed last in the file but sorts before y, case being ignored.
    EXPECT_EQ(r.subkeyNames(), (std::vector<std::string>{"X", "y"}));
}
