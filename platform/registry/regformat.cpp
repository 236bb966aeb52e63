/*
 * Converts registry hives and export lists to text and back, and checks key and value names before
 * they are stored. Reader walks a text line by line and hands out one Entry for each key or value
 * line; ParseHive builds a tree from these entries, while ParseExport collects a flat list. In the
 * other direction SerializeHive and ExportText both write values through ValueLine, whose quoting
 * and hex wrapping must stay in step with what Reader accepts. Problems in a text surface as
 * RegistryError with the file and line, whereas the name checks return a message that is empty
 * when the name is fine.
 */
#include "platform/registry/regformat.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <utility>

#include "platform/text/ascii.h"

namespace lexaro::reg {

// Counts the UTF-16 units a UTF-8 name would take, since the name limits are compared with this
// count and not with bytes. A two-byte letter such as é counts 1, a four-byte emoji counts 2, and
// malformed bytes still get a count instead of an error.
std::size_t NameLength(std::string_view s) {
    std::size_t count = 0;
    std::size_t i = 0;
    auto continuationAt = [&](std::size_t k) {
        return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xc0) == 0x80;
    };
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        std::size_t units = 1;
        if (b >= 0xc2 && b <= 0xdf) {
            len = 2;
        } else if (b >= 0xe0 && b <= 0xef) {
            len = 3;
        } else if (b >= 0xf0 && b <= 0xf4) {
            len = 4;
            units = 2;  // a surrogate pair in UTF-16
        }
        bool whole = true;
        for (std::size_t k = 1; k < len && whole; ++k) whole = continuationAt(i + k);
        // After a broken sequence only the lead byte is passed over and the bytes behind it are
        // looked at again: e2 82 followed by 'a' counts 3, for the lead, the stray continuation
        // byte and the letter.
        if (!whole) {
            len = 1;
            units = 1;
        }
        i += len;
        count += units;
    }
    return count;
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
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

namespace {

// Long names are cut in messages: a 16,000-character name helps nobody.
std::string Shown(std::string_view name) {
    if (name.size() <= 40)
        return std::string(name);
    return std::string(name.substr(0, 40)) + "...";
}

}  // namespace

// Returns the first problem found as message text, or an empty string when the parts can be
// stored. The parts must already be split, as a backslash inside a part is not looked for.
std::string KeyPartsProblem(const std::vector<std::string>& parts) {
    if (parts.size() > kMaxKeyLevels)
        return "the key path has " + std::to_string(parts.size()) + " levels; at most " +
               std::to_string(kMaxKeyLevels) + " are allowed";
    for (const auto& part : parts) {
        // A key name is written raw inside a [key] line, so a line break in
        // it would break the whole file.
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7f)
                return "the key name '" + Shown(part) + "' contains a control character";
        if (NameLength(part) > kMaxKeyNameLength)
            return "the key name '" + Shown(part) + "' is longer than " +
                   std::to_string(kMaxKeyNameLength) + " characters";
    }
    return {};
}

// Paths under ClassesRoot are checked with SOFTWARE\Classes in front, so those two levels count
// towards the limit: HKCR\.txt has three levels here, not one.
std::string KeyPathProblem(Root root, std::string_view path) {
    std::vector<std::string> parts;
    if (root == Root::ClassesRoot)
        parts = {"SOFTWARE", "Classes"};
    auto rel = SplitKeyPath(path);
    parts.insert(parts.end(), std::make_move_iterator(rel.begin()),
                 std::make_move_iterator(rel.end()));
    return KeyPartsProblem(parts);
}

// Only the length matters for a value name. Control characters are allowed, unlike in key names,
// because Quote escapes them when the name is written.
std::string ValueNameProblem(std::string_view name) {
    if (NameLength(name) > kMaxValueNameLength)
        return "the value name '" + Shown(name) + "' is longer than 16,383 characters";
    return {};
}

