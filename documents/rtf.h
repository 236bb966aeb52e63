#pragma once

// A reader for rich-text (RTF) files: paragraphs of runs with bold, italic,
// underline, font, size and colour. Enough to show a document's text with
// its formatting; pictures, objects, fields' instructions and other
// destinations are skipped.
//
// Bounded: nesting deeper than kMaxDepth groups or input larger than
// kMaxInput bytes is refused with RtfError, so a hostile file can neither
// exhaust the stack nor keep the reader busy for long.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lexaro::rtf {

inline constexpr int kMaxDepth = 200;
inline constexpr std::size_t kMaxInput = 64 * 1024 * 1024;

class RtfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    bool isDefault = true;  // "auto" colour: the reader's default text colour
    friend bool operator==(const Color&, const Color&) = default;
};

struct Format {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;  // \fs: font size in half points (12 pt)
    std::string font;     // family name from the font table, empty when none
    Color color;
    friend bool operator==(const Format&, const Format&) = default;
};

struct Run {
    std::string text;  // UTF-8
    Format format;
};

struct Paragraph {
    std::vector<Run> runs;
    std::string text() const;
};

struct Document {
    std::vector<Paragraph> paragraphs;
    // Paragraph texts joined by '\n'.
    std::string plainText() const;
};

// Whether the bytes look like an RTF file ("{\rtf" after optional white space).
bool LooksLikeRtf(std::string_view data);

// Parses an RTF text. Throws RtfError for input that is not RTF, is nested too
// deeply or is too large. Unbalanced closing braces and text after the
// document's group are tolerated, as word processors do.
Document Parse(std::string_view data);

}  // namespace lexaro::rtf
