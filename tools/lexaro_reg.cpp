// lexaro-reg: a command-line tool over the registry store, in the manner of
// Windows' reg. Exit codes: 0 done, 1 the operation failed, 2 bad usage.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/regformat.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii.h"
#include "tools/regtext.h"

namespace {

using namespace lexaro;
using namespace lexaro::regtool;
using reg::Access;
using reg::FullKeyName;
using reg::KeyName;
using reg::Registry;
using reg::RegValue;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The raw string is printed as it stands, so the backslashes in key paths and in \0 need no
// escaping. A closing parenthesis directly followed by a double quote anywhere in the text would
// end it early.
const char* const kHelp =
    R"(lexaro-reg: reads and changes the Lexaro registry store, in the manner of reg.

Usage:
  lexaro-reg query  KEY [/v NAME | /ve] [/s] [/se SEP]
  lexaro-reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]
  lexaro-reg delete KEY [/v NAME | /ve | /va] [/f]
  lexaro-reg export KEY FILE [/y]
  lexaro-reg import FILE
  lexaro-reg --help

KEY      ROOT\path\to\key; ROOT is HKLM, HKCU, HKCR or HKEY_LOCAL_MACHINE,
         HKEY_CURRENT_USER, HKEY_CLASSES_ROOT (HKCR is HKLM\SOFTWARE\Classes).
/v NAME  the value NAME; /ve the key's default (unnamed) value.
/s       query: also every subkey. With /v, searches the tree for NAME.
         Query shows strings as they are stored, line breaks included.
/se SEP  query: joins REG_MULTI_SZ strings with SEP (default \0).
/t TYPE  add: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,
         REG_QWORD or REG_BINARY.
/d DATA  add: the data. REG_DWORD and REG_QWORD take a decimal number or
         0x and hex digits; REG_BINARY takes pairs of hex digits (0A1BFF);
         REG_MULTI_SZ takes its strings separated by the two characters \0
         ("one\0two"), or by SEP given with /s. Empty data is an empty list.
         Left out, the data is empty (0 for numbers).
/f       add, delete: no question before overwriting or deleting.
/va      delete: every value of the key (its subkeys stay).
         delete without /v, /ve or /va removes the key with all its subkeys.
/y       export: overwrite FILE without a question.

export writes the key and its subkeys as text: a [ROOT\path] line per key,
then one line per value in the store's own hive format; import reads such a
file (of at most 64 MiB), checks all of it, and writes every key and value
in it as one change of each hive: all of the file is in, or none of it.

Names as on Windows: key names of at most 255 characters, keys at most 512
levels deep (HKCR counts from HKLM), value names of at most 16,383 characters.

Add without /v or /ve only creates the key.
Questions are asked on standard error and answered on standard input; an
answer other than y or yes cancels.

Exit codes: 0 success, 1 the operation failed (not found, access refused,
damaged hive, cancelled), 2 bad usage (unknown command, option, root or
type, malformed data).

Example, the French interface for every user:
  lexaro-reg add HKLM\SOFTWARE\Velmora\Lexaro /v Language /t REG_DWORD /d 1 /f
)";

// The operation could not be done; the text says why.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Query, delete and export share this text for a missing key and for a missing value, so the
// message alone does not tell the two apart.
const char* const kNotFound = "The system was unable to find the specified registry key or value.";

// One set of fields serves all commands. parseArguments fills only those the command's entry in
// kCommands permits, and the rest keep these defaults.
struct Options {
    std::string command;
    std::vector<std::string> operands;
    // Unset means /v was not given. An empty name is refused by parseArguments, so the default
    // value can be reached through /ve alone.
    std::optional<std::string> valueName;  // /v
    bool defaultValue = false;             // /ve
    bool allValues = false;                // /va
    bool recurse = false;                  // /s in query
    std::optional<std::string> separator;  // /s in add, /se in query
    // Kept optional so that parseArguments can tell a given /t or /d from a missing one; add puts
    // in REG_SZ and empty data later.
    std::optional<std::string> type;       // /t
    std::optional<std::string> data;       // /d
    bool force = false;                    // /f
    bool overwriteFile = false;            // /y