// Splits a full key name at the first backslash into root and path. A bare root such as HKLM is
// valid and gives an empty path; an unknown root or a path that cannot be stored throws.
KeyName ParseKeyName(std::string_view text) {
    const std::size_t slash = text.find('\\');
    const std::string_view rootText = text.substr(0, slash);
    const auto root = RootFromName(rootText);
    if (!root)
        throw RegistryError(kErrorInvalidParameter,
                            "unknown root '" + std::string(rootText) + "' in key name '" +
                                Shown(text) +
                                "' (use HKLM, HKCU, HKCR or HKEY_LOCAL_MACHINE, "
                                "HKEY_CURRENT_USER, HKEY_CLASSES_ROOT)");
    KeyName key;
    key.root = *root;
    if (slash == std::string_view::npos)
        return key;
    const std::string_view rest = text.substr(slash + 1);
    if (std::string problem = KeyPathProblem(key.root, rest); !problem.empty())
        throw RegistryError(kErrorInvalidParameter,
                            "key '" + Shown(text) + "' cannot be stored: " + problem);
    for (const auto& part : SplitKeyPath(rest)) {
        if (!key.path.empty())
            key.path += '\\';
        key.path += part;
    }
    return key;
}

std::string FullKeyName(const KeyName& key) {
    std::string out = RootName(key.root);
    if (!key.path.empty())
        out += "\\" + key.path;
    return out;
}

namespace format {

std::string Quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    // The characters are taken as unsigned so that UTF-8 bytes from 0x80 up are not seen as
    // negative and escaped as control characters; they are written as they are.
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
                    // Room for the backslash, the x, two digits and the terminating zero. Exactly
                    // two digits are written because Reader::quoted reads exactly two.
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

// The start column is the length of the text already on the line, so a long value name makes the
// first line hold fewer bytes.
void AppendHexBytes(std::string& out, const std::vector<std::uint8_t>& bytes,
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
                // The break comes after a comma, so a byte is never split and the last byte is
                // never followed by a break. After "a"=hex: (8 columns) the first line takes 23
                // bytes, as 8 + 23 * 3 = 77 is past 76; each further full line starts at column 2
                // and takes 25.
                out += "\\\n  ";
                column = 2;
            }
        }
    }
}

}  // namespace

