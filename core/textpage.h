#pragma once

// The small HTML page that carries free text to the page translator, and the
// names such pages are published under.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/frontend.h"

namespace lexaro {

class PageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The page, byte for byte: "<HTML>", the body line with the given margins,
// the font line, each text line followed by "<br>", the closing line; every
// line ended by CR LF (the last one too). The text goes in unchanged: "<",
// ">" and "&" stay markup. No byte-order mark, no character-set declaration:
// so that the page reads the same whatever character set its web host names
// (most name none for .html), every character outside ASCII is written as a
// numeric character reference ("é" as "&#233;"); the page is pure ASCII.
std::string TextPageContent(const std::vector<std::string>& lines, int margins);

// ASCII bytes unchanged; each UTF-8 character outside ASCII as "&#N;" with its
// decimal code point. A byte that starts no valid UTF-8 sequence stands for
// the Latin-1 character of that value, as the text import reads such bytes.
std::string NumericReferences(std::string_view text);

// Writes the page into fileName, creating or truncating it. A write error
// raises PageFileError (the file may then be missing or partly written). A
// symbolic link in the file's place is refused rather than followed.
void BuildTextPage(const std::vector<std::string>& lines, const std::filesystem::path& fileName,
                   int margins);
void BuildTextPage(const std::vector<std::string>& lines, const std::filesystem::path& fileName,
                   const FrontEndProfile& profile);

// Upper bound (exclusive) of the number in a page name: 7FFFFFFF.
inline constexpr std::uint32_t kPageNumberLimit = 2147483647u;

// "translate_" + the number as eight upper-case hexadecimal digits + ".html".
std::string PageFileName(std::uint32_t number);

// A fresh page name: a number drawn uniformly below kPageNumberLimit from a
// generator seeded anew at every call (high-resolution clock mixed with the
// system's random source).
std::string NewPageFileName();

}  // namespace lexaro
