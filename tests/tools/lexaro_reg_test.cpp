// lexaro-reg run as a program over private hive folders: every value type
// through add, query, export and import; changes; and bad input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/registry/regformat.h"
#include "platform/registry/registry.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using namespace lexaro;
using namespace lexaro::reg;

namespace {

std::string program() {
    return (test::binaryDir() / "lexaro-reg").string();
}

// Runs lexaro-reg over the hives in `dir`.
test::ProcessResult reg(const fs::path& dir, std::vector<std::string> args,
                        const std::string& input = {}) {
    // The program's path must come first, as the argument the child is started with.
    args.insert(args.begin(), program());
    // The variable is handed to the child alone, so this process keeps its own setting and the
    // developer's real hives are never named.
    return test::runProcess(args, std::chrono::seconds(60), {"LEXARO_REGISTRY_DIR=" + dir.string()},
                            input);
}

// Every key and value below the given roots of the hives in `dir`: "path" for
// a key, "path|" + the value's hive line for a value (type and data exactly).
using Snapshot = std::map<std::string, std::string>;

// Walks one key and everything below it. It returns void because ASSERT macros need that, and a
// failed one leaves just this call, not the test. Each level opens its own Registry, so the
// recursion does not move the key the caller is still listing.
void collect(Root root, const std::string& path, Snapshot& out) {
    Registry r(Access::Read);
    r.setRoot(root);
    ASSERT_TRUE(r.openKey("\\" + path, false)) << path;
    const std::string shown = RootName(root) + (path.empty() ? "" : "\\" + path);
    // The key gets an entry of its own, with an empty text, so that a key without values or
    // subkeys still counts in a comparison.
    out[shown] = "";
    // The hive line carries the type as well as the data, so a REG_SZ "1" and a REG_DWORD 1 differ
    // here.
    for (const auto& name : r.valueNames())
        out[shown + "|" + name] = format::ValueLine(name, *r.readValue(name));
    for (const auto& sub : r.subkeyNames())
        collect(root, path.empty() ? sub : path + "\\" + sub, out);
}

// Reads the hives within this process. The variable is switched for the length of the call, and
// the cache is reset because lexaro-reg may have rewritten the files since they were last read.
// Being a sorted map, the result does not depend on the order in which names are listed.
Snapshot snapshot(const fs::path& dir) {
    test::ScopedEnv env("LEXARO_REGISTRY_DIR", dir.string());
    ResetCache();
    Snapshot s;
    collect(Root::CurrentUser, "", s);
    collect(Root::LocalMachine, "", s);
    return s;
}

std::string describe(const Snapshot& s) {
    std::string out;
    for (const auto& [k, v] : s) out += "  " + k + (v.empty() ? "" : "  " + v) + "\n";
    return out;
}

// Fills a hive through the library rather than the program, for test data that must not rely on
// the add command. The key is created if it is missing, so an empty list of values makes an empty
// key. A failed ASSERT ends this helper, not the test that called it.
void writeValues(const fs::path& dir, Root root, const std::string& key,
                 const std::vector<std::pair<std::string, RegValue>>& values) {
    test::ScopedEnv env("LEXARO_REGISTRY_DIR", dir.string());
    ResetCache();
    // Declared after `env`, so it is destroyed first, while the variable still names this folder.
    Registry r;
    r.setRoot(root);
    ASSERT_TRUE(r.openKey(key, true));
    for (const auto& [name, v] : values) r.writeValue(name, v);
}

// ---------------------------------------------------------------------------
// Every type through add, query, export and import

struct TypedValue {
    const char* key;
    std::string name;  // "" is the default value (/ve)
    const char* type;
    std::string data;  // as typed after /d
    // The stored form is kept apart from the typed and shown forms because they can differ: "0x2A"
    // is typed, 42 is stored and "0x2a" is shown.
    RegValue expected;
    std::string shown;  // data as query shows it
};

const char* const kKey = "HKCU\\Software\\Lexaro\\Round Trip";

// Builds rows whose names differ within a key, since they are all added to the same hive before it
// is exported. They cover the limits of the number types, empty data, and text that could be
// mistaken for hive syntax. In REG_MULTI_SZ data the two typed characters \0 separate strings, so
// "first\0\0with,comma" holds an empty string in the middle.
std::vector<TypedValue> typedValues() {
    std::vector<std::uint8_t> allBytes;
    std::string allHex, allShown;
    // Every byte value occurs once. Digits are typed in lower case and expected back in upper
    // case: byte 10 goes in as "0a" and is shown as "0A".
    for (int i = 0; i < 256; ++i) {
        allBytes.push_back(static_cast<std::uint8_t>(i));
        // Two hex digits and the terminating zero.
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", i);
        allHex += buf;
        std::snprintf(buf, sizeof buf, "%02X", i);
        allShown += buf;
    }
    // Backslashes before a quote and at the end of the text are where escaping most easily goes
    // wrong.
    const std::string quotes = "say \"hi\" C:\\dir\\ \\\\server\\share\\";
    // LF, CRLF, a lone CR and a tab must each survive as they are, without being turned into one
    // another.
    const std::string lines = "one\ntwo\r\nthree\rfour\tfive";
    const std::string nonAscii =
        "Fran\xC3\xA7"
        "ais \xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC";
    return {
        {kKey, "plain", "REG_SZ", "hello", RegValue::sz("hello"), "hello"},
        {kKey, "empty", "REG_SZ", "", RegValue::sz(""), ""},
        {kKey, "quotes and backslashes", "REG_SZ", quotes, RegValue::sz(quotes), quotes},
        {kKey, "line breaks", "REG_SZ", lines, RegValue::sz(lines), lines},
        {kKey, "non-ascii " + nonAscii, "REG_SZ", nonAscii, RegValue::sz(nonAscii), nonAscii},
        {kKey, "looks like a hive line", "REG_SZ", "[HKCU\\x]\n\"a\"=dword:1 ;",
         RegValue::sz("[HKCU\\x]\n\"a\"=dword:1 ;"), "[HKCU\\x]\n\"a\"=dword:1 ;"},
        {kKey, "", "REG_SZ", "the default", RegValue::sz("the default"), "the default"},
        {kKey, "name \"with\" \\ and =", "REG_SZ", "x", RegValue::sz("x"), "x"},
        {kKey, "expand", "REG_EXPAND_SZ", "%HOME%\\Lexaro \"q\"",
         RegValue::expandSz("%HOME%\\Lexaro \"q\""), "%HOME%\\Lexaro \"q\""},
        {kKey, "multi", "REG_MULTI_SZ", "first\\0\\0with,comma\\0with \"quote\"\\0line\nbreak",
         RegValue::multiSz({"first", "", "with,comma", "with \"quote\"", "line\nbreak"}),
         "first\\0\\0with,comma\\0with \"quote\"\\0line\nbreak"},
        {kKey, "multi empty", "REG_MULTI_SZ", "", RegValue::multiSz({}), ""},
        {kKey, "dword decimal", "REG_DWORD", "4294967295", RegValue::dword(0xffffffffu),
         "0xffffffff"},
        {kKey, "dword hex", "REG_DWORD", "0x2A", RegValue::dword(42), "0x2a"},
        {kKey, "dword zero", "REG_DWORD", "0", RegValue::dword(0), "0x0"},
        {kKey, "qword decimal", "REG_QWORD", "18446744073709551615", RegValue::qword(~0ULL),
         "0xffffffffffffffff"},
        {kKey, "qword hex", "REG_QWORD", "0x0123456789ABCDEF",
         RegValue::qword(0x0123456789abcdefULL), "0x123456789abcdef"},
        {kKey, "binary", "REG_BINARY", allHex, RegValue::binary(allBytes), allShown},
        {kKey, "binary empty", "REG_BINARY", "", RegValue::binary({}), ""},
        {"HKLM\\SOFTWARE\\Velmora\\Lexaro", "Language", "REG_DWORD", "1", RegValue::dword(1),
         "0x1"},
        {"HKCR\\Lexaro.Document\\shell\\open", "", "REG_EXPAND_SZ", "\"%1\"",
         RegValue::expandSz("\"%1\""), "\"%1\""},
    };
}

// Gives the key as query prints it. The short root names have four letters, so cutting there keeps
// the backslash: "HKCU\Software" becomes "HKEY_CURRENT_USER\Software". Any other key is returned
// unchanged.
std::string fullName(const char* key) {
    std::string k = key;
    for (auto [shortName, longName] : {std::pair{"HKCU", "HKEY_CURRENT_USER"},
                                       {"HKLM", "HKEY_LOCAL_MACHINE"},
                                       {"HKCR", "HKEY_CLASSES_ROOT"}})
        if (k.rfind(shortName, 0) == 0)
            return longName + k.substr(4);
    return k;
}

TEST(LexaroReg, EveryTypeRoundTripsThroughAddQueryExportAndImport) {
    // Values are added in `from`, exported to `files` and imported into `to`, which starts empty
    // so that nothing but the import can fill it.
    test::TempDir from, to, files;
    for (const auto& v : typedValues()) {
        SCOPED_TRACE(v.name);
        std::vector<std::string> args = {"add", v.key};
        if (v.name.empty())
            args.push_back("/ve");
        else
            args.insert(args.end(), {"/v", v.name});
        // With /f the program asks no question, so the call needs no input.
        args.insert(args.end(), {"/t", v.type, "/d", v.data, "/f"});
        auto r = reg(from.path(), args);
        ASSERT_EQ(r.exitCode, 0) << r.output;

        {
            // The store is read directly before query is tried. Otherwise an error in add and a
            // matching one in query could cancel out.
            test::ScopedEnv env("LEXARO_REGISTRY_DIR", from.path().string());
            ResetCache();
            Registry store(Access::Read);
            // The rows use four-letter root names, so the root is the first four characters and
            // the path starts after the backslash at index 4.
            store.setRoot(*RootFromName(std::string(v.key).substr(0, 4)));
            ASSERT_TRUE(store.openKey(std::string(v.key).substr(5), false));
            auto stored = store.readValue(v.name);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(format::ValueLine(v.name, *stored), format::ValueLine(v.name, v.expected));
        }

        args = {"query", v.key};
        if (v.name.empty())
            args.push_back("/ve");
        else
            args.insert(args.end(), {"/v", v.name});
        r = reg(from.path(), args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The whole output is compared: an empty line, the full key, one line with name, type and
        // data set apart by four spaces, and an empty line.
        EXPECT_EQ(r.output, "\n" + fullName(v.key) + "\n    " +
                                (v.name.empty() ? "(Default)" : v.name) + "    " + v.type + "    " +
                                v.shown + "\n\n");
    }
    // What add cannot express comes from the store itself.
    writeValues(from.path(), Root::CurrentUser,
                "Software\\Lexaro\\Round Trip\\Only the store\\Deeper",
                {{"control bytes", RegValue::sz(std::string("a\x01"
                                                            "b\x7f"
                                                            "c\x1b\0d",
                                                            8))},
                 {"one empty string", RegValue::multiSz({""})},
                 {"separator inside", RegValue::multiSz({"a\\0b", "c"})},
                 {"qword zero", RegValue::qword(0)}});
    // No values are given: the bare key has to come through export and import as well.
    writeValues(from.path(), Root::CurrentUser, "Software\\Lexaro\\Round Trip\\Empty key", {});

    // Taken after the direct writes, so it also holds the values that never passed through add.
    const Snapshot original = snapshot(from.path());
    // One key is given with the short root name and the other with the long one, so export has to
    // take both. The two imports add up in the same target folder.
    for (const auto& [key, file] : {std::pair{"HKCU\\Software", "user.txt"},
                                    {"HKEY_LOCAL_MACHINE\\SOFTWARE", "machine.txt"}}) {
        auto r = reg(from.path(), {"export", key, (files / file).string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        r = reg(to.path(), {"import", (files / file).string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    const Snapshot imported = snapshot(to.path());
    // Compared with == so that a failure prints both snapshots in readable form.
    EXPECT_TRUE(imported == original) << "exported:\n"
                                      << describe(original) << "imported:\n"
                                      << describe(imported);

    // Exporting the imported copy gives the same text again.
    auto r = reg(to.path(), {"export", "HKCU\\Software", (files / "again.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::readFile(files / "again.txt"), test::readFile(files / "user.txt"));
}

TEST(LexaroReg, ImportReadsAFileWrittenByHand) {
    test::TempDir hive, files;
    // The text mixes what an editor may leave behind: CRLF and LF line ends, blanks around a
    // header and around "=", a root in lower case, and a dword with fewer than eight digits. A
    // backslash at the end of a line continues the hex data, so three lines make the four bytes
    // 01,02,ff,10.
    test::writeFile(files / "hand.txt",
                    "; written by hand\r\n\r\n"
                    "  [HKEY_CURRENT_USER\\Software\\Hand]  \r\n"
                    "\"dw\" = dword:2A\r\n"
                    "\"bin\"=hex:01, 02,\\\r\n"
                    "    FF,\\\r\n"
                    "  10\r\n"
                    "@=\"default\"\r\n"
                    "\"multi\"=multi:\"a\",\"b\"\r\n"
                    "[hkcu\\Software\\Hand\\Sub]\n"
                    "\"s\"=\"x\\ty\"\n");
    auto r = reg(hive.path(), {"import", (files / "hand.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Entries are in the normal form that ValueLine writes, so 2A reads 0000002a. Parent keys
    // appear because import creates them, and the machine root because a snapshot lists both roots
    // even when one is empty.
    const Snapshot expected = {
        {"HKEY_CURRENT_USER", ""},
        {"HKEY_CURRENT_USER\\Software", ""},
        {"HKEY_CURRENT_USER\\Software\\Hand", ""},
        {"HKEY_CURRENT_USER\\Software\\Hand|dw", "\"dw\"=dword:0000002a"},
        {"HKEY_CURRENT_USER\\Software\\Hand|bin", "\"bin\"=hex:01,02,ff,10"},
        {"HKEY_CURRENT_USER\\Software\\Hand|", "@=\"default\""},
        {"HKEY_CURRENT_USER\\Software\\Hand|multi", "\"multi\"=multi:\"a\",\"b\""},
        {"HKEY_CURRENT_USER\\Software\\Hand\\Sub", ""},
        {"HKEY_CURRENT_USER\\Software\\Hand\\Sub|s", "\"s\"=\"x\\ty\""},
        {"HKEY_LOCAL_MACHINE", ""},
    };
    const Snapshot got = snapshot(hive.path());
    EXPECT_TRUE(got == expected) << describe(got);
}

// ---------------------------------------------------------------------------
// Changes: delete in its forms, questions, keys and separators

const char* const kDel = "HKCU\\Software\\D";
// The same key as snapshots spell it, with the long root name; the entries of a row are appended
// to this.
const char* const kDelShown = "HKEY_CURRENT_USER\\Software\\D";

// One command and its exact effect. Entries in `gone` and `set` are endings added to kDelShown: ""
// is the key itself, "|a" its value a, "|" its default value, and "\Sub|c" a value one key down.
struct Change {
    const char* name;
    std::vector<std::string> args;
    std::string input;                       // answers to questions
    std::vector<std::string> gone;           // snapshot entries that must disappear
    std::map<std::string, std::string> set;  // entries added or changed
};

// Names match without regard to case, so "A" removes a and "\sub" removes Sub with all below it.
// Where /f is absent and something would be lost, the row supplies the answer. With "|" as
// separator, "x|y\0z" makes two strings, and \0 is then plain text, written with its backslash
// doubled. Adding New\Leaf also creates New.
const Change kChanges[] = {
    {"DeleteValue", {"delete", kDel, "/v", "a", "/f"}, "", {"|a"}, {}},
    {"DeleteValueIgnoresCase", {"delete", kDel, "/v", "A", "/f"}, "", {"|a"}, {}},
    {"DeleteValueConfirmed", {"delete", kDel, "/v", "b"}, "y\n", {"|b"}, {}},
    {"DeleteDefaultValue", {"delete", kDel, "/ve", "/f"}, "", {"|"}, {}},
    {"DeleteAllValuesKeepsSubkeys", {"delete", kDel, "/va", "/f"}, "", {"|a", "|b", "|"}, {}},
    {"DeleteTree",
     {"delete", kDel, "/f"},
     "",
     {"", "|a", "|b", "|", "\\Sub", "\\Sub|c", "\\Sub\\Deeper"},
     {}},
    {"DeleteTreeConfirmed",
     {"delete", kDel},
     "Yes\n",
     {"", "|a", "|b", "|", "\\Sub", "\\Sub|c", "\\Sub\\Deeper"},
     {}},
    {"DeleteSubtreeOnly",
     {"delete", std::string(kDel) + "\\sub", "/f"},
     "",
     {"\\Sub", "\\Sub|c", "\\Sub\\Deeper"},
     {}},
    {"OverwriteConfirmed",
     {"add", kDel, "/v", "a", "/t", "REG_DWORD", "/d", "7"},
     "y\n",
     {},
     {{"|a", "\"a\"=dword:00000007"}}},
    {"AddKeyOnly",
     {"add", std::string(kDel) + "\\New\\Leaf"},
     "",
     {},
     {{"\\New", ""}, {"\\New\\Leaf", ""}}},
    {"AddMultiWithOwnSeparator",
     {"add", kDel, "/v", "m", "/t", "REG_MULTI_SZ", "/s", "|", "/d", "x|y\\0z"},
     "",
     {},
     {{"|m", "\"m\"=multi:\"x\",\"y\\\\0z\""}}},
    {"AddLongRootAndLowerCaseType",
     {"add", "HKEY_CURRENT_USER\\Software\\D", "/v", "n", "/t", "reg_qword", "/d", "0x10"},
     "",
     {},
     {{"|n", "\"n\"=qword:0000000000000010"}}},
};

// GoogleTest finds this by the argument's namespace and prints the row's name in place of its raw
// bytes.
void PrintTo(const Change& c, std::ostream* out) {
    *out << c.name;
}

class LexaroRegChange : public testing::TestWithParam<Change> {};

TEST_P(LexaroRegChange, ChangesExactlyWhatItNames) {
    const Change& c = GetParam();
    test::TempDir hive;
    // Every row starts from the same tree: three values in D, one in D\Sub, and an empty key
    // D\Sub\Deeper.
    writeValues(
        hive.path(), Root::CurrentUser, "Software\\D",
        {{"a", RegValue::sz("1")}, {"b", RegValue::dword(2)}, {"", RegValue::sz("default")}});
    writeValues(hive.path(), Root::CurrentUser, "Software\\D\\Sub",
                {{"c", RegValue::binary({1, 2})}});
    writeValues(hive.path(), Root::CurrentUser, "Software\\D\\Sub\\Deeper", {});
    // The expectation starts from the real hive and is then edited, so whatever the row does not
    // mention must stay as it was.
    Snapshot expected = snapshot(hive.path());
    // Exactly one entry has to go each time; a misspelt row fails here instead of passing
    // unnoticed.
    for (const auto& g : c.gone) ASSERT_EQ(expected.erase(kDelShown + g), 1u) << g;
    // This replaces an existing entry or adds a new one. Overwriting a with 7 also changes its
    // type, from a string to dword:00000007.
    for (const auto& [k, v] : c.set) expected[kDelShown + k] = v;

    auto r = reg(hive.path(), c.args, c.input);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("The operation completed successfully."), std::string::npos)
        << r.output;
    // The whole hive is compared, so a side effect on another key shows up too.
    const Snapshot got = snapshot(hive.path());
    EXPECT_TRUE(got == expected) << "now:\n"
                                 << describe(got) << "expected:\n"
                                 << describe(expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, LexaroRegChange, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Bad input: exit code, message, and the hives left as they were

enum class Hive { Good, Damaged, ReadOnly };

// The last three fields have defaults, so a row names them just when it needs a special hive, a
// file or an answer.
struct Bad {
    const char* name;
    std::vector<std::string> args;  // "{FILE}" stands for a file holding `file`
    // In the rows below, 2 means the command line itself was wrong, and 1 means a well-formed
    // command could not be carried out or was cancelled.
    int exitCode;
    // A part of the expected output, not all of it, so a row can leave out a long name or a path.
    const char* message;
    Hive hive = Hive::Good;
    // Null and "" both mean that no file is written; {FILE} then becomes a path where nothing
    // exists.
    const char* file = nullptr;
    std::string input = {};
};

const char* const kK = "HKCU\\Software\\Lexaro";

// Builds a path of n nested keys: Levels(3) is "\k\k\k". It starts with a backslash so that it can
// follow a root name directly.
std::string Levels(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "\\k";
    return out;
}

// Kept for the whole run: rows point at their text.
const std::string& DeepImport() {
    // The limit is 512 levels, so 513 is the first depth refused. A good value comes before the
    // bad key, to show that a late error takes back what was read earlier.
    static const std::string text =
        "[HKCU\\Software\\Lexaro]\n\"ok\"=\"1\"\n[HKCU" + Levels(513) + "]\n";
    return text;
}
const std::string& LongNameImport() {
    // One character over the limit of 16,383.
    static const std::string text =
        "[HKCU\\Software\\Lexaro]\n\"" + std::string(16384, 'n') + "\"=\"x\"\n";
    return text;
}

// Numbers just past a limit pin it exactly: 4294967296 is the first value too big for a REG_DWORD,
// 256 characters the first key name too long. HKCR stands for a key two levels down, so 511 levels
// under it are reported as 513. Import errors give the line where the fault lies, which for
// continued hex data is the continuation line. /dev/zero never ends, so import must stop at its
// size limit rather than read to the end.
const Bad kBad[] = {
    {"NoCommand", {}, 2, "no command given"},
    {"UnknownCommand", {"copy", kK}, 2, "unknown command 'copy'"},
    {"UnknownRoot", {"query", "HKXX\\Software"}, 2, "unknown root 'HKXX'"},
    {"UnknownLongRoot",
     {"add", "HKEY_LOCAL\\Software", "/v", "a", "/d", "1", "/f"},
     2,
     "unknown root 'HKEY_LOCAL'"},
    {"RemoteKeyName", {"query", "\\\\server\\HKLM\\Software"}, 2, "unknown root ''"},
    {"BadType",
     {"add", kK, "/v", "a", "/t", "REG_FOO", "/d", "1", "/f"},
     2,
     "unknown type 'REG_FOO'"},
    {"MalformedDword",
     {"add", kK, "/v", "a", "/t", "REG_DWORD", "/d", "12abc", "/f"},
     2,
     "malformed REG_DWORD data '12abc'"},
    {"NegativeDword",
     {"add", kK, "/v", "a", "/t", "REG_DWORD", "/d", "-1", "/f"},
     2,
     "malformed REG_DWORD data '-1'"},
    {"DwordOutOfRange",
     {"add", kK, "/v", "a", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
     2,
     "REG_DWORD data '4294967296' is out of range"},
    {"HexDwordOutOfRange",
     {"add", kK, "/v", "a", "/t", "REG_DWORD", "/d", "0x100000000", "/f"},
     2,
     "out of range"},
    {"MalformedQword",
     {"add", kK, "/v", "a", "/t", "REG_QWORD", "/d", "0x1G", "/f"},
     2,
     "malformed REG_QWORD data '0x1G'"},
    {"QwordOutOfRange",
     {"add", kK, "/v", "a", "/t", "REG_QWORD", "/d", "18446744073709551616", "/f"},
     2,
     "out of range"},
    {"OddBinary",
     {"add", kK, "/v", "a", "/t", "REG_BINARY", "/d", "abc", "/f"},
     2,
     "malformed REG_BINARY data 'abc'"},
    {"NonHexBinary",
     {"add", kK, "/v", "a", "/t", "REG_BINARY", "/d", "0g", "/f"},
     2,
     "malformed REG_BINARY data '0g'"},
    {"SeparatedBinary",
     {"add", kK, "/v", "a", "/t", "REG_BINARY", "/d", "01,02", "/f"},
     2,
     "malformed REG_BINARY"},
    {"ValueUnderHiveRoot",
     {"add", "HKCU", "/v", "a", "/d", "1", "/f"},
     2,
     "directly under HKEY_CURRENT_USER"},
    {"ControlCharacterInKey", {"add", "HKCU\\Software\\a\nb", "/f"}, 2, "control character"},
    {"KeyNameTooLong",
     {"add", "HKCU\\Software\\" + std::string(256, 'k'), "/f"},
     2,
     "is longer than 255 characters"},
    {"KeyTooDeep", {"add", "HKCU" + Levels(513), "/f"}, 2, "513 levels; at most 512"},
    {"ClassesKeyTooDeep", {"query", "HKCR" + Levels(511)}, 2, "513 levels; at most 512"},
    {"ValueNameTooLong",
     {"add", kK, "/v", std::string(16384, 'v'), "/d", "x", "/f"},
     2,
     "is longer than 16,383 characters"},
    {"UnknownOption", {"query", kK, "/x"}, 2, "/x is not an option of query"},
    {"OptionOfAnotherCommand", {"query", kK, "/t", "REG_SZ"}, 2, "/t is not an option of query"},
    {"OptionTwice", {"add", kK, "/v", "a", "/v", "b", "/f"}, 2, "/v is given twice"},
    {"NameAndDefault", {"add", kK, "/v", "a", "/ve", "/f"}, 2, "/v and /ve exclude each other"},
    {"OptionWithoutValue", {"add", kK, "/v"}, 2, "/v needs a value"},
    {"DataWithoutName", {"add", kK, "/d", "1", "/f"}, 2, "need /v NAME or /ve"},
    {"SeparatorForAString",
     {"add", kK, "/v", "a", "/s", ",", "/d", "x", "/f"},
     2,
     "/s applies to REG_MULTI_SZ only"},
    {"MissingKeyName", {"query"}, 2, "query needs KEY"},
    {"ExtraOperand", {"query", kK, "extra"}, 2, "unexpected argument 'extra'"},
    {"RootCannotBeDeleted", {"delete", "HKCU", "/f"}, 2, "a root key cannot be deleted"},
    {"ClassesRootCannotBeDeleted", {"delete", "HKCR", "/f"}, 2, "a root key cannot be deleted"},
    {"MissingKey", {"query", "HKCU\\Software\\Missing"}, 1, "unable to find"},
    {"MissingValue", {"query", kK, "/v", "Missing"}, 1, "unable to find"},
    {"MissingDefaultValue", {"query", kK, "/ve"}, 1, "unable to find"},
    {"NoMatchInTree", {"query", "HKCU\\Software", "/v", "Missing", "/s"}, 1, "0 match(es)"},
    {"DeleteMissingValue", {"delete", kK, "/v", "Missing", "/f"}, 1, "unable to find"},
    {"DeleteMissingKey", {"delete", "HKCU\\Software\\Missing", "/f"}, 1, "unable to find"},
    {"ExportMissingKey",
     {"export", "HKCU\\Software\\Missing", "{FILE}", "/y"},
     1,
     "unable to find",
     Hive::Good,
     ""},
    {"OverwriteDeclined",
     {"add", kK, "/v", "Existing", "/d", "new"},
     1,
     "cancelled",
     Hive::Good,
     nullptr,
     "n\n"},
    {"OverwriteUnanswered", {"add", kK, "/v", "Existing", "/d", "new"}, 1, "cancelled"},
    {"DeleteDeclined", {"delete", kK}, 1, "cancelled", Hive::Good, nullptr, "no\n"},
    {"ImportMissingFile",
     {"import", "/nonexistent/lexaro.txt"},
     1,
     "cannot read /nonexistent/lexaro.txt"},
    {"ImportEndlessFile", {"import", "/dev/zero"}, 1, "/dev/zero is larger than 64 MiB"},
    {"ImportMalformedLine",
     {"import", "{FILE}"},
     1,
     "line 3: unknown value type",
     Hive::Good,
     "[HKCU\\Software\\Lexaro]\n\"ok\"=\"fine\"\n\"bad\"=text\n"},
    {"ImportValueOutsideKey",
     {"import", "{FILE}"},
     1,
     "line 1: value outside of any [key]",
     Hive::Good,
     "\"a\"=\"b\"\n"},
    {"ImportUnknownRoot",
     {"import", "{FILE}"},
     1,
     "line 2: unknown root 'HKXX'",
     Hive::Good,
     "\n[HKXX\\a]\n"},
    {"ImportCutShortString",
     {"import", "{FILE}"},
     1,
     "line 2: unterminated string",
     Hive::Good,
     "[HKCU\\a]\n\"a\"=\"b\n\"\n"},
    {"ImportKeyTooDeep",
     {"import", "{FILE}"},
     1,
     "line 3: key 'HKCU\\k\\k\\k",
     Hive::Good,
     DeepImport().c_str()},
    {"ImportValueNameTooLong",
     {"import", "{FILE}"},
     1,
     "line 2: the value name 'nnnn",
     Hive::Good,
     LongNameImport().c_str()},
    {"ImportBadHex",
     {"import", "{FILE}"},
     1,
     "line 3: bad byte in hex data",
     Hive::Good,
     "[HKCU\\a]\n\"a\"=hex:01,\\\n  0z\n"},
    {"DamagedHiveQuery", {"query", kK}, 1, "user.reg line 2", Hive::Damaged},
    {"DamagedHiveAdd",
     {"add", kK, "/v", "a", "/d", "1", "/f"},
     1,
     "user.reg line 2",
     Hive::Damaged},
    {"RefusedAdd", {"add", kK, "/v", "a", "/d", "1", "/f"}, 1, "Access is denied", Hive::ReadOnly},
    {"RefusedDelete",
     {"delete", kK, "/v", "Existing", "/f"},
     1,
     "Access is denied",
     Hive::ReadOnly},
    {"RefusedImport",
     {"import", "{FILE}"},
     1,
     "Access is denied",
     Hive::ReadOnly,
     "[HKCU\\Software\\Lexaro]\n\"a\"=\"b\"\n"},
};

// Lets a failure name its row, as for Change.
void PrintTo(const Bad& b, std::ostream* out) {
    *out << b.name;
}

// Maps each file name to its bytes. Unlike a snapshot this works on a hive that cannot be parsed,
// and it also notices a leftover or newly created file.
std::map<std::string, std::string> folder(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = test::readFile(e.path());
    return files;
}

class LexaroRegBadInput : public testing::TestWithParam<Bad> {};

TEST_P(LexaroRegBadInput, FailsWithItsExitCodeAndChangesNothing) {
    const Bad& b = GetParam();
    test::TempDir hive, files;
    // Gives the hive one value, which the overwrite, decline and refused rows act on.
    writeValues(hive.path(), Root::CurrentUser, "Software\\Lexaro",
                {{"Existing", RegValue::sz("old")}});
    // Replaces the user hive just written. The bad number is on its second line, which is the line
    // the Damaged rows expect in the message.
    if (b.hive == Hive::Damaged)
        test::writeFile(hive / "user.reg", "[Software\\Lexaro]\n\"Existing\"=dword:xyz\n");
    // The row is const, so the placeholder is replaced in a copy.
    std::vector<std::string> args = b.args;
    const fs::path file = files / "input.txt";
    if (b.file && *b.file)
        test::writeFile(file, b.file);
    for (auto& a : args)
        if (a == "{FILE}")
            a = file.string();
    // Taken after the damage is done and before the program runs, so the comparison covers the
    // program's work alone.
    const auto before = folder(hive.path());

    test::ProcessResult r;
    if (b.hive != Hive::ReadOnly) {
        r = reg(hive.path(), args, b.input);
    } else if (::geteuid() != 0) {
        // The folder loses its write bit so that no file can be created or renamed in it, and the
        // files lose theirs below so that they cannot be rewritten in place.
        fs::permissions(hive.path(), fs::perms::owner_write, fs::perm_options::remove);
        for (const auto& e : fs::directory_iterator(hive.path()))
            fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::remove);
        r = reg(hive.path(), args, b.input);
        // Without this the temporary folder could not be emptied afterwards. The files can stay
        // read-only, since deleting them needs write permission on the folder alone.
        fs::permissions(hive.path(), fs::perms::owner_write, fs::perm_options::add);
    } else {
        // Root may write anything: run as "nobody", who can read but not write.
        const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
        // The other user must be able to enter and read the folder, so that the failure comes from
        // writing and not from reading.
        fs::permissions(hive.path(), readable);
        fs::permissions(files.path(), readable);
        // The copy lies in a folder the other user can enter, whatever the permissions on the way
        // to the built program.
        fs::copy_file(program(), files / "lexaro-reg");
        // setpriv changes user and group, drops the extra groups and then becomes the program. It
        // has to come first, which is why reg(), which puts lexaro-reg first, is not used here.
        args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   (files / "lexaro-reg").string()});
        r = test::runProcess(args, std::chrono::seconds(60),
                             {"LEXARO_REGISTRY_DIR=" + hive.path().string()}, b.input);
    }

    // A program that hung, perhaps waiting for an answer, has no exit code worth comparing.
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, b.exitCode) << r.output;
    EXPECT_NE(r.output.find("ERROR: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(b.message), std::string::npos) << r.output;
    // Bytes are compared, so even rewriting a hive with the same values in another form would
    // fail.
    EXPECT_TRUE(folder(hive.path()) == before) << "the hive folder changed";
}

INSTANTIATE_TEST_SUITE_P(Rows, LexaroRegBadInput, testing::ValuesIn(kBad),
                         [](const testing::TestParamInfo<Bad>& info) { return info.param.name; });

TEST(LexaroReg, HelpDescribesEveryCommand) {
    test::TempDir hive;
    for (const char* flag : {"--help", "/?"}) {
        auto r = reg(hive.path(), {flag});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const char* word :
             {"query", "add", "delete", "export", "import", "REG_MULTI_SZ", "\\0", "Exit codes"})
            EXPECT_NE(r.output.find(word), std::string::npos) << flag << " lacks " << word;
    }
    // Asking for help must not create hive files as a side effect.
    EXPECT_TRUE(fs::is_empty(hive.path()));
}

}  // namespace

namespace {

// An import killed at any moment leaves all of its values or none in the hive.
TEST(LexaroReg, AKilledImportLeavesAllOrNothing) {
    test::TempDir hive, files;
    // Enough values that writing them takes time, which gives the kill a chance to land in the
    // middle.
    const int values = 2000;
    std::string text = "; many values\n[HKCU\\Software\\Many]\n";
    // The second thousand goes to a subkey, so a hive holding one key without the other would be
    // caught as well.
    for (int i = 0; i < values; ++i) {
        if (i == values / 2)
            text += "[HKCU\\Software\\Many\\Half]\n";
        // The decimal digits are read as hex, which does no harm: they are valid hex digits, and
        // there are eight of them for every i.
        text += "\"v" + std::to_string(i) + "\"=dword:" + std::to_string(10000000 + i) + "\n";
    }
    test::writeFile(files / "many.txt", text);
    // A fixed seed repeats the same delays on each run, though where the kill lands still depends
    // on the machine.
    std::mt19937 rng(7);
    int none = 0, all = 0;
    for (int round = 0; round < 30; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("LEXARO_REGISTRY_DIR", hive.path().c_str(), 1);
            // Sends the child's normal output away; its error output stays visible.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(program().c_str(), program().c_str(), "import", (files / "many.txt").c_str(),
                    static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit leaves at once, without running the test
            // program's own cleanup in the child.
            _exit(127);
        }
        // A delay of 0 to 120 ms lets the kill fall before, during or after the import. If the
        // child has already finished, its process id is still reserved until waitpid collects it,
        // so the signal cannot hit another process.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 120000)(rng)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        test::ScopedEnv env("LEXARO_REGISTRY_DIR", hive.path().string());
        // The hive was changed by another process, so what this one remembers from the last round
        // must go.
        ResetCache();
        // Full access, because the same object deletes the key at the end of the round.
        Registry user(Access::All);
        user.setRoot(Root::CurrentUser);
        // Counts the values in both keys. A missing key adds nothing, so an import killed early
        // gives 0 and a finished one 1000 + 1000.
        std::size_t in = 0;
        if (user.openKey("Software\\Many", false)) {
            in += user.valueNames().size();
            // The name has no leading backslash, so it is looked up below the key just opened.
            if (user.openKey("Half", false))
                in += user.valueNames().size();
        }
        // Any count between 0 and 2000 would mean that a half-written import became visible.
        ASSERT_TRUE(in == 0 || in == static_cast<std::size_t>(values))
            << "round " << round << ": " << in << " values in";
        ++(in == 0 ? none : all);
        user.closeKey();
        // The next round must start without the key, or values left from this one would count as
        // its result.
        user.deleteTree("Software\\Many");
    }
    // The split is printed and not checked, since it depends on the machine's speed. If one count
    // is 0, the delays missed one side of the write.
    std::printf("killed imports: %d left nothing, %d left everything\n", none, all);
}

}  // namespace