    // False means the command is about the key as a whole, or about all of its values.
    bool namesValue() const { return valueName || defaultValue; }
    // The default value's name is the empty string, which is what /ve yields here. The result is
    // also empty when no value was named, so check namesValue() before relying on it.
    std::string name() const { return valueName.value_or(""); }
};

bool isHelp(const std::string& arg) {
    const std::string a = ascii::ToLowerCopy(arg);
    return a == "--help" || a == "-h" || a == "/?" || a == "-?" || a == "help";
}

// Options each command takes; those followed by a value are listed apart.
struct CommandSpec {
    const char* name;
    // An exact count: both fewer and more operands are refused.
    std::size_t operands;
    const char* operandNames;
    // Option names in both lists are in lower case with a leading slash, the form parseArguments
    // brings each argument to before it looks them up.
    std::vector<std::string> flags;
    std::vector<std::string> valued;
};

// The letter /s stands among the flags for query but among the valued options for add, so only add
// takes the next argument with it. A new option needs an entry here and an assignment in
// parseArguments; a new command also needs its own branch in run, where whatever is left over goes
// to import.
const CommandSpec kCommands[] = {
    {"query", 1, "KEY", {"/ve", "/s"}, {"/v", "/se"}},
    {"add", 1, "KEY", {"/ve", "/f"}, {"/v", "/t", "/s", "/d"}},
    {"delete", 1, "KEY", {"/ve", "/va", "/f"}, {"/v"}},
    {"export", 2, "KEY and FILE", {"/y"}, {}},
    {"import", 1, "FILE", {}, {}},
};

bool contains(const std::vector<std::string>& list, const std::string& s) {
    for (const auto& x : list)
        if (x == s)
            return true;
    return false;
}

// Something that reads as an option (/x, -ab) rather than as a key or a path.
bool looksLikeOption(const std::string& arg) {
    // One or two characters must follow the slash or dash. "/ve" reads as an option, while "/tmp"
    // has four characters and stays an operand.
    if (arg.size() < 2 || arg.size() > 3 || (arg[0] != '/' && arg[0] != '-'))
        return false;
    // Anything but letters after the prefix makes it an operand: "/a1" is one.
    for (std::size_t i = 1; i < arg.size(); ++i)
        if (!ascii::IsAlpha(arg[i]))
            return false;
    return true;
}

// Works in three stages: find the command, walk the arguments, then check the combination. It
// throws UsageError at the first problem and never opens the store, so a bad command line changes
// nothing.
Options parseArguments(const std::vector<std::string>& args) {
    if (args.empty())
        throw UsageError("no command given");
    Options o;
    o.command = ascii::ToLowerCopy(args[0]);
    const CommandSpec* spec = nullptr;
    // The loop variable must be a reference: spec keeps pointing into the static table after the
    // loop, whereas the address of a copy would dangle.
    for (const auto& c : kCommands)
        if (o.command == c.name)
            spec = &c;
    if (!spec)
        throw UsageError("unknown command '" + args[0] + "'");

    std::vector<std::string> seen;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Bound to this element before i moves on to an option's value, so the messages below
        // still name the option itself.
        const std::string& arg = args[i];
        if (!looksLikeOption(arg)) {
            o.operands.push_back(arg);
            continue;
        }
        // Dash and slash, capital and small letters all come to one form: "-V" becomes "/v".
        // Because seen holds this form, "-V" after "/v" counts as given twice.
        std::string opt = "/" + ascii::ToLowerCopy(arg.substr(1));
        const bool flag = contains(spec->flags, opt);
        const bool valued = contains(spec->valued, opt);
        if (!flag && !valued)
            throw UsageError(arg + " is not an option of " + o.command);
        if (contains(seen, opt))
            throw UsageError(arg + " is given twice");
        seen.push_back(opt);
        std::string value;
        if (valued) {
            // For "query K /v" there are three arguments and i is 2, so i + 1 reaches the end and
            // the value is missing.
            if (i + 1 >= args.size())
                throw UsageError(arg + " needs a value");
            // The next argument is taken whatever it looks like, and the loop then skips it. With
            // "/d /f" the data is "/f" and force stays off.
            value = args[++i];
        }
        if (opt == "/v")
            o.valueName = value;
        if (opt == "/ve")
            o.defaultValue = true;
        if (opt == "/va")
            o.allValues = true;
        // Only /s needs the command to settle its meaning: recursion for query, a separator for
        // add.
        if (opt == "/s" && o.command == "query")
            o.recurse = true;
        if ((opt == "/s" && o.command == "add") || opt == "/se")
            o.separator = value;
        if (opt == "/t")
            o.type = value;
        if (opt == "/d")
            o.data = value;
        if (opt == "/f")
            o.force = true;
        if (opt == "/y")
            o.overwriteFile = true;
    }
    if (o.operands.size() != spec->operands) {
        if (o.operands.size() < spec->operands)
            throw UsageError(o.command + " needs " + spec->operandNames);
        // The index equals the permitted count, so it names the first operand too many: "query A
        // B" permits one and reports B. The outer test and the throw above ensure that this
        // element exists.
        throw UsageError("unexpected argument '" + o.operands[spec->operands] + "'");
    }
    // An empty name would silently address the default value, as name() returns the same empty
    // string for /ve.
    if (o.valueName && o.valueName->empty())
        throw UsageError("/v needs a value name; use /ve for the default value");
    if (o.valueName && o.defaultValue)
        throw UsageError("/v and /ve exclude each other");
    if (o.allValues && (o.valueName || o.defaultValue))
        throw UsageError("/va excludes /v and /ve");
    // Limited to add, because query may use /se without naming a value: it then applies to every
    // value shown.
    if ((o.type || o.data || o.separator) && o.command == "add" && !o.namesValue())
        throw UsageError("/t, /d and /s need /v NAME or /ve");
    if (o.separator && o.separator->empty())
        throw UsageError("the separator must not be empty");
    return o;
}

