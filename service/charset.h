#pragma once

// The character set of a fetched page, and the page in UTF-8: Apertium and
// the service's own text handling read UTF-8 only. The order browsers use:
// a byte order mark, then the HTTP Content-Type, then a <meta> in the first
// 1024 bytes; a page that declares nothing is UTF-8 when its bytes are, else
// windows-1252.

#include <string>
#include <string_view>

namespace lexaro::service {

// The charset a <meta charset> or <meta http-equiv="Content-Type"> in the
// first 1024 bytes of the page declares, as written; empty when none does.
std::string MetaCharset(std::string_view page);

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// Bytes said to be UTF-8 as browsers read them: each ill-formed part
// becomes U+FFFD.
std::string RepairUtf8(std::string_view bytes);

struct Utf8Page {
    std::string text;     // the page in UTF-8, without a byte order mark
    std::string charset;  // what it was read as, in iconv's spelling ("UTF-8", "WINDOWS-1252")
};

// The page in UTF-8. `httpCharset` is the Content-Type's charset (may be
// empty). Labels this machine's iconv does not know are passed over, as
// browsers pass over a label they do not know; bytes the charset does not
// define become U+FFFD.
Utf8Page PageToUtf8(std::string body, std::string_view httpCharset);

}  // namespace lexaro::service
