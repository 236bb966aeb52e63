/*
 * Turns RTF bytes into paragraphs of runs, each run a stretch of text in one format. Reader makes
 * a single pass: run() sends braces to openGroup and closeGroup, backslashes to control and other
 * bytes except line ends to textByte. Braces save and restore a State, whose destination decides
 * whether bytes become text, font names, colour entries or nothing. Text reaches emit and
 * appendChar, which fill the current paragraph until finishParagraph moves it into the Document.
 * Fonts and colours are looked up when a word names them, so their tables must come first.
 */
#include "documents/rtf.h"

#include <array>
#include <map>
#include <optional>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace lexaro::rtf {

std::string Paragraph::text() const {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}

// Puts a line feed between paragraphs but none after the last; an empty paragraph leaves an empty
// line.
std::string Document::plainText() const {
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i)
            out += '\n';
        out += paragraphs[i].text();
    }
    return out;
}

bool LooksLikeRtf(std::string_view data) {
    std::size_t i = 0;
    // A UTF-8 byte-order mark or white space may come first.
    if (data.substr(0, 3) == "\xEF\xBB\xBF")
        i = 3;
    while (i < data.size() &&
           (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    // Here i is at most data.size(), so substr cannot throw, and too short a rest just compares
    // unequal. The version number after the word is not checked.
    return data.substr(i, 5) == "{\\rtf";
}

namespace {

// Windows-1252 for 0x80..0x9F; the rest of the upper half is Latin-1.
char32_t fromCp1252(unsigned char b) {
    // Indexed by the byte minus 0x80, so 0x80 gives the first entry, U+20AC. Bytes with no
    // character in the code page give U+FFFD.
    static constexpr std::array<char32_t, 32> high = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    if (b >= 0x80 && b <= 0x9F)
        return high[b - 0x80];
    return b;
}

// Where the bytes of the current group go: into the document, into a font name, into the colour
// table, where only the semicolons count, or nowhere.
enum class Dest { Text, FontTable, ColorTable, Skip };

// Longer font names are cut: they are copied into every run's format.
constexpr std::size_t kMaxFontName = 255;

// The settings that belong to a group. An opening brace saves a copy and the closing brace brings
// it back, so a change made inside a group ends with it. Fonts, colours and the default font
// number are kept outside, in Reader, because they outlive the group that defines them.
struct State {
    Format fmt;
    Dest dest = Dest::Text;
    int uc = 1;  // fallback characters after \u
};

// Destinations whose content is not document text.
bool isSkippedDestination(std::string_view w) {
    // Words are compared exactly, including case. A field's instruction, fldinst, is listed but
    // its result, fldrslt, is not, so the text a reader would see is kept.
    static constexpr std::string_view skipped[] = {"stylesheet",
                                                   "info",
                                                   "pict",
                                                   "header",
                                                   "headerl",
                                                   "headerr",
                                                   "headerf",
                                                   "footer",
                                                   "footerl",
                                                   "footerr",
                                                   "footerf",
                                                   "footnote",
                                                   "object",
                                                   "themedata",
                                                   "colorschememapping",
                                                   "latentstyles",
                                                   "datastore",
                                                   "xmlnstbl",
                                                   "listtable",
                                                   "listoverridetable",
                                                   "rsidtbl",
                                                   "generator",
                                                   "pgdsctbl",
                                                   "fldinst",
                                                   "bkmkstart",
                                                   "bkmkend",
                                                   "filetbl",
                                                   "revtbl",
                                                   "mmathPr",
                                                   "nonshppict",
                                                   "shpinst",
                                                   "sp",
                                                   "sv",
                                                   "objdata",
                                                   "title",
                                                   "author",
                                                   "operator",
                                                   "company",
                                                   "comment",
                                                   "doccomm",
                                                   "keywords",
                                                   "subject",
                                                   "template",
                                                   "xe",
                                                   "tc",
                                                   "txe",
                                                   "atnid",
                                                   "atnauthor",
                                                   "annotation",
                                                   "userprops",
                                                   "blipuid",
                                                   "wgrffmtfilter",
                                                   "passwordhash",
                                                   "pnseclvl",
                                                   "fontemb",
                                                   "fontfile",
                                                   "falt",
                                                   "panose",
                                                   "leveltext",
                                                   "levelnumbers",
                                                   "listname",
                                                   "listpicture"};
    for (auto s : skipped)
        if (s == w)
            return true;
    return false;
}

// Good for one run() only, since that moves the document out. It views the input without copying
// it, so the data must outlive the Reader.
class Reader {
public:
    explicit Reader(std::string_view data) : m_s(data) {}

    Document run() {
        if (m_s.size() > kMaxInput)
            throw RtfError("The rich-text file is too large to open.");
        if (!LooksLikeRtf(m_s))
            throw RtfError("The file is not a rich-text (RTF) document.");
        while (m_i < m_s.size()) {
            const unsigned char c = static_cast<unsigned char>(m_s[m_i]);
            if (c == '{') {
                ++m_i;
                openGroup();
            } else if (c == '}') {
                ++m_i;
                closeGroup();
                if (m_stack.empty() && m_started)
                    break;  // end of the document's group
            } else if (c == '\\') {
                ++m_i;
                control();
            } else if (c == '\r' || c == '\n') {
                ++m_i;
            } else {
                ++m_i;
                textByte(c);
            }
        }
        // The last paragraph may lack its \par: "a\par b" gives two paragraphs, and "a\par" gives
        // one, not an extra empty one.
        finishParagraph(false);
        return std::move(m_doc);
    }

private:
    void openGroup() {
        m_pendingSkip = 0;
        if (static_cast<int>(m_stack.size()) >= kMaxDepth)
            throw RtfError("The rich-text file is nested too deeply to open.");
        // Only a copy is saved; m_cur stays as it is, so the new group inherits the format and
        // destination around it.
        m_stack.push_back(m_cur);
        m_started = true;
    }

    void closeGroup() {
        m_pendingSkip = 0;
        // Stores a last font name that has no semicolon before the brace.
        if (m_cur.dest == Dest::FontTable && !m_fontName.empty())
            commitFont();
        if (m_stack.empty())
            return;  // tolerate a stray closing brace
        const Dest leaving = m_cur.dest;
        m_cur = m_stack.back();
        m_stack.pop_back();
        if (leaving == Dest::FontTable && m_cur.dest != Dest::FontTable)
            m_fontName.clear();
    }

    // Called with m_i just past the backslash. Letters start a control word with an optional
    // number; any other character is a symbol of its own. A backslash at the very end of the input
    // is ignored.
    void control() {
        if (m_i >= m_s.size())
            return;
        const char c = m_s[m_i];
        if (isAlpha(c)) {
            std::size_t start = m_i;
            while (m_i < m_s.size() && isAlpha(m_s[m_i]) && m_i - start < 32) ++m_i;
            std::string_view word = m_s.substr(start, m_i - start);
            std::optional<long> param;
            bool negative = false;
            if (m_i < m_s.size() && m_s[m_i] == '-') {
                negative = true;
                ++m_i;
            }
            std::size_t digits = 0;
            long value = 0;
            while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') {
                if (digits < 10)
                    value = value * 10 + (m_s[m_i] - '0');
                ++digits;
                ++m_i;
            }
            // Without digits param stays empty, which is not the same as 0: \b turns bold on, \b0
            // turns it off.
            if (digits)
                param = negative ? -value : value;
            if (m_i < m_s.size() && m_s[m_i] == ' ')
                ++m_i;  // the delimiting space belongs to the word
            word_(word, param);
            return;
        }
        ++m_i;
        switch (c) {
            case '\'': {
                int hi = m_i < m_s.size() ? hexValue(m_s[m_i]) : -1;
                int lo = m_i + 1 < m_s.size() ? hexValue(m_s[m_i + 1]) : -1;
                if (hi < 0 || lo < 0) {
                    // A broken escape: drop it, with the one hex digit it may have.
                    if (hi >= 0)
                        ++m_i;
                    return;
                }
                m_i += 2;
                // For example \'e9 gives 14 * 16 + 9 = 233, the letter é. Going through textByte
                // lets the escape count as one fallback character and also serve in font names.
                textByte(static_cast<unsigned char>(hi * 16 + lo));
                return;
            }
            // The word that follows is not looked at, so every group marked this way is dropped,
            // even one whose word is handled elsewhere.
            case '*':
                // An optional destination we do not know: skip the whole group.
                m_cur.dest = Dest::Skip;
                return;
            case '\\':
            case '{':
            case '}':
                textByte(static_cast<unsigned char>(c));
                return;
            case '~':
                emit(0x00A0);
                return;
            case '_':
                emit(0x2011);
                return;
            case '-':
                return;  // optional hyphen
            case '\r':
            case '\n':
                // An escaped line end means the same as \par. With CR LF the CR ends the paragraph
                // and run() drops the LF.
                finishParagraph(true);
                return;
            default:
                return;
        }
    }

    // Acts on one control word. The destination is tested first because a word can mean different
    // things: \f names an entry inside the font table but selects a font in text. In text, unknown
    // words fall through without effect.
    void word_(std::string_view w, std::optional<long> p) {
        m_pendingSkip = 0;
        if (m_cur.dest == Dest::Skip) {
            // Even in a skipped group the binary data must be jumped over, since its bytes may
            // look like braces and upset the nesting.
            if (w == "bin" && p && *p > 0)
                skipBinary(*p);
            return;
        }
        if (m_cur.dest == Dest::FontTable) {
            if (w == "f" && p) {
                // A new number starts a new entry, so a name still waiting for its semicolon is
                // stored under the old number first.
                if (!m_fontName.empty())
                    commitFont();
                m_fontNumber = static_cast<int>(*p);
            } else if (isSkippedDestination(w)) {
                // Affects only the nested group, such as \panose; its closing brace returns to the
                // font table.
                m_cur.dest = Dest::Skip;
            }
            return;
        }
        if (m_cur.dest == Dest::ColorTable) {
            if (w == "red" && p)
                m_color.r = clampByte(*p), m_color.isDefault = false;
            if (w == "green" && p)
                m_color.g = clampByte(*p), m_color.isDefault = false;
            if (w == "blue" && p)
                m_color.b = clampByte(*p), m_color.isDefault = false;
            return;
        }
        if (w == "fonttbl") {
            m_cur.dest = Dest::FontTable;
        } else if (w == "colortbl") {
            m_cur.dest = Dest::ColorTable;
            m_color = Color{};
        } else if (isSkippedDestination(w)) {
            m_cur.dest = Dest::Skip;
        } else if (w == "bin" && p && *p > 0) {
            skipBinary(*p);
        } else if (w == "par" || w == "sect" || w == "page" || w == "row") {
            finishParagraph(true);
        } else if (w == "line") {
            // A line separator breaks the line but stays in the same paragraph, unlike \par.
            emit(0x2028);
        } else if (w == "tab" || w == "cell") {
            // As \row ends a paragraph, a table row becomes one paragraph with a tab after each
            // cell.
            emit('\t');
        } else if (w == "plain") {
            m_cur.fmt = Format{};
            // The default format carries no document font, so \deff's font is looked up again
            // here.
            m_cur.fmt.font = fontName(m_defaultFont);
        } else if (w == "b") {
            m_cur.fmt.bold = !p || *p != 0;
        } else if (w == "i") {
            m_cur.fmt.italic = !p || *p != 0;
        } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulth" ||
                   w == "uldash") {
            m_cur.fmt.underline = !p || *p != 0;
        } else if (w == "ulnone") {
            m_cur.fmt.underline = false;
        } else if (w == "fs" && p) {
            // Sizes are in half points, so \fs24 means 12 points. A value out of range leaves the
            // size as it was.
            if (*p > 0 && *p <= 3276)
                m_cur.fmt.halfPoints = static_cast<int>(*p);
        } else if (w == "f" && p) {
            m_cur.fmt.font = fontName(static_cast<int>(*p));
        } else if (w == "deff" && p) {
            // Keeps the number, not the name, as \deff normally stands before the font table.
            m_defaultFont = static_cast<int>(*p);
        } else if (w == "cf" && p) {
            // An index outside the table falls back to the default colour.
            const long idx = *p;
            m_cur.fmt.color = (idx >= 0 && idx < static_cast<long>(m_colors.size()))
                                  ? m_colors[static_cast<std::size_t>(idx)]
                                  : Color{};
        } else if (w == "uc" && p) {
            if (*p >= 0 && *p <= 10)
                m_cur.uc = static_cast<int>(*p);
        } else if (w == "u" && p) {
            long v = *p;
            if (v < 0)
                v += 65536;
            unicode(static_cast<char32_t>(v & 0xFFFF));
            m_pendingSkip = m_cur.uc;
            return;
        } else if (w == "emdash") {
            emit(0x2014);
        } else if (w == "endash") {
            emit(0x2013);
        } else if (w == "bullet") {
            emit(0x2022);
        } else if (w == "lquote") {
            emit(0x2018);
        } else if (w == "rquote") {
            emit(0x2019);
        } else if (w == "ldblquote") {
            emit(0x201C);
        } else if (w == "rdblquote") {
            emit(0x201D);
        } else if (w == "emspace" || w == "enspace" || w == "qmspace") {
            emit(' ');
        }
    }

    void textByte(unsigned char b) {
        // Checked before the destination, so a fallback character is used up in any kind of group.
        if (m_pendingSkip > 0) {
            --m_pendingSkip;
            return;
        }
        switch (m_cur.dest) {
            case Dest::Skip:
                return;
            case Dest::FontTable:
                if (b == ';')
                    commitFont();
                else if (m_fontName.size() < kMaxFontName)  // a name, not a payload
                    m_fontName += static_cast<char>(b);
                return;
            case Dest::ColorTable:
                if (b == ';') {
                    // Each semicolon closes one entry, even an empty one. In
                    // "{\colortbl;\red255;}" the first semicolon stores the default colour as
                    // index 0, so \cf1 is red.
                    m_colors.push_back(m_color);
                    m_color = Color{};
                }
                return;
            case Dest::Text:
                emit(fromCp1252(b));
                return;
        }
    }

    // Takes one UTF-16 unit and emits whole characters. The first half of a pair waits in
    // m_highSurrogate: D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200, or U+1F600. A second
    // half on its own becomes U+FFFD.
    void unicode(char32_t unit) {
        if (m_cur.dest != Dest::Text)
            return;
        // Characters beyond the first plane come as a surrogate pair of \u words.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            m_highSurrogate = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (m_highSurrogate) {
                const char32_t high = m_highSurrogate;
                // Cleared before emit, which would otherwise put a U+FFFD in front of the joined
                // character.
                m_highSurrogate = 0;
                emit(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            } else {
                emit(0xFFFD);
            }
            return;
        }
        emit(unit);
    }

    void emit(char32_t c) {
        if (m_cur.dest != Dest::Text)
            return;
        // Another character came where the second half of a pair was due, so the lone first half
        // is replaced by U+FFFD.
        if (m_highSurrogate) {
            m_highSurrogate = 0;
            appendChar(0xFFFD);
        }
        appendChar(c);
    }

    void appendChar(char32_t c) {
        // A run starts only when a character arrives in a new format, so format changes with no
        // text between them leave no empty runs.
        if (m_para.runs.empty() || !(m_para.runs.back().format == m_cur.fmt))
            m_para.runs.push_back(Run{{}, m_cur.fmt});
        AppendUtf8(m_para.runs.back().text, c);
    }

    // An explicit break stores the paragraph even if it is empty, but counts only in document
    // text. The call at the end of the input stores it only if it has text.
    void finishParagraph(bool explicitBreak) {
        if (m_cur.dest != Dest::Text && explicitBreak)
            return;
        if (!explicitBreak && m_para.runs.empty())
            return;
        m_doc.paragraphs.push_back(std::move(m_para));
        // A moved-from paragraph has no defined contents, so it is replaced with a fresh one.
        m_para = Paragraph{};
    }

    // Files the collected name, without surrounding spaces, under the latest \f number; a repeated
    // number replaces the earlier name.
    void commitFont() {
        std::string name = m_fontName;
        while (!name.empty() && (name.back() == ' ' || name.back() == ';')) name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        m_fonts[m_fontNumber] = name;
        m_fontName.clear();
    }

    // An unknown number gives an empty name rather than an error.
    std::string fontName(int n) const {
        auto it = m_fonts.find(n);
        return it == m_fonts.end() ? std::string() : it->second;
    }

    // Callers pass only n above 0. The jump is capped at the end of the input, so a length that is
    // too large just ends the parse.
    void skipBinary(long n) {
        const std::size_t left = m_s.size() - m_i;
        m_i += std::min<std::size_t>(left, static_cast<std::size_t>(n));
    }

    static bool isAlpha(char c) { return ascii::IsAlpha(c); }
    static int hexValue(char c) { return ascii::HexValue(c); }
    static std::uint8_t clampByte(long v) {
        return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }

    std::string_view m_s;
    // Next unread byte. It never exceeds m_s.size(), which skipBinary needs for its subtraction.
    std::size_t m_i = 0;
    bool m_started = false;
    std::vector<State> m_stack;
    State m_cur;
    int m_pendingSkip = 0;
    // First half of a surrogate pair waiting for its second, or 0.
    char32_t m_highSurrogate = 0;
    Document m_doc;
    Paragraph m_para;
    std::map<int, std::string> m_fonts;
    int m_fontNumber = 0;
    int m_defaultFont = 0;
    std::string m_fontName;
    std::vector<Color> m_colors;
    // The colour being collected; the next semicolon stores it.
    Color m_color;
};

}  // namespace

Document Parse(std::string_view data) {
    return Reader(data).run();
}

}  // namespace lexaro::rtf