// Only HKCU has the user hive; the other roots, HKCR among them, give the machine hive.
std::string hiveOf(reg::Root root) {
    return (root == reg::Root::CurrentUser ? reg::UserHivePath() : reg::MachineHivePath()).string();
}

// Returns the exception instead of throwing it, so that each caller's own throw shows where
// control leaves. The hive's path tells the user which file refused the change.
Failure accessDenied(const KeyName& key) {
    return Failure("Access is denied: " + FullKeyName(key) + " cannot be changed (hive " +
                   hiveOf(key.root) + ")");
}

// Questions go to standard error so that standard output holds only results.
bool confirm(const std::string& question) {
    std::cerr << question << " (Yes/No)? " << std::flush;
    std::string answer;
    // End of input counts as a refusal, so an unattended run without /f or /y cancels instead of
    // going ahead.
    if (!std::getline(std::cin, answer)) {
        std::cerr << "\n";  // no answer at all: keep the message that follows on its own line
        answer.clear();
    }
    // Case, trailing blanks and a trailing carriage return are dropped, so "YES \r" becomes "yes".
    // A leading blank stays and makes the answer a no.
    answer = ascii::ToLowerCopy(answer);
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
    return answer == "y" || answer == "yes";
}

// Returns only with consent and otherwise throws, so callers simply put the change after the call.
// Either flag skips the question without reading standard input; no command accepts both.
void confirmOrCancel(const Options& o, const std::string& question) {
    if (!o.force && !o.overwriteFile && !confirm(question))
        throw Failure("The operation was cancelled.");
}

// A key's values (creation order) and subkey names; nullopt when it is missing.
struct KeyContents {
    std::vector<std::pair<std::string, RegValue>> values;
    std::vector<std::string> subkeys;
};

// Each call opens the key afresh. When a tree is walked, a key can therefore vanish between being
// listed by its parent and being read here, and callers must handle nullopt for subkeys too.
std::optional<KeyContents> readKey(const KeyName& key) {
    Registry r(Access::Read);
    r.setRoot(key.root);
    if (!r.openKey(key.path, false))
        return std::nullopt;
    KeyContents out;
    out.values = r.readAllValues();
    out.subkeys = r.subkeyNames();
    return out;
}

KeyName subkey(const KeyName& key, const std::string& name) {
    // A root has an empty path and must not contribute a backslash: "SOFTWARE" under HKLM stays
    // "SOFTWARE", and "Velmora" below that gives "SOFTWARE\Velmora".
    return {key.root, key.path.empty() ? name : key.path + "\\" + name};
}

