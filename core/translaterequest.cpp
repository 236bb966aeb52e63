/*
 * Starts a page translation in the browser, announcing it first when the profile has status texts.
 * TranslatePage takes the text from RequestStatusText, tests the language pair and only then
 * builds the address and navigates.
 */
#include "core/translaterequest.h"

#include "core/browser.h"
#include "core/catalogue.h"
#include "core/phrasebook.h"
#include "protocol/requestform.h"

namespace lexaro {

std::optional<std::string> RequestStatusText(const FrontEndProfile& profile, int language) {
    if (!profile.statusTexts)
        return std::nullopt;
    return std::string(
        Phrase{"Downloading translated text...", "Transmission de la traduction..."}.in(language));
}

void TranslatePage(Browser& browser, std::string_view serviceUrl, const FrontEndProfile& profile,
                   const std::function<void(const std::string&)>& setStatus,
                   std::string_view pageAddress, std::string_view sourceCode,
                   std::string_view targetCode, std::optional<int> language) {
    // An empty callback skips the status step altogether; GetLanguage is asked only when there is
    // a callback and no language was given.
    if (setStatus) {
        // Shown before the pair test and left in place when it fails.
        if (auto text = RequestStatusText(profile, language ? *language : GetLanguage()))
            setStatus(*text);
    }
    const std::string pair = PairCode(sourceCode, targetCode);
    if (!IsPairSupported(pair))
        return;
    browser.Navigate(protocol::BuildRequestAddress(serviceUrl, pageAddress, pair));
}

}  // namespace lexaro
