#pragma once

// Sending a page-translation request: the service is handed the public
// address of a page and a language pair, and the browser shows what comes
// back. The request address itself is built in protocol/requestform.h.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/frontend.h"

namespace lexaro {

class Browser;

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
