#pragma once

// What the service makes of a request beyond the form itself (which
// protocol/requestform.h reads): the kind of page address asked for, and the
// request line the HTTP server library is given.

#include <string>
#include <string_view>

namespace lexaro::service {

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
