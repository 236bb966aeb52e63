#include "core/translaterequest.h"

#include "core/browser.h"
#include "core/catalogue.h"
#include "protocol/requestform.h"

namespace lexaro {

std::optional<std::string> RequestStatusText(FrontEnd frontEnd, int language) {
    if (frontEnd == FrontEnd::Desktop)
        return std::nullopt;
    return language == kFrench ? "Transmission de la traduction..."
                               : "Downloading translated text...";
}

void TranslatePage(Browser& browser, std::string_view serviceUrl, FrontEnd frontEnd,
                   const std::function<void(const std::string&)>& setStatus,
                   std::string_view pageAddress, std::string_view sourceCode,
                   std::string_view targetCode, std::optional<int> language) {
    if (frontEnd != FrontEnd::Desktop && setStatus) {
        // Shown before the pair test and left in place when it fails.
        if (auto text = RequestStatusText(frontEnd, language ? *language : GetLanguage()))
            setStatus(*text);
    }
    const std::string pair = PairCode(sourceCode, targetCode);
    if (!IsPairSupported(pair))
        return;
    browser.Navigate(protocol::BuildRequestAddress(serviceUrl, pageAddress, pair));
}

}  // namespace lexaro