// Gives the text of one value without a final line end, which the caller adds. The default value
// has an empty name and is written as @. Long binary data may span several lines.
std::string ValueLine(std::string_view name, const RegValue& v) {
    std::string out = name.empty() ? std::string("@") : Quote(name);
    out += '=';
    char buf[32];
    switch (v.type) {
        case ValueType::Sz:
            out += Quote(v.text);
            break;
        case ValueType::ExpandSz:
            out += "expand:";
            out += Quote(v.text);
            break;
        case ValueType::MultiSz:
            out += "multi:";
            // An empty list leaves nothing after "multi:", while a list of one empty string gives
            // multi:"", so the two stay distinct when read back.
            for (std::size_t i = 0; i < v.strings.size(); ++i) {
                if (i)
                    out += ',';
                out += Quote(v.strings[i]);
            }
            break;
        case ValueType::Dword:
            // Numbers are padded to full width, so 255 becomes dword:000000ff. The mask keeps the
            // low 32 bits, as the number field is shared with Qword.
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
            AppendHexBytes(out, v.bytes, out.size());
            break;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Reader

Reader::Reader(std::string_view text, std::string where) : m_s(text), m_where(std::move(where)) {}

// Never returns. The parsing code counts on this and carries on after a check as if the condition
// held.
void Reader::fail(int line, const std::string& what) const {
    throw RegistryError(kErrorBadFormat, m_where + " line " + std::to_string(line) + ": " + what);
}

// A carriage return ends a line only before a line feed or at the very end of the text. Elsewhere
// it is an ordinary character of the line.
bool Reader::atEndOfLine() const {
    return atEnd() || peek() == '\n' ||
           (peek() == '\r' && (m_pos + 1 == m_s.size() || m_s[m_pos + 1] == '\n'));
}

void Reader::skipBlanks() {
    while (peek() == ' ' || peek() == '\t') ++m_pos;
}

// Moves past the end of the current line. Files are always written with a
// final line break; a last line without one means the file was cut short.
void Reader::endLine(bool hadText) {
    if (peek() == '\r')
        ++m_pos;
    if (peek() == '\n') {
        ++m_pos;
        ++m_line;
        return;
    }
    if (hadText)
        fail("line cut short (no line end)");
}

// The position moves only on a match, so valueLine can try one type prefix after another from the
// same place.
bool Reader::take(std::string_view word) {
    if (m_s.substr(m_pos, word.size()) != word)
        return false;
    m_pos += word.size();
    return true;
}

// Hex data continues on the next line after a backslash ending a line.
bool Reader::continuation() {
    const std::size_t save = m_pos;
    if (peek() != '\\')
        return false;
    ++m_pos;
    skipBlanks();
    if (!atEndOfLine()) {
        // Blanks after the backslash were skipped too, so the old position is restored as a whole
        // and the caller sees the backslash again.
        m_pos = save;
        return false;
    }
    if (peek() == '\r')
        ++m_pos;
    if (atEnd())
        fail("continuation at the end of the file");
    // A line feed is certain here: atEndOfLine held, a carriage return has been passed and the end
    // of the text was ruled out.
    ++m_pos;  // '\n'
    ++m_line;
    // Drops the indent that AppendHexBytes puts at the start of a continued line.
    skipBlanks();
    return true;
}

// Reads a string in the form Quote writes and undoes its escapes. It must close on the same line,
// so a line break inside a value has to appear as an escape. On return the position is just behind
// the closing quote.
std::string Reader::quoted() {
    if (peek() != '"')
        fail("expected '\"'");
    ++m_pos;
    std::string out;
    while (true) {
        if (atEndOfLine())
            fail("unterminated string");
        const char c = m_s[m_pos++];
        if (c == '"')
            return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (atEndOfLine())
            fail("unterminated escape");
        const char e = m_s[m_pos++];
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
                const int hi = ascii::HexValue(peek());
                // The second digit is looked up directly, so its position is checked against the
                // end of the text first.
                const int lo = m_pos + 1 < m_s.size() ? ascii::HexValue(m_s[m_pos + 1]) : -1;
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

// Takes 1 to maxDigits digits; leading zeros are not required, so dword:ff is 255.
std::uint64_t Reader::hexNumber(std::size_t maxDigits) {
    const std::size_t start = m_pos;
    std::uint64_t n = 0;
    // One digit beyond the limit is let in on purpose so the check below can see it: with a limit
    // of 8, nine digits are read and refused instead of leaving the ninth as stray text. With 16
    // digits allowed, a seventeenth overflows n, but that result is never returned.
    while (ascii::HexValue(peek()) >= 0 && m_pos - start <= maxDigits)
        n = n * 16 + static_cast<std::uint64_t>(ascii::HexValue(m_s[m_pos++]));
    if (m_pos == start || m_pos - start > maxDigits)
        fail("bad hexadecimal number");
    return n;
}

// Reads comma-separated byte pairs, which may run over several lines. No data at all gives an
// empty vector, but a comma must be followed by another byte, if need be after a continuation.
std::vector<std::uint8_t> Reader::hexBytes() {
    std::vector<std::uint8_t> out;
    while (continuation()) {
    }
    if (atEndOfLine())
        return out;
    while (true) {
        const int hi = ascii::HexValue(peek());
        const int lo = m_pos + 1 < m_s.size() ? ascii::HexValue(m_s[m_pos + 1]) : -1;
        if (hi < 0 || lo < 0)
            fail("bad byte in hex data");
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        m_pos += 2;
        skipBlanks();
        // Whatever follows the last byte is left in place; valueLine refuses it unless it is
        // blank.
        if (peek() != ',')
            return out;
        ++m_pos;
        skipBlanks();
        while (continuation()) {
        }
    }
}

// The last non-blank character of the line has to be the closing bracket, so a name may contain
// one itself: [a]b] opens the key a]b. Key names have no escapes, and the path is passed on
// unsplit.
void Reader::keyLine(Entry& out) {
    ++m_pos;  // '['
    const std::size_t start = m_pos;
    while (!atEndOfLine()) ++m_pos;
    std::string_view body = m_s.substr(start, m_pos - start);
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.remove_suffix(1);
    if (body.empty() || body.back() != ']')
        fail("key line without closing ']'");
    body.remove_suffix(1);
    out.isKey = true;
    out.key.assign(ascii::Trim(body));
    m_sawKey = true;
    endLine(true);
}

void Reader::valueLine(Entry& out) {
    // Callers depend on this check: ParseHive uses its current key and ParseExport the last list
    // element without testing that there is one.
    if (!m_sawKey)
        fail("value outside of any [key]");
    // Callers reuse one Entry and move name and value out of it, so both are assigned afresh for
    // each value line.
    out.isKey = false;
    out.key.clear();
    if (peek() == '@') {
        ++m_pos;
        out.name.clear();
    } else {
        out.name = quoted();
        // The default value has one spelling only, the @ that ValueLine writes, so an empty quoted
        // name is refused.
        if (out.name.empty())
            fail("empty value name (use @ for the default value)");
        if (std::string problem = ValueNameProblem(out.name); !problem.empty())
            fail(problem);
    }
    skipBlanks();
    if (!take("="))
        fail("expected '='");
    skipBlanks();
    RegValue& v = out.value;
    if (peek() == '"') {
        v = RegValue::sz(quoted());
    } else if (take("expand:")) {
        skipBlanks();
        v = RegValue::expandSz(quoted());
    } else if (take("multi:")) {
        v = RegValue::multiSz({});
        skipBlanks();
        if (!atEndOfLine()) {
            v.strings.push_back(quoted());
            skipBlanks();
            while (take(",")) {
                skipBlanks();
                v.strings.push_back(quoted());
                skipBlanks();
            }
        }
    } else if (take("dword:")) {
        skipBlanks();
        v = RegValue::dword(static_cast<std::uint32_t>(hexNumber(8)));
    } else if (take("qword:")) {
        skipBlanks();
        v = RegValue::qword(hexNumber(16));
    } else if (take("hex:")) {
        skipBlanks();
        v = RegValue::binary(hexBytes());
    } else {
        fail("unknown value type");
    }
    skipBlanks();
    // Only blanks may follow a value. A comment needs a line of its own, so a semicolon here is an
    // error.
    if (!atEndOfLine())
        fail("unexpected text after the value");
    endLine(true);
}

// Fills out with the next key or value line and returns true, or returns false at the end of the
// text. Blank lines and lines starting with a semicolon, also after blanks, are skipped.
bool Reader::next(Entry& out) {
    while (!atEnd()) {
        skipBlanks();
        if (atEndOfLine()) {
            endLine(false);
            continue;
        }
        if (peek() == ';') {
            while (!atEndOfLine()) ++m_pos;
            endLine(true);
            continue;
        }
        // Taken before parsing, because hex data can move m_line on; errors the caller reports
        // through this number then point to the line where the entry starts.
        out.line = m_line;
        if (peek() == '[')
            keyLine(out);
        else
            valueLine(out);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Hives

namespace {

// The first line of a hive carries the change counter every writer bumps.
constexpr std::string_view kHeader = "; Lexaro registry hive, change ";

}  // namespace

// Reads the change counter from the first line alone, without parsing the hive. A missing header,
// no digits, or no line end right after the digits gives no number, so a header cut off within its
// digits is not taken for a smaller count.
std::optional<std::uint64_t> ReadChange(std::string_view text) {
    if (text.substr(0, kHeader.size()) != kHeader)
        return std::nullopt;
    std::size_t i = kHeader.size();
    std::uint64_t n = 0;
    std::size_t digits = 0;
    // Nineteen digits always fit into 64 bits. With a twentieth the loop stops early, the next
    // character is then a digit instead of a line end, and the result is nullopt.
    while (i < text.size() && ascii::IsDigit(text[i]) && digits < 19) {
        n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || i >= text.size() || (text[i] != '\n' && text[i] != '\r'))
        return std::nullopt;
    return n;
}

namespace {

// A subkey by its parent and folded name, for the parse.
struct ChildKey {
    // Stays valid during the parse, since keys live on the heap and a growing list of children
    // moves only the pointers to them.
    const HiveKey* parent;
    std::string folded;
    friend bool operator==(const ChildKey&, const ChildKey&) = default;
};
// The parent is mixed in so that equal names under different parents, as in A\X and B\X, do not
// all share one hash.
struct ChildKeyHash {
    std::size_t operator()(const ChildKey& k) const {
        return std::hash<std::string>{}(k.folded) ^
               (std::hash<const void*>{}(k.parent) * 0x9e3779b97f4a7c15ULL);
    }
};

}  // namespace

// Builds the tree in file order and sorts it afterwards. Until that sort the children are out of
// order, so child, addChild and removeChild, which use a binary search, must not be called on it.
// Any bad line throws, and the partly built tree is freed.
std::unique_ptr<HiveKey> ParseHive(std::string_view text, const std::filesystem::path& file) {
    auto root = std::make_unique<HiveKey>();
    Reader reader(text, "Registry hive " + file.string());
    Entry e;
    HiveKey* current = nullptr;
    // Keys are found through a hash while parsing and sorted once at the
    // end: a hand-made hive in any order parses in linear time.
    std::unordered_map<ChildKey, HiveKey*, ChildKeyHash> made;
    while (reader.next(e)) {
        if (e.isKey) {
            const auto parts = SplitKeyPath(e.key);
            // The top of a hive holds keys only; values there could not be written back.
            if (parts.empty())
                reader.fail(e.line, "key line without a key name");
            if (std::string problem = KeyPartsProblem(parts); !problem.empty())
                reader.fail(e.line, problem);
            HiveKey* n = root.get();
            for (const auto& p : parts) {
                ChildKey key{n, Fold(p)};
                // Key lines in a row mostly share their start.
                if (!n->children.empty() && n->children.back()->folded == key.folded) {
                    // Only the child added last is compared. After A\B\C, the line A\B\D finds A
                    // and B this way and looks in the map only for D.
                    n = n->children.back().get();
                    continue;
                }
                if (auto it = made.find(key); it != made.end()) {
                    // Reached when a line returns to an earlier key. Values then join those
                    // already there, and a repeated value name replaces the earlier data but keeps
                    // its place.
                    n = it->second;
                    continue;
                }
                auto c = std::make_unique<HiveKey>();
                // The first spelling is kept: after [App\One], a line [app\Two] adds Two below
                // App.
                c->name = p;
                c->folded = key.folded;
                HiveKey* raw = c.get();
                n->children.push_back(std::move(c));
                made.emplace(std::move(key), raw);
                n = raw;
            }
            current = n;
            continue;
        }
        current->setValue(std::move(e.name), std::move(e.value));
    }
    // A list of pending keys takes the place of recursion, so depth costs no stack. Text from
    // SerializeHive already has its keys in order, and the check spares it the sort.
    std::vector<HiveKey*> pending{root.get()};
    while (!pending.empty()) {
        HiveKey* n = pending.back();
        pending.pop_back();
        auto byName = [](const std::unique_ptr<HiveKey>& a, const std::unique_ptr<HiveKey>& b) {
            return a->folded < b->folded;
        };
        if (!std::is_sorted(n->children.begin(), n->children.end(), byName))
            std::sort(n->children.begin(), n->children.end(), byName);
        for (auto& c : n->children) pending.push_back(c.get());
    }
    return root;
}

// Writes every key that holds values or has no subkeys; a key that only
// leads to others is implied by their lines, so a deep key costs one line,
// not one per level.
std::string SerializeHive(const HiveKey& root, std::uint64_t change, std::size_t sizeHint) {
    // The size hint only reserves memory and has no effect on the text.
    std::string out;
    out.reserve(sizeHint + 4096);
    out += kHeader;
    out += std::to_string(change);
    out +=
        "\n; [key path] lines open a key (and every key on its path); \"name\"=value lines "
        "follow it.\n";
    // One level of the depth-first walk. The frames hold iterators into the children lists, so the
    // tree must not gain or lose keys meanwhile.
    struct Frame {
        const HiveKey* node;
        std::vector<std::unique_ptr<HiveKey>>::const_iterator next;
        std::size_t pathLength;  // of the path before this key's name was added
    };
    std::string path;
    std::vector<Frame> stack{{&root, root.children.begin(), 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.node->children.end()) {
            // Takes off this key's name and the backslash before it: with A\B in path and a stored
            // length of 1, A remains for the next sibling.
            path.resize(f.pathLength);
            stack.pop_back();
            continue;
        }
        const HiveKey& c = **f.next;
        // Advanced before the push_back below, which may move the stack's storage and leave f
        // dangling. The reference c points into the tree and is not affected.
        ++f.next;
        const std::size_t length = path.size();
        if (!path.empty())
            path += '\\';
        path += c.name;
        // With A holding only the subkey B, just [A\B] is written. A key without values and
        // subkeys needs its own line, or it would be gone after the next read.
        if (!c.values.empty() || c.children.empty()) {
            out += "\n[";
            out += path;
            out += "]\n";
            // setValue and eraseValue clear this flag, so values have to be changed through them
            // for the new data to reach the text. Filling the cache writes to the key although the
            // tree is const here.
            if (!c.linesValid) {
                c.lines.clear();
                for (const auto& [name, v] : c.values) {
                    c.lines += ValueLine(name, v);
                    c.lines += '\n';
                }
                c.linesValid = true;
            }
            out += c.lines;
        }
        stack.push_back({&c, c.children.begin(), length});
    }
    return out;
}

// Parses and writes again, which sorts keys, merges repeated ones, drops comments and evens out
// spacing. Values stay in their order, and the change number is kept, or 0 when the header has
// none.
std::string Normalize(std::string_view text, const std::filesystem::path& file) {
    return SerializeHive(*ParseHive(text, file), ReadChange(text).value_or(0));
}

// ---------------------------------------------------------------------------
// Export files

std::string ExportText(const std::vector<KeyValues>& keys) {
    std::string out = "; Lexaro registry export\n";
    for (const auto& k : keys) {
        out += "\n[" + FullKeyName(k.key) + "]\n";
        for (const auto& [name, value] : k.values) {
            out += ValueLine(name, value);
            out += '\n';
        }
    }
    return out;
}

// Returns the keys in file order without merging: a key opened twice gives two elements. A line
// with just a root is accepted here, while ParseHive requires a key name.
std::vector<KeyValues> ParseExport(std::string_view text, const std::filesystem::path& file) {
    std::vector<KeyValues> keys;
    Reader reader(text, file.string());
    Entry e;
    while (reader.next(e)) {
        if (e.isKey) {
            try {
                keys.push_back({ParseKeyName(e.key), {}});
            } catch (const RegistryError& error) {
                // The error from ParseKeyName knows neither file nor line, so it is thrown again
                // with both; its code becomes kErrorBadFormat.
                reader.fail(e.line, error.what());
            }
            continue;
        }
        // A repeated name is kept; writing it later replaces the earlier
        // value, as the store does.
        keys.back().values.emplace_back(std::move(e.name), std::move(e.value));
    }
    return keys;
}

}  // namespace format

}  // namespace lexaro::reg
