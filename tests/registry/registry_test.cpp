/*
 * Exercises a registry kept in text hive files, user.reg and machine.reg, through Registry objects
 * and through a separate peer program. A test sets up a hive folder, picks a root, opens a key and
 * then reads or writes values by name through that object. Hive contents are cached in the
 * process, so tests that must see the file itself call ResetCache() between writing and reading.
 * samples() is the shared data set: one helper stores it, another reads it back, and the dump test
 * builds its expected output from the same list. Further tests use child processes for concurrent,
 * unprivileged and killed access.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/regformat.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
using namespace lexaro::reg;
namespace fs = std::filesystem;

namespace {

// The name is both the value name in the hive and the label in failure messages. Names in one set
// must differ by more than case, or a later entry would overwrite an earlier one.
struct NamedValue {
    const char* name;
    RegValue value;
};

std::vector<std::uint8_t> allBytes() {
    // Holds the bytes 0 to 255 in order, so the hex form is tried with each possible byte. The
    // counter is an int because an 8-bit one would wrap to 0 and never reach 256.
    std::vector<std::uint8_t> v(256);
    for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return v;
}

// Every type, with the string contents that break naive text formats.
std::vector<NamedValue> samples() {
    // Some literals are split after a hex escape because a following letter such as the "a" of
    // "ais" would be read as one more hex digit. The control-byte string has an explicit length of
    // 6: three letters and three control bytes. The entry with the empty name is the key's default
    // value.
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

// A failed ASSERT leaves just this helper, not the calling test, which then goes on and fails in
// expectSamples() or in its own comparison.
void writeSamples(Root root, const std::string& key) {
    Registry r;
    r.setRoot(root);
    ASSERT_TRUE(r.openKey(key, true));
    for (const auto& s : samples()) r.writeValue(s.name, s.value);
}

// Opens without create, so a key that was not stored fails here instead of being made empty.
void expectSamples(Root root, const std::string& key) {
    Registry r(Access::Read);
    r.setRoot(root);
    ASSERT_TRUE(r.openKey(key, false));
    for (const auto& s : samples()) {
        auto v = r.readValue(s.name);
        ASSERT_TRUE(v.has_value()) << s.name;
        // Compared by type name first, so that a mismatch prints readable names; the whole-value
        // check after it prints the value as its hive line.
        EXPECT_EQ(TypeName(v->type), TypeName(s.value.type)) << s.name;
        EXPECT_TRUE(*v == s.value) << s.name << ": " << format::ValueLine(s.name, *v);
    }
}

// Path of the program used as a second process. The tests give it "dump" with a root and key, or
// "write-many" with a root, key, name prefix and count; write-many prints the names it has
// written.
std::string peer() {
    return REGISTRY_PEER;
}

}  // namespace

TEST(RegistryStore, EveryTypeRoundTripsThroughTheFile) {
    test::ScopedRegistry hive;
    writeSamples(Root::CurrentUser, "Software\\Lexaro\\Types");
    ResetCache();  // read back from the file, not from memory
    // Asks for the key in another case than it was written, so case-blind lookup is checked on a
    // freshly parsed file too.
    expectSamples(Root::CurrentUser, "software\\LEXARO\\types");
}

TEST(RegistryStore, ASecondProcessReadsWhatWasWritten) {
    test::ScopedRegistry hive;
    writeSamples(Root::LocalMachine, "SOFTWARE\\Velmora\\Lexaro");
    // The peer shares no memory with this test, so what it prints can only have come from the hive
    // file.
    auto r = test::runProcess({peer(), "dump", "HKLM", "SOFTWARE\\Velmora\\Lexaro"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string expected;
    // Lines are expected in the order of samples(), which is not sorted, so values must keep the
    // order in which they were written.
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
    // Hex 2A is 2 * 16 + 10 = 42; upper-case digits are accepted.
    EXPECT_EQ(r.readInteger("dw"), 42);
    // Leading zeros may be left out: FF alone reads as 255.
    EXPECT_TRUE(*r.readValue("qw") == RegValue::qword(255));
    // The backslash after the last comma carries the data on to the next line, and the blanks
    // around the bytes are skipped.
    EXPECT_EQ(r.readBinary("bin"), (std::vector<std::uint8_t>{1, 2, 0xff}));
    // The @ line is the default value, read back under the empty name.
    EXPECT_EQ(r.readString(""), "default");
}

TEST(RegistryStore, ACommentEndingLikeHexDataDoesNotSwallowTheNextKey) {
    test::ScopedRegistry hive;
    // The comment line ends in a comma and backslash, just as continued hex data does. Were it
    // joined to the next line, [B] would vanish into the comment and "v" would land in key A.
    test::writeFile(hive.dir() / "user.reg", "[A]\n; \"x\"=hex:01,\\\n[B]\n\"v\"=\"1\"\n");
    Registry r(Access::Read);
    r.setRoot(Root::CurrentUser);
    ASSERT_TRUE(r.openKey("B", false));
    EXPECT_EQ(r.readString("v"), "1");
    r.closeKey();
    ASSERT_TRUE(r.openKey("A", false));
    // The value inside the comment must not have been stored either.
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
    // Kept so that the times can be put back after the edit.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string text = test::readFile(file);
    const auto pos = text.find("\"a\"=dword:00000001");
    ASSERT_NE(pos, std::string::npos);
    // Old and new text have the same length, so the new literal's size also serves as the count to
    // replace and the file size stays the same.
    text.replace(pos, std::string("\"a\"=dword:00000009").size(), "\"a\"=dword:00000009");
    {
        // "r+" writes over the existing file, which keeps its inode; writing a new file and
        // renaming it would not.
        std::FILE* f = std::fopen(file.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        // Closing flushes the data. It has to come before the times are restored, since a later
        // flush would move the modification time again.
        std::fclose(f);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // The write must merge into what the file holds now. Built on the cached copy, it would store
    // a=1 beside c=3 and lose the 9.
    r.writeInteger("c", 3);
    ResetCache();
    EXPECT_EQ(r.readInteger("a"), 9) << "the other writer's change was undone";
    EXPECT_EQ(r.readInteger("c"), 3);
}

TEST(RegistryStore, ANewHiveFollowsTheUmask) {
    test::ScopedRegistry hive;
    const mode_t old = ::umask(077);
    {
        Registry r;
        r.setRoot(Root::CurrentUser);
        // EXPECT rather than ASSERT: returning here would skip the restore below and leave the
        // process-wide umask at 077 for later tests.
        EXPECT_TRUE(r.openKey("K", true));
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((hive.dir() / "user.reg").c_str(), &st), 0);
    // The 0777 mask drops the file-type bits. An ordinary creation mode of 0666 less 077 gives
    // 0600.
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
    // The path comes back as the key was created, not as it was asked for.
    EXPECT_EQ(r.currentPath(), "Software\\MixedCase\\Leaf");
    EXPECT_EQ(r.readString("VALUE"), "v");
    r.writeString("vAlUe", "w");  // same value, not a second one
    // Writing "vAlUe" replaced the data but kept the spelling of the first write.
    EXPECT_EQ(r.valueNames(), std::vector<std::string>{"Value"});
    r.closeKey();
    ASSERT_TRUE(r.openKey("software", false));
    // Direct children only: Leaf, one level deeper, is not listed.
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
    // A leading backslash in a path is ignored.
    EXPECT_TRUE(r.keyExists("\\Software\\Made"));

    Registry ro(Access::Read);
    ro.setRoot(Root::CurrentUser);
    EXPECT_FALSE(ro.openKey("Software\\NotThere", true)) << "read access cannot create";
    ASSERT_TRUE(ro.openKey("Software\\Made", false));
    try {
        ro.writeString("x", "y");
        // FAIL() is reached only if the write did not throw.
        FAIL() << "a read-only key accepted a write";
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.code(), kErrorAccessDenied);
        EXPECT_NE(std::string(e.what()).find("access refused"), std::string::npos) << e.what();
    }
    // Deletes through a read-only object answer false, whereas the write above throws. Key "Made"
    // exists and has no subkeys, so the refusal of deleteKey() comes from the access right.
    EXPECT_FALSE(ro.deleteValue("x"));
    EXPECT_FALSE(ro.deleteKey("Software\\Made"));
}

TEST(RegistryStore, NamesAndPlacesTheFileCannotHoldAreRefused) {
    test::ScopedRegistry hive;
    Registry r;
    r.setRoot(Root::CurrentUser);
    // Key names holding a line break or a tab are refused with false, even when create is asked
    // for.
    EXPECT_FALSE(r.openKey("Software\\Bad\nName", true));
    EXPECT_FALSE(r.openKey("Software\\Tab\tName", true));
    // The empty path opens the root itself. The file has no place for a value outside a key, so
    // writing one there throws.
    ASSERT_TRUE(r.openKey("", false));
    EXPECT_THROW(r.writeString("at the top", "x"), RegistryError);
    // Dropping the cache makes the check look at the file, so a refused name that had been saved
    // anyway would show.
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
    // readValue() reports a missing value as an empty optional; the typed readers throw, both for
    // a missing value and for one of another type. The string "1" is not converted to a number.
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
        // Creating a path also creates the missing keys above it, so T, P and B need no calls of
        // their own.
        ASSERT_TRUE(r.openKey(k, true));
        r.writeInteger("n", 1);
        r.closeKey();
    }
    ASSERT_TRUE(r.openKey("T\\P", false));
    // Sorting by byte value would give B, a1, c instead.
    EXPECT_EQ(r.subkeyNames(), (std::vector<std::string>{"a1", "B", "c"}));
    r.writeInteger("keep", 1);
    EXPECT_TRUE(r.deleteValue("KEEP"));
    EXPECT_FALSE(r.deleteValue("keep"));
    r.closeKey();

    EXPECT_FALSE(r.deleteKey("T\\P")) << "a key with subkeys is not deleted alone";
    EXPECT_TRUE(r.deleteKey("T\\P\\a1"));
    EXPECT_FALSE(r.keyExists("T\\P\\a1"));

    std::vector<std::string> order;
    // With a1 already gone, P holds B and c. c goes first, then B's children Y and x, then the
    // emptied B, and P last. The order lists keys in their stored case although the call used
    // lower case.
    ASSERT_TRUE(r.deleteTree("t\\p", &order));
    // Depth first, last index first.
    EXPECT_EQ(order,
              (std::vector<std::string>{"T\\P\\c", "T\\P\\B\\Y", "T\\P\\B\\x", "T\\P\\B", "T\\P"}));
    EXPECT_FALSE(r.keyExists("T\\P"));
    EXPECT_TRUE(r.keyExists("T"));
    // The list argument is optional, and a tree that is already gone gives false.
    EXPECT_FALSE(r.deleteTree("T\\P"));
}

TEST(RegistryStore, ClassesRootIsTheMachineClassesKey) {
    test::ScopedRegistry hive;
    Registry cr;
    cr.setRoot(Root::ClassesRoot);
    ASSERT_TRUE(cr.openKey("CLSID\\{1234}", true));
    // ClassesRoot has no store of its own: the value lands in the machine hive under
    // Software\Classes, where the second object finds it, and not in the user hive.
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
    // Each process writes this many values into the same key under its own prefix, so a write
    // based on an outdated copy would drop names of the other process.
    const int count = 1000;
    test::ChildProcess a(
        {peer(), "write-many", "HKCU", "Software\\Race", "a", std::to_string(count)});
    test::ChildProcess b(
        {peer(), "write-many", "HKCU", "Software\\Race", "b", std::to_string(count)});
    // Polls for at most 6000 * 20 ms = 120 s, so a deadlock between the writers fails the test
    // instead of hanging it.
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
    // The exact total of 2000 also rules out names that nobody wrote.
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
            // Opening with create set is the risky case: taking the damaged file for an empty hive
            // would put a new one in its place. It must throw, not just answer false.
            r.openKey("Software\\A", true);
            FAIL() << row.what << ": no error";
        } catch (const RegistryError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(file.string()), std::string::npos) << row.what << ": " << msg;
            EXPECT_NE(msg.find(row.line), std::string::npos) << row.what << ": " << msg;
        }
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
    // Taken before the child runs, to show at the end that its refused attempts changed nothing.
    const std::string before = test::readFile(hive.dir() / "machine.reg");
    // Mode 0755: other users may enter the folder and read, but not create files in it.
    fs::permissions(hive.dir(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    // A plain user on an installed system: may read the machine hive, not write it.
    pid_t pid = fork();
    // Each check in the child ends it with a code of its own, which the parent reads from the wait
    // status. _exit() also keeps the child from running the destructor of the inherited hive
    // object or going on with the test run.
    if (pid == 0) {
        // Root passes permission checks, so a test run as root first gives up its real, effective
        // and saved user ids.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        // fork() copied the parent's cache; it is dropped so that the child has to go to the file.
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
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::readFile(hive.dir() / "machine.reg"), before);
}

TEST(RegistryStore, WriteFailureIsAccessRefusedWithTheValueName) {
    test::TempDir dir;
    test::writeFile(dir / "not-a-folder", "x");
    // The hive folder is a plain file: nothing can be created there, not even by root.
    Registry r;
    r.setRoot(Root::CurrentUser);
    {
        test::ScopedRegistry good;
        // The key is opened while the folder is still usable, and the object outlives this block.
        // The failure below therefore comes from the write, not from opening.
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
    // The same obstacle met while creating a key is answered with false; a value write throws.
    EXPECT_FALSE(again.openKey("Software\\Y", true));
}

// A writer killed at any moment leaves either the old or the new hive: always
// parseable, and holding every value it reported written.
TEST(RegistryStore, KilledWritersNeverDamageTheHive) {
    test::ScopedRegistry hive;
    // A fixed seed repeats the same series of delays in each run, although the point at which a
    // kill strikes still varies.
    std::mt19937 rng(12345);
    const int rounds = 200;
    // Grows over all rounds, so each round also checks that the values of earlier rounds survived.
    std::set<std::string> reported;
    for (int round = 0; round < rounds; ++round) {
        // The underscore keeps names apart: without it, value 10 of round 1 and value 0 of round
        // 11 would both be "r110".
        const std::string prefix = "r" + std::to_string(round) + "_";
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            // The peer's standard output becomes the pipe, through which it reports the names
            // written.
            dup2(out[1], 1);
            close(out[0]);
            execl(peer().c_str(), peer().c_str(), "write-many", "HKCU", "Software\\Kill",
                  prefix.c_str(), "40", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent's copy of the write end must be closed, or the read loop below would never
        // see the end of the data.
        close(out[1]);
        // Up to 30 ms, so that kills are spread over the peer's start, its writes and the time
        // after them.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng)));
        // SIGKILL cannot be caught, so the writer gets no chance to tidy up.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::string text;
        char buf[4096];
        ssize_t n;
        // Reading after the kill is enough, as the pipe keeps what was written. Forty names of at
        // most 8 bytes with their line break make 320 bytes, which fit without blocking the peer.
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        close(out[0]);
        std::istringstream lines(text);
        // getline() sets eof when the text runs out before a line break, which marks a name cut
        // short by the kill.
        std::string name;
        // Only whole lines count: a name is reported after its write returned.
        while (std::getline(lines, name))
            if (!lines.eof())
                reported.insert(name);

        ResetCache();
        Registry r(Access::Read);
        r.setRoot(Root::CurrentUser);
        std::vector<std::string> names;
        // A missing key is fine, since an early kill may come before the first write; a hive that
        // does not parse throws and fails the round.
        ASSERT_NO_THROW({
            if (r.openKey("Software\\Kill", false))
                names = r.valueNames();
        }) << "round "
           << round;
        std::set<std::string> present(names.begin(), names.end());
        // Checked in one direction only: a value may be in the hive unreported when the kill fell
        // between its write and its report.
        for (const auto& want : reported)
            ASSERT_TRUE(present.count(want)) << "round " << round << " lost " << want;
    }
    RecordProperty("rounds", rounds);
    RecordProperty("values_reported", static_cast<int>(reported.size()));
    std::printf("kill test: %d rounds, %zu values reported written, none lost\n", rounds,
                reported.size());
}