// Lets remove report a missing key as not found before it opens the store for writing, where a
// failed open is reported as refused access.
bool keyExists(const KeyName& key) {
    Registry r(Access::Read);
    r.setRoot(key.root);
    return r.openKey(key.path, false);
}

// ---------------------------------------------------------------------------
// Commands

std::string valueDisplayLine(const std::string& name, const RegValue& v,
                             std::string_view separator) {
    return "    " + (name.empty() ? std::string("(Default)") : name) + "    " +
           reg::TypeName(v.type) + "    " + DisplayData(v, separator) + "\n";
}

int query(const Options& o) {
    const KeyName key = ParseKeyName(o.operands[0]);
    const std::string separator = o.separator.value_or(std::string(kDefaultMultiSeparator));
    // With /s as well, the name is a search term for the whole tree and is handled further down.
    if (o.namesValue() && !o.recurse) {
        // One value: read alone, not with all of its key's.
        Registry r(Access::Read);
        r.setRoot(key.root);
        if (!r.openKey(key.path, false))
            throw Failure(kNotFound);
        const auto v = r.readValue(o.name());
        if (!v)
            throw Failure(kNotFound);
        // The name typed may differ in case from the stored one. Asked for LANGUAGE where Language
        // is stored, the loop below makes the output say Language.
        std::string shownName = o.name();
        for (const auto& name : r.valueNames())
            if (ascii::EqualNoCase(name, o.name()))
                shownName = name;  // as it was created
        std::cout << "\n"
                  << FullKeyName(key) << "\n"
                  << valueDisplayLine(shownName, *v, separator) << "\n";
        return kExitOk;
    }
    auto top = readKey(key);
    if (!top)
        throw Failure(kNotFound);

    std::string out;
    if (!o.recurse) {
        out += "\n" + FullKeyName(key) + "\n";
        for (const auto& [name, v] : top->values) out += valueDisplayLine(name, v, separator);
        if (!top->subkeys.empty())
            out += "\n";
        for (const auto& sub : top->subkeys) out += FullKeyName(subkey(key, sub)) + "\n";
        std::cout << out;
        return kExitOk;
    }
    // The whole tree, parents before children; with a name, only its matches.
    int matches = 0;
    // An explicit stack replaces recursion, so deep trees do not use up the call stack. Its
    // entries carry contents already read.
    std::vector<std::pair<KeyName, KeyContents>> stack{{key, *top}};
    while (!stack.empty()) {
        // The entry is moved into locals before the pop, since a reference to it would dangle once
        // it is removed.
        auto [k, contents] = std::move(stack.back());
        stack.pop_back();
        std::string lines;
        for (const auto& [name, v] : contents.values)
            if (!o.namesValue() || ascii::EqualNoCase(name, o.name())) {
                lines += valueDisplayLine(name, v, separator);
                ++matches;
            }
        // In a search, a key without a match leaves no heading behind.
        if (!o.namesValue() || !lines.empty())
            out += "\n" + FullKeyName(k) + "\n" + lines;
        // Pushed in reverse so that the first subkey is popped first: for A and B, B goes on
        // before A, and A's whole subtree is printed before B.
        for (auto it = contents.subkeys.rbegin(); it != contents.subkeys.rend(); ++it) {
            KeyName child = subkey(k, *it);
            // A subkey that has gone since it was listed is left out, not treated as an error.
            if (auto c = readKey(child))
                stack.emplace_back(child, std::move(*c));
        }
    }
    if (o.namesValue()) {
        // Printed even for zero matches; the Failure then adds the error text and exit code 1.
        out += "\nEnd of search: " + std::to_string(matches) + " match(es) found.\n";
        std::cout << out;
        if (matches == 0)
            throw Failure(kNotFound);
        return kExitOk;
    }
    std::cout << out;
    return kExitOk;
}

// A hive keeps no values at its very root; HKCR's root is a real key.
void checkValuesCanBeKept(const KeyName& key) {
    // Import also calls this, but only for keys that carry values, so a bare root key in a file
    // passes.
    if (key.path.empty() && key.root != reg::Root::ClassesRoot)
        throw UsageError("values cannot be kept directly under " + reg::RootName(key.root) +
                         "; name a key below it");
}

