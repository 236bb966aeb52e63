#pragma once

// The service's request form, built by every client and read by the service:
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

namespace lexaro::protocol {

inline constexpr std::string_view kRequestPath = "/babelfish/trurl_pagecontent";

// The 36 pairs the service accepts, comma separated.
inline constexpr std::string_view kServicePairs =
    "zh_en,zt_en,en_zh,en_zt,en_nl,en_fr,en_de,en_el,en_it,en_ja,en_ko,en_pt,en_ru,en_es,nl_en,nl_"
    "fr,"
    "fr_nl,fr_en,fr_de,fr_el,fr_it,fr_pt,fr_es,de_en,de_fr,el_en,el_fr,it_en,it_fr,ja_en,ko_en,pt_"
    "en,"
    "pt_fr,ru_en,es_en,es_fr";

// The service prefix of the service at `origin` ("http://127.0.0.1:8470"):
// origin + kRequestPath + "?url=", to which the builders append the rest.
std::string ServicePrefix(std::string_view origin);

// The page address as it goes into a request: byte for byte ("&", "?", "/",
// ":" and spaces unchanged) but for "#" sent as "%23" and "%" as "%25". A
// browser never sends what follows a "#", which would cut off the pair; "%"
// is escaped too so that a page address already holding "%23" keeps it.
std::string EscapePageAddress(std::string_view pageAddress);

// Service prefix + escaped page address + "&lp=" + pair.
std::string BuildRequestAddress(std::string_view serviceUrl, std::string_view pageAddress,
                                std::string_view pair);

// The page address as the browser band sends it: "/" as "%2F", ":" as
// "%3A" and a space as "%20", every other byte unchanged but for "#" as
// "%23" and "%" as "%25" (the same reasons as EscapePageAddress). The
// service recognises this spelling by its "%3A" with no ":" left.
std::string EncodeBandAddress(std::string_view pageAddress);

// Service prefix + band-encoded page address + "&lp=" + pair. The pair is
// not tested here: the band keeps Translate disabled for unsupported pairs.
std::string BuildBandRequestAddress(std::string_view serviceUrl, std::string_view pageAddress,
                                    std::string_view pair);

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

// Whether the service translates this pair: one whole entry of
// kServicePairs ("en_fr"), not a piece of one.
bool IsServicePair(std::string_view pair);

}  // namespace lexaro::protocol
