#pragma once

// Apertium's stream format, made and read by the service itself: text with
// the reserved characters escaped, and markup carried through the pipeline
// untouched inside "[...]" blanks. Apertium's own HTML deformatter cannot
// stay warm (it drops the null-flush mark) and garbles decoded non-ASCII
// entities, so pages are deformatted here with the tokenizer that also
// rewrites links, which also gives the markup back byte for byte.

#include <string>
#include <string_view>
#include <vector>

#include "service/html.h"

namespace lexaro::service {

// What the chain's programs treat specially never reaches them as text:
// \ [ ] ^ $ / @ < > { } are escaped, and "~" (the generator's mark for
// post-generation, dropped even when escaped) travels in a blank, as
// apertium-destxt sends it. A word (a run of characters other than ASCII
// white space) longer than kMaxWordBytes travels in a blank too, and so
// comes back untranslated byte for byte: the analyser's time grows with the
// square of a word's length, and one such word would hold a pipeline for
// minutes.
inline constexpr std::size_t kMaxWordBytes = 1024;

// A page in stream form: text nodes (entities decoded) as stream text, tags,
// comments, raw-text content (script, style, ...) and the white space around
// them as blanks. Before a tag that ends a block (anything but inline
// elements such as a, b, span), a sentence end is marked so that words of
// two paragraphs never join in one sentence. NUL bytes are dropped: NUL is
// the pipeline's flush mark.
std::string DeformatHtml(std::string_view page);

// The translated stream back as a page: blanks as they were, text escaped
// for HTML (& < >), the sentence ends that DeformatHtml added removed.
std::string ReformatHtml(std::string_view stream);

// A page cut at its block boundaries for translation. Markup between blocks
// never enters the pipeline; inside a block, inline markup travels as
// numbered blanks ("[0]", "[1]", ...). Blocks whose text and inline
// structure are the same (menus, "More" links with different targets) share
// one unit, so each distinct unit is translated once. Units are streams as
// DeformatHtml makes them (sentence end marked where a block needs one),
// without the final blank.
struct SegmentedPage {
    struct Block {
        std::string before;  // markup before the block, as in the page
        std::size_t unit = 0;
        std::vector<std::string> inlineMarkup;  // what the numbered blanks stand for
    };
    std::vector<std::string> units;  // distinct, in order of first use
    std::vector<Block> blocks;
    std::string after;  // markup after the last block
};
SegmentedPage SegmentHtml(std::string_view page);
SegmentedPage SegmentHtml(const TokenizedPage& page);

// The page again, each block's text replaced by the translation of its unit
// (stream form, as the pipeline answered). Throws std::runtime_error when a
// translation holds a blank its block never had.
std::string AssembleHtml(const SegmentedPage& page, const std::vector<std::string>& translated);

// Plain text in stream form (NUL dropped), and back.
std::string DeformatText(std::string_view text);
std::string ReformatText(std::string_view stream);

// Character references of HTML text decoded to UTF-8 as HTML reads them;
// "&" that starts none, and numbers HTML reads as U+FFFD, stay as written.
// With `nonAsciiOnly`, references to ASCII characters (&amp; &lt; ...) stay
// as written too, so the result is still HTML text meaning the same.
std::string DecodeEntities(std::string_view text, bool nonAsciiOnly = false);

// A page with the character references of its text (not of its attributes,
// scripts or styles) that name non-ASCII characters written as those
// characters in UTF-8; everything else byte for byte.
std::string DecodeNonAsciiTextReferences(std::string_view page);
std::string DecodeNonAsciiTextReferences(const TokenizedPage& page);

}  // namespace lexaro::service
