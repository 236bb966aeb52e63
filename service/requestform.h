#pragma once

// The service's request form, read from the raw request target:
//
//   /babelfish/trurl_pagecontent?url=ADDRESS&lp=PAIR
//
// Clients put the page address in unescaped, so it may itself hold "&", "?",
// "=" and even "&lp=". The address is therefore everything after the first
// "url=" up to the LAST "&lp="; the pair is everything after that.
//
// Two spellings of the address arrive:
//  - plain: the address as typed, which a browser sends with spaces and
//    non-ASCII bytes percent-encoded but ":" and "/" as they are;
//  - band: "/", ":" and spaces escaped as %2F, %3A and %20, every other
//    character (also "%") copied unchanged.
// An address that holds no ":" but a %3A is taken for the band spelling and
// %2F and %3A are decoded (%20 already is the address form of a space).
//
// Browsers drop everything from a "#" on before sending, so clients send a
// page address's "#" as %23 and, to keep an escape the page address already
// holds apart from that, its "%" as %25. Both are decoded in either spelling.
// Nothing else is decoded: a full decode would turn an escaped "&" or "="
// inside the page's own query into a different address. A request from a
// client that sent "#" raw arrives without "&lp=".
//
// Every function here is total and linear in its input.

#include <optional>
#include <string>
#include <string_view>

namespace lexaro::service {

inline constexpr std::string_view kRequestPath = "/babelfish/trurl_pagecontent";

struct RequestForm {
    std::optional<std::string> address;  // normalized (see NormalizePageAddress); unset: no "url="
    std::optional<std::string> pair;     // unset: no "&lp=" after the address
};

// Reads the form from a raw request target (path and query, as on the wire)
// or from a bare query. The path itself is not checked.
RequestForm ParseRequestForm(std::string_view target);

// The page address as the person gave it: the band spelling, %23 and %25
// decoded, and bytes that cannot stand in an address (space, controls,
// non-ASCII, quotes, angle brackets and the like) percent-encoded. A "#"
// may stand in it: the fragment, which is not part of the page fetched.
std::string NormalizePageAddress(std::string_view address);

// Percent-encodes the bytes that cannot stand in an address; nothing else.
std::string EscapeAddressBytes(std::string_view address);

enum class AddressKind {
    Empty,        // nothing to fetch
    Web,          // http: or https:
    NoScheme,     // "host/path" or "host:port/path": fetched as http
    OtherScheme,  // file:, ftp:, javascript:, ... refused
};

struct ClassifiedAddress {
    AddressKind kind = AddressKind::Empty;
    std::string scheme;  // lower case, when the address names one
    std::string url;     // what to fetch (Web, NoScheme)
};

// Sorts an address by its scheme. "localhost:8080/x" names a port, not a
// scheme; "mailto:x" names a scheme.
ClassifiedAddress ClassifyAddress(std::string_view address);

// Whether the service translates this pair: one whole entry of the
// supported list ("en_fr"), not a piece of one.
bool IsServicePair(std::string_view pair);

}  // namespace lexaro::service

namespace lexaro::service {

// The HTTP server library reads request lines strictly: it refuses a target
// with a second "?" or a raw space, both of which the request form carries
// when a page address holds a query or was typed with spaces, and any line
// beyond 8 KB, which the text form's query reaches (10,000 bytes of text,
// percent-encoded). The handlers read the query from the target exactly as
// received, so the library is given the path alone, its spaces escaped.
struct RequestLine {
    std::string accepted;  // line to hand on, ending in CRLF
    std::string target;    // raw target; empty when the line has no method, target and version
};
RequestLine AcceptableRequestLine(std::string_view line);

}  // namespace lexaro::service