int add(const Options& o) {
    const KeyName key = ParseKeyName(o.operands[0]);
    // Everything is checked before anything is created.
    std::optional<RegValue> value;
    if (o.namesValue()) {
        checkValuesCanBeKept(key);
        // The function returns the problem as text; an empty string means the name is acceptable.
        if (std::string problem = reg::ValueNameProblem(o.name()); !problem.empty())
            throw UsageError(problem);
        const std::string typeText = o.type.value_or("REG_SZ");
        const auto type = reg::TypeFromName(typeText);
        if (!type)
            throw UsageError(
                "unknown type '" + typeText +
                "' (use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD or REG_BINARY)");
        if (o.separator && *type != reg::ValueType::MultiSz)
            throw UsageError("/s applies to REG_MULTI_SZ only");
        // With /t REG_MULTI_SZ, /s set to a comma and /d "a,b", the data is split into the strings
        // a and b.
        value = ParseData(*type, o.data.value_or(""),
                          o.separator.value_or(std::string(kDefaultMultiSeparator)));
    }
    Registry r(Access::All);
    r.setRoot(key.root);
    // True asks for a missing key to be created, so a failure here is reported as refused access,
    // not as not found.
    if (!r.openKey(key.path, true))
        throw accessDenied(key);
    if (value) {
        // Only an existing value raises the question; a new one is written straight away.
        if (r.valueExists(o.name()))
            confirmOrCancel(o, "Value " + (o.defaultValue ? std::string("(Default)") : o.name()) +
                                   " exists, overwrite");
        r.writeValue(o.name(), *value);
    }
    std::cout << "The operation completed successfully.\n";
    return kExitOk;
}

int remove(const Options& o) {
    const KeyName key = ParseKeyName(o.operands[0]);
    // Without /v, /ve or /va the target is the key itself with everything below it.
    const bool wholeKey = !o.namesValue() && !o.allValues;
    if (wholeKey && key.path.empty())
        throw UsageError("a root key cannot be deleted");
    // Comes before any question, so the user is not asked to confirm deleting a key that is not
    // there.
    if (!keyExists(key))
        throw Failure(kNotFound);
    if (wholeKey) {
        confirmOrCancel(o, "Delete the registry key " + FullKeyName(key));
        Registry r(Access::All);
        r.setRoot(key.root);
        if (!r.deleteTree(key.path))
            throw accessDenied(key);
    } else {
        Registry r(Access::All);
        r.setRoot(key.root);
        // The key was found just above, so a failed open for writing is reported as refused
        // access.
        if (!r.openKey(key.path, false))
            throw accessDenied(key);
        if (o.allValues) {
            confirmOrCancel(o, "Delete all values under the registry key " + FullKeyName(key));
            for (const auto& name : r.valueNames())
                if (!r.deleteValue(name))
                    throw accessDenied(key);
        } else {
            if (!r.valueExists(o.name()))
                throw Failure(kNotFound);
            confirmOrCancel(o, "Delete the registry value " +
                                   (o.defaultValue ? std::string("(Default)") : o.name()));
            if (!r.deleteValue(o.name()))
                throw accessDenied(key);
        }
    }
    std::cout << "The operation completed successfully.\n";
    return kExitOk;
}

// Collects the whole tree in memory before touching the file, so a missing key or a declined
// question leaves an existing file as it was.
int exportKey(const Options& o) {
    const KeyName key = ParseKeyName(o.operands[0]);
    const std::string file = o.operands[1];
    std::vector<reg::KeyValues> keys;
    // Holds names only, unlike the stack in query; a key's contents are read when its turn comes.
    std::vector<KeyName> pending{key};
    while (!pending.empty()) {
        KeyName k = std::move(pending.back());
        pending.pop_back();
        auto contents = readKey(k);
        if (!contents) {
            // The list is empty only while the starting key is being read, since every later key
            // follows a successful read. Only a missing start is therefore an error.
            if (keys.empty())
                throw Failure(kNotFound);
            continue;  // removed meanwhile by someone else
        }
        // Reversed for the same order as query: each parent first, then its subkeys as listed.
        for (auto it = contents->subkeys.rbegin(); it != contents->subkeys.rend(); ++it)
            pending.push_back(subkey(k, *it));
        keys.push_back({k, std::move(contents->values)});
    }
    std::error_code ec;
    // The error_code form does not throw. If the check itself fails, the file counts as absent and
    // opening it below shows any real problem.
    if (std::filesystem::exists(file, ec))
        confirmOrCancel(o, "File " + file + " already exists. Overwrite");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << reg::format::ExportText(keys);
    // Closing flushes what is still buffered, so a full disk shows in the stream's state before
    // the test. That one test also covers a failed open.
    out.close();
    if (!out)
        throw Failure("cannot write " + file + ": " + std::strerror(errno));
    std::cout << "The operation completed successfully.\n";
    return kExitOk;
}

