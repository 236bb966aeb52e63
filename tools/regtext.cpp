#include "tools/regtext.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace lexaro::regtool {

using reg::RegValue;
using reg::ValueType;

namespace {

std::vector<std::string> splitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::uint64_t parseNumber(std::string_view data, std::uint64_t max, const char* type) {
    if (data.empty())
        return 0;  // reg stores 0 when /d is left out
    const std::string shown(data);
    const bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
    std::string_view digits = hex ? data.substr(2) : data;
    const unsigned base = hex ? 16 : 10;
    std::uint64_t n = 0;
    for (char c : digits) {
        int d = hexValue(c);
        if (d < 0 || static_cast<unsigned>(d) >= base)
            throw UsageError(std::string("malformed ") + type + " data '" + shown +
                             "': give a decimal number or 0x and hexadecimal digits");
        if (n > (max - static_cast<unsigned>(d)) / base)
            throw UsageError(std::string(type) + " data '" + shown + "' is out of range (at most " +
                             std::to_string(max) + ")");
        n = n * base + static_cast<unsigned>(d);
    }
    return n;
}

}  // namespace

KeyName parseKeyName(std::string_view text) {
    const std::size_t slash = text.find('\\');
    const std::string_view rootText = text.substr(0, slash);
    const auto root = reg::rootFromName(rootText);
    if (!root)
        throw UsageError("unknown root '" + std::string(rootText) + "' in key name '" +
                         std::string(text) +
                         "' (use HKLM, HKCU, HKCR or HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
                         "HKEY_CLASSES_ROOT)");
    KeyName key;
    key.root = *root;
    if (slash == std::string_view::npos)
        return key;
    for (const auto& part : splitKeyPath(text.substr(slash + 1))) {
        // A key name is written raw inside a [header] line of the hive, so a
        // line break in it would break the whole hive.
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7f)
                throw UsageError("key name '" + std::string(text) +
                                 "' contains a control character");
        if (!key.path.empty())
            key.path += '\\';
        key.path += part;
    }
    return key;
}

std::string fullKeyName(const KeyName& key) {
    std::string out = reg::rootName(key.root);
    if (!key.path.empty())
        out += "\\" + key.path;
    return out;
}

RegValue parseData(ValueType type, std::string_view data, std::string_view separator) {
    switch (type) {
        case ValueType::Sz:
            return RegValue::sz(std::string(data));
        case ValueType::ExpandSz:
            return RegValue::expandSz(std::string(data));
        case ValueType::MultiSz: {
            if (separator.empty())
                throw UsageError("the REG_MULTI_SZ separator must not be empty");
            std::vector<std::string> strings;
            if (data.empty())
                return RegValue::multiSz(strings);
            std::size_t start = 0;
            while (true) {
                std::size_t end = data.find(separator, start);
                if (end == std::string_view::npos) {
                    strings.emplace_back(data.substr(start));
                    break;
                }
                strings.emplace_back(data.substr(start, end - start));
                start = end + separator.size();
            }
            return RegValue::multiSz(std::move(strings));
        }
        case ValueType::Dword:
            return RegValue::dword(static_cast<std::uint32_t>(
                parseNumber(data, std::numeric_limits<std::uint32_t>::max(), "REG_DWORD")));
        case ValueType::Qword:
            return RegValue::qword(
                parseNumber(data, std::numeric_limits<std::uint64_t>::max(), "REG_QWORD"));
        case ValueType::Binary: {
            std::vector<std::uint8_t> bytes;
            bool ok = data.size() % 2 == 0;
            for (std::size_t i = 0; ok && i < data.size(); i += 2) {
                int hi = hexValue(data[i]), lo = hexValue(data[i + 1]);
                ok = hi >= 0 && lo >= 0;
                if (ok)
                    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            }
            if (!ok)
                throw UsageError("malformed REG_BINARY data '" + std::string(data) +
                                 "': give pairs of hexadecimal digits, such as 0A1BFF");
            return RegValue::binary(std::move(bytes));
        }
    }
    throw UsageError("unsupported value type");
}

std::string displayData(const RegValue& v, std::string_view separator) {
    char buf[32];
    switch (v.type) {
        case ValueType::Sz:
        case ValueType::ExpandSz:
            return v.text;
        case ValueType::MultiSz: {
            std::string out;
            for (std::size_t i = 0; i < v.strings.size(); ++i) {
                if (i)
                    out += separator;
                out += v.strings[i];
            }
            return out;
        }
        case ValueType::Dword:
            std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(v.number & 0xffffffffu));
            return buf;
        case ValueType::Qword:
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v.number));
            return buf;
        case ValueType::Binary: {
            static const char* digits = "0123456789ABCDEF";
            std::string out;
            for (std::uint8_t b : v.bytes) {
                out += digits[b >> 4];
                out += digits[b & 15];
            }
            return out;
        }
    }
    return {};
}

std::string exportText(const std::vector<ExportKey>& keys) {
    std::string out = "; Lexaro registry export\n";
    for (const auto& k : keys) {
        out += "\n[" + fullKeyName(k.key) + "]\n";
        for (const auto& [name, value] : k.values)
            out += reg::format::valueLine(name, value) + "\n";
    }
    return out;
}

// ---------------------------------------------------------------------------
// Export file reader

namespace {

class Reader {
public:
    Reader(std::string_view text, const std::filesystem::path& file) : m_s(text), m_file(file) {}

