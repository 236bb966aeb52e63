#pragma once

// Apertium's stream format, made and read by the service itself: text with
// the reserved characters escaped, and markup carried through the pipeline
// untouched inside "[...]" blanks. Apertium's own HTML deformatter cannot
// stay warm (it drops the null-flush mark) and garbles decoded non-ASCII
// entities, so pages are deformatted here with the tokenizer that also
// rewrites links, which also gives the markup back byte for byte.

#include <string>
#include <string_view>

namespace lexaro::service {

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

// Plain text in stream form (NUL dropped), and back.
std::string DeformatText(std::string_view text);
std::string ReformatText(std::string_view stream);

// Character references of HTML text decoded to UTF-8: numeric ones, the
// markup five and the common named ones. Unknown names stay as written.
std::string DecodeEntities(std::string_view text);

}  // namespace lexaro::service