// An export of a 10,000-key hive is about a megabyte: a file past this is
// no export (a device such as /dev/zero would otherwise fill the memory).
constexpr std::size_t kMaxImportBytes = 64 * 1024 * 1024;

std::string readImport(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + file + ": " + std::strerror(errno));
    std::string text;
    std::vector<char> chunk(1 << 16);
    // The last, short read reports failure although it delivered bytes, which is why gcount is
    // tested too. A file of 70,000 bytes gives 65,536, then 4,464 with a failed read, then 0,
    // which ends the loop.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        // Tested before appending, so the text never grows past the limit; a file of exactly 64
        // MiB is still accepted.
        if (text.size() + static_cast<std::size_t>(in.gcount()) > kMaxImportBytes)
            throw Failure(file + " is larger than " + std::to_string(kMaxImportBytes >> 20) +
                          " MiB, far beyond any registry export; nothing was imported");
        text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end of the file does not set the bad state, so this catches real read errors,
    // after which the text would be incomplete.
    if (in.bad())
        throw Failure("cannot read " + file + ": " + std::strerror(errno));
    return text;
}

int importFile(const Options& o) {
    const std::string file = o.operands[0];
    const std::string text = readImport(file);
    std::vector<reg::KeyValues> keys;
    try {
        // The whole file is checked before anything is written.
        keys = reg::format::ParseExport(text, file);
        for (const auto& k : keys)
            if (!k.values.empty())
                checkValuesCanBeKept(k.key);
    } catch (const UsageError& e) {
        // The fault lies in the file's content, not in the command line, so it becomes a Failure:
        // exit code 1 and no hint about usage.
        throw Failure(e.what());
    } catch (const reg::RegistryError& e) {
        throw Failure(e.what());
    }
    // One write per hive under its lock: all of the file or nothing.
    try {
        reg::WriteKeys(keys);
    } catch (const reg::RegistryError& e) {
        // Only refused access gets a message naming the file. Other store errors go on to main,
        // which prints their own text and returns 1.
        if (e.code() == reg::kErrorAccessDenied)
            throw Failure("Access is denied: " + file + " cannot be imported (" + e.what() + ")");
        throw;
    }
    std::cout << "The operation completed successfully.\n";
    return kExitOk;
}

int run(const std::vector<std::string>& args) {
    // "lexaro-reg --help" or "lexaro-reg add /?"; elsewhere /? may be data.
    if ((!args.empty() && isHelp(args[0])) || (args.size() == 2 && isHelp(args[1]))) {
        std::cout << kHelp;
        return kExitOk;
    }
    const Options o = parseArguments(args);
    if (o.command == "query")
        return query(o);
    if (o.command == "add")
        return add(o);
    if (o.command == "delete")
        return remove(o);
    if (o.command == "export")
        return exportKey(o);
    // parseArguments admits only the names in kCommands, so import is all that remains here.
    return importFile(o);
}

}  // namespace

int main(int argc, char** argv) {
    // Leaves out the program's own name, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return run(args);
    } catch (const UsageError& e) {
        // Handlers are tried in order, so this one must stay ahead of the general one to keep exit
        // code 2 and the hint for bad usage.
        std::cerr << "ERROR: " << e.what() << "\nType \"lexaro-reg --help\" for usage.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        // Failures, and the store's own errors (damaged hive, refused write).
        std::cerr << "ERROR: " << e.what() << "\n";
        return kExitFailed;
    }
}
