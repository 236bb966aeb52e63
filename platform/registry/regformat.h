#pragma once

// The text of hives and of import/export files: one codec for both. A hive is
// key lines ([path below the hive root]) each followed by value lines
// ("name"=data); an import file is the same with the root's name leading each
// key line ([HKEY_CURRENT_USER\path]). Also the platform's limits on names.
// Nothing here knows of hive files, locks or the store that keeps them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/hivetree.h"
#include "platform/registry/regvalue.h"

namespace lexaro::reg {

// Limits of the Windows registry, enforced everywhere a name enters the store.
inline constexpr std::size_t kMaxKeyNameLength = 255;  // one part of a key path
inline constexpr std::size_t kMaxKeyLevels = 512;      // parts below a hive's root
inline constexpr std::size_t kMaxValueNameLength = 16383;

// Length of a name as the platform counts it (UTF-16 units): a UTF-8 sequence
// counts one (two above U+FFFF), a byte that is not valid UTF-8 counts one.
std::size_t NameLength(std::string_view name);

// "A\B\\C\" to {"A", "B", "C"}: leading, trailing and doubled backslashes are ignored.
std::vector<std::string> SplitKeyPath(std::string_view path);

// Why a key path cannot be stored (control character, a part too long, too
// many levels), or "" when it can. `parts` are counted from the hive's root.
std::string KeyPartsProblem(const std::vector<std::string>& parts);
// The same for a path below `root` (HKEY_CLASSES_ROOT lies two levels down).
std::string KeyPathProblem(Root root, std::string_view path);
// Why a value name cannot be stored, or "".
std::string ValueNameProblem(std::string_view name);

// "HKCU\Software\X" (or a long root name) to a root and a path joined by
// single backslashes. Throws RegistryError (kErrorInvalidParameter) for an
// unknown root or a key the store cannot hold.
KeyName ParseKeyName(std::string_view text);
// "HKEY_CURRENT_USER\Software\X".
std::string FullKeyName(const KeyName& key);

namespace format {

// Escapes a string for a quoted field: \\ \" \n \r \t and \xHH for other
// control bytes; other bytes (UTF-8 included) are kept.
std::string Quote(std::string_view s);
// "name"=data for one value ("@" for the default value); long binary data is
// continued over several lines.
std::string ValueLine(std::string_view name, const RegValue& v);

// One key line or one value line (continuation lines joined).
struct Entry {
    bool isKey = false;
    int line = 0;      // where it starts
    std::string key;   // key line: the text between the brackets, blanks trimmed
    std::string name;  // value line: "" for the default value
    RegValue value;
};

// Reads entries one by one; blank lines and ';' comments are skipped, CRLF
// and blanks around '=', ':' and ',' are accepted. Every error is a
// RegistryError (kErrorBadFormat) reading "<where> line N: what".
class Reader {
public:
    Reader(std::string_view text, std::string where);
    // False at the end of the text.
    bool next(Entry& out);
    [[noreturn]] void fail(int line, const std::string& what) const;

private:
    bool atEnd() const { return m_pos >= m_s.size(); }
    char peek() const { return atEnd() ? '\0' : m_s[m_pos]; }
    bool atEndOfLine() const;
    void skipBlanks();
    void endLine(bool hadText);
    bool take(std::string_view word);
    bool continuation();
    [[noreturn]] void fail(const std::string& what) const { fail(m_line, what); }
    std::string quoted();
    std::uint64_t hexNumber(std::size_t maxDigits);
    std::vector<std::uint8_t> hexBytes();
    void keyLine(Entry& out);
    void valueLine(Entry& out);

    std::string_view m_s;
    std::string m_where;
    std::size_t m_pos = 0;
    int m_line = 1;
    bool m_sawKey = false;
};

// The change counter of a hive's first line ("; Lexaro registry hive, change
// N"); nullopt for a text without one (a hive written by hand).
std::optional<std::uint64_t> ReadChange(std::string_view text);
// Builds the tree of a hive's text: keys in any order and repeated key lines
// merge, a repeated value name keeps the last data. Throws RegistryError
// (kErrorBadFormat) "Registry hive FILE line N: what" for text that is not a
// hive or holds a name the store cannot hold.
std::unique_ptr<HiveKey> ParseHive(std::string_view text, const std::filesystem::path& file);
// The hive's text: the counter line, a comment, then a [path] line for each
// key that holds values or has no subkeys, followed by its value lines.
// Reuses and refreshes each key's cached value lines; `sizeHint` is the
// expected length.
std::string SerializeHive(const HiveKey& root, std::uint64_t change, std::size_t sizeHint = 0);
// Parses a whole hive text and writes it back in the store's own layout.
// Throws RegistryError naming `file` and the line for text that is not a hive.
std::string Normalize(std::string_view text, const std::filesystem::path& file);

// The export file: a comment line, then one [full key name] line per key
// followed by its value lines.
std::string ExportText(const std::vector<KeyValues>& keys);
// Reads an export (import) file; throws RegistryError "FILE line N: what".
std::vector<KeyValues> ParseExport(std::string_view text, const std::filesystem::path& file);

}  // namespace format

}  // namespace lexaro::reg
