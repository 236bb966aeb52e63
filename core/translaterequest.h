#pragma once

// Building and sending a page-translation request: the service is handed
// the public address of a page and a language pair, and the browser shows
// what comes back.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/frontend.h"

namespace lexaro {

class Browser;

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

// The status text shown when a request starts, for a window that shows its
// own status texts (the desktop window shows the browser's), French when
// language is 1.
std::optional<std::string> RequestStatusText(const FrontEndProfile& profile, int language);

// The whole request as the windows run it: status text first (when the
// profile shows them),
// then the pair test (an unsupported pair navigates nothing and raises
// nothing), then Navigate with the request address. Navigation errors are
// not caught. `language` is read through GetLanguage when not given.
void TranslatePage(Browser& browser, std::string_view serviceUrl, const FrontEndProfile& profile,
                   const std::function<void(const std::string&)>& setStatus,
                   std::string_view pageAddress, std::string_view sourceCode,
                   std::string_view targetCode, std::optional<int> language = std::nullopt);

}  // namespace lexaro
