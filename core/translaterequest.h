#pragma once

// Sending a page-translation request: the service is handed the public
// address of a page and a language pair, and the browser shows what comes
// back. The request address itself is built in protocol/requestform.h.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lexaro {

class Browser;

// Which window sends the request; they differ in status texts, page margins
// and the moment of navigation.
enum class FrontEnd { Desktop, Tray, WordAddIn };

// The status text shown when a request starts: tray and add-in only (the
// desktop window shows the browser's own texts), French when language is 1.
std::optional<std::string> RequestStatusText(FrontEnd frontEnd, int language);

// The whole request as the windows run it: status text first (tray, add-in),
// then the pair test (an unsupported pair navigates nothing and raises
// nothing), then Navigate with the request address. Navigation errors are
// not caught. `language` is read through GetLanguage when not given.
void TranslatePage(Browser& browser, std::string_view serviceUrl, FrontEnd frontEnd,
                   const std::function<void(const std::string&)>& setStatus,
                   std::string_view pageAddress, std::string_view sourceCode,
                   std::string_view targetCode, std::optional<int> language = std::nullopt);

}  // namespace lexaro
