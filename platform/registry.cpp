/*
 * Keeps a Windows-style registry in two text files, one for the machine and one for the user, and
 * gives Registry objects access to their keys and values. A Registry works from its root, access
 * mode and open path, and looks the key up anew in a cached tree of Nodes under g_mutex. Reads go
 * through withHive, which parses a file again only when its FileId has changed. Changes go through
 * mutateHive, which also takes a lock file, reads the hive afresh, alters the tree and replaces
 * the file whole by rename. A damaged hive raises RegistryError instead of passing for an empty
 * one.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/userdirs.h"

namespace fs = std::filesystem;

namespace lexaro::reg {

// ---------------------------------------------------------------------------
// Values and names

RegValue RegValue::sz(std::string s) {
    // Each factory fills only the member that belongs to its type and leaves the others at their
    // defaults, so readers must look at type before they pick text, strings, number or bytes.
    RegValue v;
    v.type = ValueType::Sz;
    v.text = std::move(s);
    return v;
}
RegValue RegValue::expandSz(std::string s) {
    RegValue v;
    v.type = ValueType::ExpandSz;
    v.text = std::move(s);
    return v;
}
RegValue RegValue::multiSz(std::vector<std::string> list) {
    RegValue v;
    v.type = ValueType::MultiSz;
    v.strings = std::move(list);
    return v;
}
// Dword and Qword share the 64-bit number member; here the upper half is zero because the argument
// has 32 bits.
RegValue RegValue::dword(std::uint32_t n) {
    RegValue v;
    v.type = ValueType::Dword;
    v.number = n;
    return v;
}
RegValue RegValue::qword(std::uint64_t n) {
    RegValue v;
    v.type = ValueType::Qword;
    v.number = n;
    return v;
}
RegValue RegValue::binary(std::vector<std::uint8_t> b) {
    RegValue v;
    v.type = ValueType::Binary;
    v.bytes = std::move(b);
    return v;
}

namespace {

// Folds ASCII letters only and ignores the locale, so UTF-8 bytes pass through unchanged and two
// names that differ in the case of an accented letter are different names.
char foldChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Gives the lookup key for Node::children. It must agree with equalsNoCase, or a key and a value
// would follow different rules about which names are the same.
std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = foldChar(c);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldChar(x) == foldChar(y);
           });
}

const struct {
    ValueType type;
    const char* name;
} kTypeNames[] = {
    {ValueType::Sz, "REG_SZ"},
    {ValueType::ExpandSz, "REG_EXPAND_SZ"},
    {ValueType::Binary, "REG_BINARY"},
    {ValueType::Dword, "REG_DWORD"},
    {ValueType::MultiSz, "REG_MULTI_SZ"},
    {ValueType::Qword, "REG_QWORD"},
};

}  // namespace

// An unlisted type gives "REG_NONE", which typeFromName does not accept back: that name yields
// nullopt.
std::string typeName(ValueType t) {
    for (const auto& e : kTypeNames)
        if (e.type == t)
            return e.name;
    return "REG_NONE";
}

std::optional<ValueType> typeFromName(std::string_view name) {
    for (const auto& e : kTypeNames)
        if (equalsNoCase(name, e.name))
            return e.type;
    return std::nullopt;
}

// Takes the long or the short name of a root in any case, but nothing after it: "HKLM\Software" is
// not recognised, so callers split the path first.
std::optional<Root> rootFromName(std::string_view name) {
    if (equalsNoCase(name, "HKEY_LOCAL_MACHINE") || equalsNoCase(name, "HKLM"))
        return Root::LocalMachine;
    if (equalsNoCase(name, "HKEY_CURRENT_USER") || equalsNoCase(name, "HKCU"))
        return Root::CurrentUser;
    if (equalsNoCase(name, "HKEY_CLASSES_ROOT") || equalsNoCase(name, "HKCR"))
        return Root::ClassesRoot;
    return std::nullopt;
}

std::string rootName(Root r) {
    switch (r) {
        case Root::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case Root::CurrentUser:
            return "HKEY_CURRENT_USER";
        case Root::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
    }
    return {};
}

// The environment is read on every call, and an empty variable counts as unset. Since the cache is
// keyed by file path, a changed variable leads the next access to the other file without clearing
// anything.
fs::path machineHivePath() {
    if (const char* dir = std::getenv("LEXARO_REGISTRY_DIR"); dir && *dir)
        return fs::path(dir) / "machine.reg";
    return "/var/lib/lexaro/registry/machine.reg";
}

fs::path userHivePath() {
    if (const char* dir = std::getenv("LEXARO_REGISTRY_DIR"); dir && *dir)
        return fs::path(dir) / "user.reg";
    return ConfigHome() / "lexaro" / "user.reg";
}

// ---------------------------------------------------------------------------
// Text format

namespace format {

// Makes a string fit on one line, since the hive format is read line by line. Bytes from 0x80 up
// are written as they are, so UTF-8 stays readable. LineParser::quoted undoes exactly these
// escapes; a new escape must be added in both places.
std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Room for the backslash, the x, two hex digits and the closing zero: byte
                    // 0x01 becomes \x01.
                    char buf[5];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

namespace {
// Writes bytes as comma-separated pairs and breaks the line only after a comma, so a pair is never
// split. The prefix "a"=hex: takes 8 columns and each byte with its comma 3, so the first line
// ends after 23 bytes, at 8 + 69 = 77. Later lines start at column 2 and take 25 bytes.
void appendHexBytes(std::string& out, const std::vector<std::uint8_t>& bytes,
                    std::size_t startColumn) {
    static const char* digits = "0123456789abcdef";
    std::size_t column = startColumn;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
        column += 2;
        if (i + 1 < bytes.size()) {
            out += ',';
            ++column;
            // Wrap long data like regedit does, so a person can read the file.
            if (column > 76) {
                // The backslash must be the last character on the line, because parseHive joins
                // lines on it; the two leading spaces are skipped by hexBytes.
                out += "\\\n  ";
                column = 2;
            }
        }
    }
}
}  // namespace

// Gives the text after which serializeNode adds the line break. An empty name stands for the key's
// default value and is written as @, and parseHive refuses "" as a name, so there is one spelling
// for it.
std::string valueLine(std::string_view name, const RegValue& v) {
    std::string out = name.empty() ? std::string("@") : quote(name);
    out += '=';
    char buf[32];
    switch (v.type) {
        case ValueType::Sz:
            out += quote(v.text);
            break;
        case ValueType::ExpandSz:
            out += "expand:";
            out += quote(v.text);
            break;
        case ValueType::MultiSz:
            out += "multi:";
            // An empty list gives a bare "multi:", while a list holding one empty string gives
            // multi:"". The parser keeps the two apart.
            for (std::size_t i = 0; i < v.strings.size(); ++i) {
                if (i)
                    out += ',';
                out += quote(v.strings[i]);
            }
            break;
        case ValueType::Dword:
            // Fixed width with leading zeros: 10 is written as dword:0000000a. The mask drops
            // anything above 32 bits, which hexNumber(8) could not read back.
            std::snprintf(buf, sizeof buf, "dword:%08x",
                          static_cast<unsigned>(v.number & 0xffffffffu));
            out += buf;
            break;
        case ValueType::Qword:
            std::snprintf(buf, sizeof buf, "qword:%016llx",
                          static_cast<unsigned long long>(v.number));
            out += buf;
            break;
        case ValueType::Binary:
            out += "hex:";
            // At this point out holds nothing but the line so far, so its size is the column where
            // the data begins.
            appendHexBytes(out, v.bytes, out.size());
            break;
    }
    return out;
}

}  // namespace format

// ---------------------------------------------------------------------------
// In-memory hive

namespace {

// One key of the tree. The map is keyed by folded name for lookup and order, while name keeps the
// spelling that is shown and written. Children are owned through unique_ptr, so adding siblings
// does not move a Node. A pointer from value() lasts only until values grows or shrinks.
struct Node {
    std::string name;                                       // as created
    std::map<std::string, std::unique_ptr<Node>> children;  // by folded name: sorted without case
    std::vector<std::pair<std::string, RegValue>> values;   // creation order

    Node* child(std::string_view n) {
        auto it = children.find(fold(n));
        return it == children.end() ? nullptr : it->second.get();
    }
    // Finds or creates. An existing child keeps its first spelling, so adding "SOFTWARE" after
    // "Software" returns the same node, still named "Software".
    Node* addChild(std::string_view n) {
        auto& slot = children[fold(n)];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = std::string(n);
        }
        return slot.get();
    }
    RegValue* value(std::string_view n) {
        for (auto& [k, v] : values)
            if (equalsNoCase(k, n))
                return &v;
        return nullptr;
    }
};

// A fingerprint of a hive file, compared field by field to decide whether the cached tree still
// matches the disk. The defaults describe a missing file.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// A file that cannot be examined, for whatever reason, is reported as missing.
FileId statFile(const fs::path& p) {
    struct stat st {};
    FileId id;
    if (::stat(p.c_str(), &st) != 0)
        return id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    // Seconds and nanoseconds are joined into one number so that two writes within the same second
    // can still be told apart where the file system records it.
    id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

// The tree together with the fingerprint of the file it was read from. Both must change together,
// or loadLocked would hand out a stale tree.
struct Hive {
    FileId id;
    std::unique_ptr<Node> root = std::make_unique<Node>();
};

[[noreturn]] void parseFail(const fs::path& file, int line, const std::string& what) {
    throw RegistryError(kErrorBadFormat, "Registry hive " + file.string() + " line " +
                                             std::to_string(line) + ": " + what);
}

std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('\\', i);
        if (j == std::string_view::npos)
            j = path.size();
        if (j > i)
            parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the text of one value line from left to right. It keeps a view of the line and a reference
// to the file path, so both must outlive it. A take that does not match leaves the position alone,
// which lets the caller try one form after another.
class LineParser {
public:
    LineParser(std::string_view text, const fs::path& file, int line)
        : m_s(text), m_file(file), m_line(line) {}

    bool atEnd() const { return m_pos >= m_s.size(); }
    char peek() const { return atEnd() ? '\0' : m_s[m_pos]; }
    bool take(char c) {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    bool takeWord(std::string_view w) {
        if (m_s.substr(m_pos, w.size()) != w)
            return false;
        m_pos += w.size();
        return true;
    }
    [[noreturn]] void fail(const std::string& what) const { parseFail(m_file, m_line, what); }

    // Reads a string from its opening quote through its closing one and returns it unescaped.
    // Unknown escapes are errors rather than being copied, so damage is noticed when the hive is
    // read.
    std::string quoted() {
        if (!take('"'))
            fail("expected '\"'");
        std::string out;
        while (true) {
            if (atEnd())
                fail("unterminated string");
            char c = m_s[m_pos++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd())
                fail("unterminated escape");
            char e = m_s[m_pos++];
            switch (e) {
                case '\\':
                    out += '\\';
                    break;
                case '"':
                    out += '"';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'x': {
                    // Both digits are checked against the end of the line before either is used:
                    // \x1f gives byte 31, while \x1 at the end of the line fails.
                    int hi = m_pos < m_s.size() ? hexDigit(m_s[m_pos]) : -1;
                    int lo = m_pos + 1 < m_s.size() ? hexDigit(m_s[m_pos + 1]) : -1;
                    if (hi < 0 || lo < 0)
                        fail("bad \\x escape");
                    out += static_cast<char>(hi * 16 + lo);
                    m_pos += 2;
                    break;
                }
                default:
                    fail(std::string("unknown escape \\") + e);
            }
        }
    }

    // Accepts one to maxDigits digits. The count is checked after the loop, and a number that is
    // too long throws, so a value that wrapped round in n is never returned.
    std::uint64_t hexNumber(std::size_t maxDigits) {
        std::size_t start = m_pos;
        std::uint64_t n = 0;
        while (!atEnd() && hexDigit(peek()) >= 0) {
            n = n * 16 + static_cast<std::uint64_t>(hexDigit(peek()));
            ++m_pos;
        }
        std::size_t count = m_pos - start;
        if (count == 0 || count > maxDigits)
            fail("bad hexadecimal number");
        return n;
    }

    // Blank data is a valid empty value. Otherwise every comma must be followed by a byte: "0a,ff"
    // gives 10 and 255, while "0a," fails. Spaces are allowed around bytes because continued lines
    // are indented.
    std::vector<std::uint8_t> hexBytes() {
        std::vector<std::uint8_t> out;
        skipSpace();
        if (atEnd())
            return out;
        while (true) {
            skipSpace();
            int hi = hexDigit(peek());
            int lo = m_pos + 1 < m_s.size() ? hexDigit(m_s[m_pos + 1]) : -1;
            if (hi < 0 || lo < 0)
                fail("bad byte in hex data");
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            m_pos += 2;
            skipSpace();
            if (atEnd())
                return out;
            if (!take(','))
                fail("expected ',' in hex data");
        }
    }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t')) ++m_pos;
    }

private:
    std::string_view m_s;
    std::size_t m_pos = 0;
    const fs::path& m_file;
    int m_line;
};

// Builds a tree from the hive text or throws at the first bad line; nothing is skipped or
// repaired. Lines after a key line belong to that key until the next one. A key that appears twice
// is merged through addChild.
std::unique_ptr<Node> parseHive(const std::string& text, const fs::path& file) {
    auto root = std::make_unique<Node>();
    Node* current = nullptr;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        bool finalLine = end == std::string::npos;
        if (finalLine)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Joining continued lines moves lineNo on, so errors in the value name the line where it
        // began.
        int firstLine = lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (finalLine && !text.empty() && text.back() != '\n' && !line.empty()) {
            // A hive is always written with a final line break; a last line
            // without one means the file was cut short.
            parseFail(file, lineNo, "line cut short (no line end)");
        }
        // Continued hex data: a trailing backslash joins the next line.
        const bool comment = line.find_first_not_of(" \t") != std::string::npos &&
                             line[line.find_first_not_of(" \t")] == ';';
        // Only hex data continues over lines, and a comment never does, even if it quotes such a
        // line. Each joined line may itself end in a backslash, hence the loop.
        while (!comment && !line.empty() && line.back() == '\\' &&
               line.find("=hex:") != std::string::npos) {
            line.pop_back();
            // A trailing backslash promises more data, so ending here would pass off shortened
            // bytes as the whole value.
            if (pos >= text.size())
                parseFail(file, lineNo, "continuation at end of file");
            std::size_t e2 = text.find('\n', pos);
            if (e2 == std::string::npos)
                parseFail(file, lineNo + 1, "line cut short (no line end)");
            std::string next = text.substr(pos, e2 - pos);
            pos = e2 + 1;
            ++lineNo;
            if (!next.empty() && next.back() == '\r')
                next.pop_back();
            line += next;
        }
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';')
            continue;
        std::string_view body(line);
        body.remove_prefix(first);
        if (body.front() == '[') {
            // This also protects the substr below: a lone "[" fails here, so the body has at least
            // two characters when two are taken off. Only the outer brackets are removed, so a key
            // name may itself contain ']'.
            if (body.back() != ']')
                parseFail(file, firstLine, "key line without closing ']'");
            auto parts = splitPath(body.substr(1, body.size() - 2));
            // The top of a hive holds keys only; values there could not be written back.
            if (parts.empty())
                parseFail(file, firstLine, "key line without a key name");
            Node* n = root.get();
            // Parents that have no line of their own are created on the way, so [A\B] alone gives
            // both A and B.
            for (const auto& p : parts) n = n->addChild(p);
            current = n;
            continue;
        }
        if (!current)
            parseFail(file, firstLine, "value outside of any key");
        LineParser lp(body, file, firstLine);
        std::string name;
        if (lp.take('@')) {
            name.clear();
        } else {
            name = lp.quoted();
            if (name.empty())
                lp.fail("empty value name (use @ for the default value)");
        }
        if (!lp.take('='))
            lp.fail("expected '='");
        RegValue v;
        if (lp.peek() == '"') {
            v = RegValue::sz(lp.quoted());
        } else if (lp.takeWord("expand:")) {
            v = RegValue::expandSz(lp.quoted());
        } else if (lp.takeWord("multi:")) {
            // The type is set before the end is tested, so a bare "multi:" becomes an empty list
            // and not a value of the default type.
            v.type = ValueType::MultiSz;
            if (!lp.atEnd()) {
                v.strings.push_back(lp.quoted());
                while (lp.take(',')) v.strings.push_back(lp.quoted());
            }
        } else if (lp.takeWord("dword:")) {
            v = RegValue::dword(static_cast<std::uint32_t>(lp.hexNumber(8)));
        } else if (lp.takeWord("qword:")) {
            v = RegValue::qword(lp.hexNumber(16));
        } else if (lp.takeWord("hex:")) {
            v = RegValue::binary(lp.hexBytes());
        } else {
            lp.fail("unknown value type");
        }
        lp.skipSpace();
        if (!lp.atEnd())
            lp.fail("unexpected text after value");
        // When a name is repeated, in any case, the last data wins but the first spelling and
        // place stay. Without this the tree would hold two values of which lookups find only the
        // first.
        if (RegValue* existing = current->value(name))
            *existing = std::move(v);
        else
            current->values.emplace_back(std::move(name), std::move(v));
    }
    return root;
}

// Writes a key before its subkeys, in the sorted order of the map, so the same tree gives the same
// text. A key without values still gets its line, or it would be lost on the next read. The
// nameless top node has no line at all.
void serializeNode(std::string& out, const Node& n, std::string& path) {
    if (!path.empty()) {
        out += '\n';
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& [name, v] : n.values) {
            out += format::valueLine(name, v);
            out += '\n';
        }
    }
    for (const auto& [k, c] : n.children) {
        std::size_t len = path.size();
        if (!path.empty())
            path += '\\';
        path += c->name;
        serializeNode(out, *c, path);
        // One path buffer serves the whole walk; cutting it back to its former length makes it
        // right for the next sibling.
        path.resize(len);
    }
}

// The header is the only comment a written hive carries. The parser drops comments, so those added
// by hand disappear with the next change.
std::string serializeHive(const Node& root) {
    std::string out =
        "; Lexaro registry hive\n; [key path] lines open a key; \"name\"=value lines follow it.\n";
    std::string path;
    serializeNode(out, root, path);
    return out;
}

// ---------------------------------------------------------------------------
// Hive files: cache, lock, atomic replace

std::mutex g_mutex;  // guards g_cache and serialises this process's writers
// Keyed by file path. The map keeps references to its entries valid while others are added, but
// erasing an entry ends both the Hive and every Node pointer taken from it.
std::map<std::string, Hive> g_cache;

// Returns the tree for a file, parsing only when needed; the caller must hold g_mutex for the call
// and for as long as it uses the result. A missing file is an empty registry, while an unreadable
// or damaged one throws.
Hive& loadLocked(const fs::path& file) {
    // Taken before the file is read: if the file is replaced in between, the stored id is the
    // older one, so the next access sees a difference and reads again.
    FileId id = statFile(file);
    Hive& h = g_cache[file.string()];
    // The root is null after a failed change and forces a reload. For a missing file the ids can
    // match while the tree still has keys, for instance when the file vanished right after it was
    // written, so only an empty tree counts as current then.
    if (h.root && h.id == id && (id.exists || h.root->children.empty()))
        return h;
    if (!id.exists) {
        h.id = id;
        h.root = std::make_unique<Node>();
        return h;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw RegistryError(kErrorAccessDenied, "Cannot read registry hive " + file.string());
    std::stringstream ss;
    ss << in.rdbuf();
    auto root = parseHive(ss.str(), file);
    // Reached only when parsing succeeded, so a parse error leaves the entry's previous tree and
    // id in place, still paired.
    h.root = std::move(root);
    h.id = id;
    return h;
}

bool writableLocation(const fs::path& file) {
    if (::access(file.c_str(), F_OK) == 0)
        return ::access(file.c_str(), W_OK) == 0;
    // Missing file: the nearest existing folder must let us create it.
    fs::path dir = file.parent_path();
    // Climbs to the first folder that exists, as FileLock creates the missing ones. With only
    // /var/lib present, /var/lib/lexaro/registry/machine.reg is judged by /var/lib. The root
    // folder is its own parent, which ends the climb.
    while (!dir.empty() && ::access(dir.c_str(), F_OK) != 0) {
        if (dir == dir.parent_path())
            break;
        dir = dir.parent_path();
    }
    return ::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0;
}

// Holds an exclusive lock between processes for its lifetime. The lock sits on a separate ".lock"
// file because the hive is replaced by rename: a lock on the hive would stay with the old file
// while others opened the new one.
class FileLock {
public:
    explicit FileLock(const fs::path& hive) {
        std::error_code ec;
        // An error here is not reported on its own; without the folder the open below fails and
        // ok() turns false. Creating the folder here also lets writeAtomically put its temporary
        // file there.
        fs::create_directories(hive.parent_path(), ec);
        fs::path lock = hive;
        lock += ".lock";
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return;
        // Waits as long as another process holds the lock. A signal may interrupt the wait without
        // the lock being gained, so that case tries again.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd);  // closing releases the lock
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Readers see either the old hive or the new one, never half of it, because the content is
// completed under a temporary name first. On failure the temporary file is removed and the hive
// stays as it was.
bool writeAtomically(const fs::path& file, const std::string& content) {
    // The temporary name lies in the hive's own folder, since rename replaces a file atomically
    // only within one file system.
    fs::path tmp = file;
    tmp += ".tmp." + std::to_string(::getpid());
    struct stat st {};
    const bool existed = ::stat(file.c_str(), &st) == 0;
    // A new hive gets what the umask allows; a replaced one keeps its mode.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // Set explicitly because the mode passed to open is cut down by the umask.
    if (existed)
        ::fchmod(fd, st.st_mode & 07777);
    const char* p = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // A write may take only part of the data; the loop goes on from where it stopped.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename does, or a power loss could leave the hive's
    // name on an empty or partial file.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmp.c_str(), file.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. Failure is not reported, as the new hive
    // is already in place by now.
    int dfd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// ClassesRoot shares the machine file with LocalMachine; rootPrefix gives its place inside it.
fs::path hiveFile(Root r) {
    return r == Root::CurrentUser ? userHivePath() : machineHivePath();
}

// Path parts to put before every key of a root: .txt under ClassesRoot is the key
// SOFTWARE\Classes\.txt under LocalMachine, so both roots show the same data.
std::vector<std::string> rootPrefix(Root r) {
    if (r == Root::ClassesRoot)
        return {"SOFTWARE", "Classes"};
    return {};
}

// An empty list of parts gives the root itself; a null result means that some part of the path is
// missing.
Node* findPath(Node* root, const std::vector<std::string>& parts) {
    Node* n = root;
    for (const auto& p : parts) {
        n = n->child(p);
        if (!n)
            return nullptr;
    }
    return n;
}

// Read-only look at a hive: runs fn on the current tree under the process lock.
template <class Fn>
auto withHive(Root r, Fn&& fn) {
    // The mutex is not recursive, so fn must not call withHive or mutateHive. Nor may it return
    // pointers into the tree, since the next access can replace the tree; results are copied out.
    std::lock_guard lock(g_mutex);
    Hive& h = loadLocked(hiveFile(r));
    return fn(*h.root);
}

// Changes a hive: exclusive lock across processes, fresh read, change, atomic
// replace. fn returns false to make no change (nothing written).
template <class Fn>
bool mutateHive(Root r, Fn&& fn, const std::string& failMessage) {
    fs::path file = hiveFile(r);
    // The process mutex is taken before the file lock and held until the end, so threads queue
    // here and the cached tree cannot be read half changed.
    std::lock_guard lock(g_mutex);
    if (!writableLocation(file))
        throw RegistryError(kErrorAccessDenied, failMessage + ": access refused");
    FileLock flock(file);
    if (!flock.ok())
        throw RegistryError(kErrorAccessDenied, failMessage + ": access refused");
    // Under the lock the file is always read again: another process may have
    // replaced it in a way its size, time stamp and inode do not show.
    g_cache.erase(file.string());
    Hive& h = loadLocked(file);  // may throw for a damaged hive: nothing is written then
    // The change is made on the cached tree itself; when anything fails the
    // cache is dropped so the next access reads the file as it really is.
    try {
        // The tree stays cached after a false result, so fn must decide before it touches
        // anything: a change made first would be visible to readers but never written.
        if (!fn(*h.root))
            return false;
        if (!writeAtomically(file, serializeHive(*h.root)))
            throw RegistryError(kErrorAccessDenied, failMessage + ": access refused");
    } catch (...) {
        // A null root makes loadLocked read the file again, whatever its id says.
        h.root.reset();
        h.id = FileId{};
        throw;
    }
    // The rename gave the file a new identity. Recording it lets the next read use this tree,
    // which already matches what was written.
    h.id = statFile(file);
    return true;
}

}  // namespace

// Parses and writes out again without touching the disk or the cache; file only names the source
// in errors. Equivalent texts come out alike: keys sorted, comments gone, repeated values merged.
std::string format::normalize(std::string_view text, const fs::path& file) {
    return serializeHive(*parseHive(std::string(text), file));
}

void resetCache() {
    std::lock_guard lock(g_mutex);
    g_cache.clear();
}

// ---------------------------------------------------------------------------
// Registry object

Registry::Registry(Access access) : m_access(access) {}
Registry::~Registry() = default;

// The path below the root, without the root's name and, for ClassesRoot, without SOFTWARE\Classes.
// It needs no lock, so it may be called from inside withHive.
std::string Registry::currentPath() const {
    std::string out;
    for (const auto& p : m_path) {
        if (!out.empty())
            out += '\\';
        out += p;
    }
    return out;
}

// Opens the key at path, creating it if allowed, and changes the open key only on success: after a
// false result the former key is still open. A leading backslash or an empty path starts from the
// root. A damaged hive throws instead of giving false.
bool Registry::resolveOpen(std::string_view path, bool canCreate) {
    std::vector<std::string> parts = rootPrefix(m_root);
    // A path relative to an open key continues from it, as with the framework's object.
    if (m_open && !path.empty() && path.front() != '\\') {
        parts = rootPrefix(m_root);
        parts.insert(parts.end(), m_path.begin(), m_path.end());
    }
    auto rel = splitPath(path);
    parts.insert(parts.end(), rel.begin(), rel.end());
    const std::size_t prefix = rootPrefix(m_root).size();

    // Looks the key up and, if found, makes it the current path. Prefix parts are walked but not
    // stored, because fullPath adds them again: for ClassesRoot, opening ".TXT" created as ".txt"
    // stores just ".txt".
    auto capture = [&](Node& root) -> bool {
        Node* n = findPath(&root, parts);
        if (!n)
            return false;
        // Keep the case each key was created with.
        std::vector<std::string> canonical;
        Node* cur = &root;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            cur = cur->child(parts[i]);
            if (i >= prefix)
                canonical.push_back(cur->name);
        }
        m_path = std::move(canonical);
        return true;
    };

    // Full access is checked at opening time, so the caller learns of a hive it cannot change now
    // and not at the first write.
    if (m_access == Access::All && !writableLocation(hiveFile(m_root)))
        return false;
    if (withHive(m_root, capture)) {
        m_open = true;
        return true;
    }
    if (!canCreate)
        return false;
    // A key name must fit on its line in the hive file.
    for (const auto& p : rel)
        for (unsigned char ch : p)
            if (ch < 0x20 || ch == 0x7f)
                return false;
    try {
        // Creates every missing key on the way in one write. Refused access becomes a plain false
        // like other failed opens, while a damaged hive is still thrown so that it is not taken
        // for a missing key.
        mutateHive(
            m_root,
            [&](Node& root) {
                Node* n = &root;
                for (const auto& p : parts) n = n->addChild(p);
                return true;
            },
            "Failed to create key");
    } catch (const RegistryError& e) {
        if (e.code() == kErrorAccessDenied)
            return false;
        throw;
    }
    // The lock was released after the write, so the key is looked up again: this sets m_path and
    // notices if another process has deleted the key meanwhile.
    if (!withHive(m_root, capture))
        return false;
    m_open = true;
    return true;
}

bool Registry::openKey(std::string_view path, bool canCreate) {
    if (m_access == Access::Read && canCreate) {
        // Creating needs write access; a read-only object only opens.
        canCreate = false;
    }
    if (!resolveOpen(path, canCreate))
        return false;
    return true;
}

// On success the object stays read-only, so later writes and deletions through it are refused; a
// false result puts the former access back. Using Read also skips the writability test in
// resolveOpen.
bool Registry::openKeyReadOnly(std::string_view path) {
    Access saved = m_access;
    m_access = Access::Read;
    bool ok = resolveOpen(path, false);
    if (!ok)
        m_access = saved;
    return ok;
}

void Registry::closeKey() {
    m_open = false;
    m_path.clear();
}

namespace {
// Turns a path relative to a root into the one to follow from the top of the hive file.
std::vector<std::string> fullPath(Root r, const std::vector<std::string>& rel) {
    auto parts = rootPrefix(r);
    parts.insert(parts.end(), rel.begin(), rel.end());
    return parts;
}
}  // namespace

// Follows the same rule for relative paths as resolveOpen, but works without an open key and
// leaves the open one alone.
bool Registry::keyExists(std::string_view path) {
    std::vector<std::string> parts = fullPath(
        m_root,
        m_open && !path.empty() && path.front() != '\\' ? m_path : std::vector<std::string>{});
    auto rel = splitPath(path);
    parts.insert(parts.end(), rel.begin(), rel.end());
    return withHive(m_root, [&](Node& root) { return findPath(&root, parts) != nullptr; });
}

bool Registry::valueExists(std::string_view name) {
    if (!m_open)
        return false;
    auto parts = fullPath(m_root, m_path);
    return withHive(m_root, [&](Node& root) {
        Node* n = findPath(&root, parts);
        return n && n->value(name) != nullptr;
    });
}

// Tells two cases apart: a missing value is nullopt, while having no open key, or one deleted
// since it was opened, throws. The value is returned as a copy because the tree may be replaced
// once the lock is released.
std::optional<RegValue> Registry::readValue(std::string_view name) {
    if (!m_open)
        throw RegistryError(kErrorFileNotFound, "No registry key is open");
    auto parts = fullPath(m_root, m_path);
    return withHive(m_root, [&](Node& root) -> std::optional<RegValue> {
        Node* n = findPath(&root, parts);
        if (!n)
            throw RegistryError(kErrorFileNotFound,
                                "Registry key " + currentPath() + " no longer exists");
        RegValue* v = n->value(name);
        if (!v)
            return std::nullopt;
        return *v;
    });
}

namespace {
[[noreturn]] void invalidType(std::string_view name) {
    throw RegistryError(kErrorInvalidData, "Invalid data type for '" + std::string(name) + "'");
}
[[noreturn]] void missingValue(std::string_view name) {
    throw RegistryError(kErrorFileNotFound, "Value '" + std::string(name) + "' not found");
}
}  // namespace

// Accepts Dword only; a Qword is an invalid type even if it would fit. The 32 bits are read as
// signed, so dword:ffffffff gives -1.
std::int32_t Registry::readInteger(std::string_view name) {
    auto v = readValue(name);
    if (!v)
        missingValue(name);
    if (v->type != ValueType::Dword)
        invalidType(name);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->number));
}

// An ExpandSz value comes back as stored, with any variable references in it not expanded.
std::string Registry::readString(std::string_view name) {
    auto v = readValue(name);
    if (!v)
        missingValue(name);
    if (v->type != ValueType::Sz && v->type != ValueType::ExpandSz)
        invalidType(name);
    return v->text;
}

std::vector<std::uint8_t> Registry::readBinary(std::string_view name) {
    auto v = readValue(name);
    if (!v)
        missingValue(name);
    if (v->type != ValueType::Binary)
        invalidType(name);
    return v->bytes;
}

// Creates or replaces a value, its type included, and writes the hive before returning. Unlike
// deleteValue it reports every failure by throwing. An empty name sets the default value.
void Registry::writeValue(std::string_view name, const RegValue& value) {
    const std::string fail = "Failed to set data for '" + std::string(name) + "'";
    if (!m_open)
        throw RegistryError(kErrorFileNotFound, fail + ": no key is open");
    if (m_access == Access::Read)
        throw RegistryError(kErrorAccessDenied, fail + ": access refused");
    // The prefix counts here: values directly under ClassesRoot are allowed, as they belong to
    // SOFTWARE\Classes, while those at the top of the other two roots are refused.
    auto parts = fullPath(m_root, m_path);
    // The top of a hive holds keys only, as on Windows.
    if (parts.empty())
        throw RegistryError(kErrorAccessDenied, fail + ": access refused");
    mutateHive(
        m_root,
        [&](Node& root) {
            Node* n = findPath(&root, parts);
            if (!n)
                throw RegistryError(kErrorFileNotFound, fail + ": the key no longer exists");
            // An existing value keeps its spelling and its place; a new one goes last, which is
            // the order valueNames reports.
            if (RegValue* v = n->value(name))
                *v = value;
            else
                n->values.emplace_back(std::string(name), value);
            return true;
        },
        fail);
}

// False covers no open key, read-only or refused access, and a key or value that is not there; in
// these cases the file is not rewritten. Other errors, such as a damaged hive, are thrown.
bool Registry::deleteValue(std::string_view name) {
    if (!m_open || m_access == Access::Read)
        return false;
    auto parts = fullPath(m_root, m_path);
    try {
        return mutateHive(
            m_root,
            [&](Node& root) {
                Node* n = findPath(&root, parts);
                if (!n)
                    return false;
                auto it = std::find_if(n->values.begin(), n->values.end(),
                                       [&](const auto& p) { return equalsNoCase(p.first, name); });
                if (it == n->values.end())
                    return false;
                n->values.erase(it);
                return true;
            },
            "Failed to delete value '" + std::string(name) + "'");
    } catch (const RegistryError& e) {
        if (e.code() == kErrorAccessDenied)
            return false;
        throw;
    }
}

namespace {
// The path with the case each key was created with.
std::string storedPath(Node& root, const std::vector<std::string>& parts) {
    // The parts are full ones, so keys under ClassesRoot come out with SOFTWARE\Classes in front.
    // The walk stops at the first missing key and returns what it has.
    std::string out;
    Node* n = &root;
    for (const auto& p : parts) {
        n = n->child(p);
        if (!n)
            break;
        if (!out.empty())
            out += '\\';
        out += n->name;
    }
    return out;
}

// Removes the key at parts; with `tree`, removes its subkeys first, depth
// first and from the last index down, the order RegDeleteTree uses.
bool removeKey(Node& root, const std::vector<std::string>& parts, bool tree,
               std::vector<std::string>* order) {
    if (parts.empty())
        return false;  // a root itself cannot be deleted
    std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
    Node* parent = findPath(&root, parentParts);
    if (!parent)
        return false;
    Node* n = parent->child(parts.back());
    if (!n)
        return false;
    // Without `tree` a key that has subkeys is left alone, and the refusal comes before any
    // change, as mutateHive requires of a false result.
    if (!n->children.empty()) {
        if (!tree)
            return false;
        std::string path = storedPath(root, parts);
        // A std::function because the lambda calls itself. If A holds B and C, and C holds D, the
        // order is A\C\D, A\C, A\B and, added after the call, A.
        std::function<void(Node&, const std::string&)> clear = [&](Node& k,
                                                                   const std::string& kPath) {
            while (!k.children.empty()) {
                auto last = std::prev(k.children.end());
                // Built before the erase below, which destroys the node and its name.
                std::string childPath = kPath + "\\" + last->second->name;
                clear(*last->second, childPath);
                if (order)
                    order->push_back(childPath);
                k.children.erase(last);
            }
        };
        clear(*n, path);
    }
    // The path must be taken while the key is still in the tree, or storedPath would stop at its
    // parent.
    if (order)
        order->push_back(storedPath(root, parts));
    parent->children.erase(fold(parts.back()));
    return true;
}
}  // namespace

// Deletes only a key without subkeys. The path is relative to the open key, but an empty one means
// the root and is refused, so the open key cannot be deleted by passing nothing.
bool Registry::deleteKey(std::string_view path) {
    if (m_access == Access::Read)
        return false;
    auto parts = fullPath(m_root, m_open && !path.empty() && path.front() != '\\'
                                      ? m_path
                                      : std::vector<std::string>{});
    auto rel = splitPath(path);
    parts.insert(parts.end(), rel.begin(), rel.end());
    // Protects the roots themselves, including SOFTWARE\Classes when it is reached as ClassesRoot.
    if (parts.size() <= rootPrefix(m_root).size())
        return false;
    try {
        return mutateHive(
            m_root, [&](Node& root) { return removeKey(root, parts, false, nullptr); },
            "Failed to delete key");
    } catch (const RegistryError& e) {
        if (e.code() == kErrorAccessDenied)
            return false;
        throw;
    }
}

// Deletes a key with everything below it in a single write, so other processes see all of it or
// none. The names in order are gathered before the file is written, so they count only when the
// result is true; the early refusals leave the list untouched.
bool Registry::deleteTree(std::string_view path, std::vector<std::string>* order) {
    if (m_access == Access::Read)
        return false;
    auto parts = fullPath(m_root, m_open && !path.empty() && path.front() != '\\'
                                      ? m_path
                                      : std::vector<std::string>{});
    auto rel = splitPath(path);
    parts.insert(parts.end(), rel.begin(), rel.end());
    if (parts.size() <= rootPrefix(m_root).size())
        return false;
    try {
        return mutateHive(
            m_root,
            [&](Node& root) {
                if (order)
                    order->clear();
                return removeKey(root, parts, true, order);
            },
            "Failed to delete key");
    } catch (const RegistryError& e) {
        if (e.code() == kErrorAccessDenied)
            return false;
        throw;
    }
}

// Without an open key this lists the keys directly under the root. Names come sorted without
// regard to case but spelled as created; a key that no longer exists gives an empty list.
std::vector<std::string> Registry::subkeyNames() {
    auto parts = fullPath(m_root, m_open ? m_path : std::vector<std::string>{});
    return withHive(m_root, [&](Node& root) {
        std::vector<std::string> out;
        if (Node* n = findPath(&root, parts))
            for (const auto& [k, c] : n->children) out.push_back(c->name);
        return out;
    });
}

// Names come in creation order, with the default value as an empty string. Unlike subkeyNames,
// nothing is listed when no key is open.
std::vector<std::string> Registry::valueNames() {
    if (!m_open)
        return {};
    auto parts = fullPath(m_root, m_path);
    return withHive(m_root, [&](Node& root) {
        std::vector<std::string> out;
        if (Node* n = findPath(&root, parts))
            for (const auto& [k, v] : n->values) out.push_back(k);
        return out;
    });
}

}  // namespace lexaro::reg