    std::vector<ExportKey> read() {
        std::vector<ExportKey> keys;
        while (!atEnd()) {
            skipBlanks();
            if (atEndOfLine()) {
                nextLine();
                continue;
            }
            if (peek() == ';') {
                while (!atEndOfLine()) ++m_pos;
                nextLine();
                continue;
            }
            if (peek() == '[') {
                keys.push_back({header(), {}});
                continue;
            }
            if (keys.empty())
                fail("value outside of any [key]");
            // A repeated name is kept; writing it later replaces the earlier
            // value, as the store does.
            keys.back().values.push_back(valueLine());
        }
        return keys;
    }

private:
    bool atEnd() const { return m_pos >= m_s.size(); }
    char peek() const { return atEnd() ? '\0' : m_s[m_pos]; }
    bool atEndOfLine() const {
        return atEnd() || peek() == '\n' ||
               (peek() == '\r' && (m_pos + 1 == m_s.size() || m_s[m_pos + 1] == '\n'));
    }
    void skipBlanks() {
        while (peek() == ' ' || peek() == '\t') ++m_pos;
    }
    void nextLine() {
        if (peek() == '\r')
            ++m_pos;
        if (peek() == '\n') {
            ++m_pos;
            ++m_line;
        }
    }
    void endOfLine() {
        skipBlanks();
        if (!atEndOfLine())
            fail("unexpected text after the value");
        nextLine();
    }
    bool take(std::string_view word) {
        if (m_s.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(m_file.string() + " line " + std::to_string(m_line) + ": " + what);
    }

    KeyName header() {
        ++m_pos;  // '['
        std::size_t start = m_pos;
        while (!atEndOfLine()) ++m_pos;
        std::string_view body = m_s.substr(start, m_pos - start);
        while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.remove_suffix(1);
        if (body.empty() || body.back() != ']')
            fail("key line without closing ']'");
        body.remove_suffix(1);
        KeyName key;
        try {
            key = parseKeyName(body);
        } catch (const UsageError& e) {
            fail(e.what());
        }
        nextLine();
        return key;
    }

    std::string quoted() {
        if (peek() != '"')
            fail("expected '\"'");
        ++m_pos;
        std::string out;
        while (true) {
            if (atEndOfLine())
                fail("unterminated string");
            char c = m_s[m_pos++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEndOfLine())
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
                    int hi = hexValue(peek());
                    int lo = m_pos + 1 < m_s.size() ? hexValue(m_s[m_pos + 1]) : -1;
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

    std::uint64_t hexNumber(std::size_t maxDigits) {
        std::size_t start = m_pos;
        std::uint64_t n = 0;
        while (hexValue(peek()) >= 0) n = n * 16 + static_cast<unsigned>(hexValue(m_s[m_pos++]));
        if (m_pos == start || m_pos - start > maxDigits)
            fail("bad hexadecimal number");
        return n;
    }

    // Skips a line continuation (backslash at the end of the line) if one is here.
    bool continuation() {
        std::size_t save = m_pos;
        if (peek() != '\\')
            return false;
        ++m_pos;
        skipBlanks();
        if (!atEndOfLine() || atEnd()) {
            m_pos = save;
            return false;
        }
        nextLine();
        skipBlanks();
        return true;
    }

    std::vector<std::uint8_t> hexBytes() {
        std::vector<std::uint8_t> out;
        skipBlanks();
        if (atEndOfLine())
            return out;
        while (true) {
            while (continuation()) {
            }
            int hi = hexValue(peek());
            int lo = m_pos + 1 < m_s.size() ? hexValue(m_s[m_pos + 1]) : -1;
            if (hi < 0 || lo < 0)
                fail("bad byte in hex data");
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            m_pos += 2;
            skipBlanks();
            if (peek() != ',')
                return out;
            ++m_pos;
            skipBlanks();
        }
    }

    std::pair<std::string, RegValue> valueLine() {
        std::string name;
        if (peek() == '@') {
            ++m_pos;
        } else {
            name = quoted();
            if (name.empty())
                fail("empty value name (use @ for the default value)");
        }
        skipBlanks();
        if (!take("="))
            fail("expected '='");
        skipBlanks();
        RegValue v;
        if (peek() == '"') {
            v = RegValue::sz(quoted());
        } else if (take("expand:")) {
            v = RegValue::expandSz(quoted());
        } else if (take("multi:")) {
            v = RegValue::multiSz({});
            skipBlanks();
            if (!atEndOfLine()) {
                v.strings.push_back(quoted());
                while (take(",")) v.strings.push_back(quoted());
            }
        } else if (take("dword:")) {
            v = RegValue::dword(static_cast<std::uint32_t>(hexNumber(8)));
        } else if (take("qword:")) {
            v = RegValue::qword(hexNumber(16));
        } else if (take("hex:")) {
            v = RegValue::binary(hexBytes());
        } else {
            fail("unknown value type");
        }
        endOfLine();
        return {std::move(name), std::move(v)};
    }

    std::string_view m_s;
    const std::filesystem::path& m_file;
    std::size_t m_pos = 0;
    int m_line = 1;
};

}  // namespace

std::vector<ExportKey> parseExport(std::string_view text, const std::filesystem::path& file) {
    return Reader(text, file).read();
}

}  // namespace lexaro::regtool
