#include "core/translaterequest.h"

#include "core/browser.h"
#include "core/catalogue.h"
#include "core/phrasebook.h"

namespace lexaro {

std::string EscapePageAddress(std::string_view pageAddress) {
    std::string out;
    out.reserve(pageAddress.size());
    for (char c : pageAddress) {
        if (c == '#')
            out += "%23";
        else if (c == '%')
            out += "%25";
        else
            out += c;
    }
    return out;
}

std::string BuildRequestAddress(std::string_view serviceUrl, std::string_view pageAddress,
                                std::string_view pair) {
    std::string out;
    out.reserve(serviceUrl.size() + pageAddress.size() + 4 + pair.size());
    out.append(serviceUrl).append(EscapePageAddress(pageAddress)).append("&lp=").append(pair);
    return out;
}

std::string EncodeBandAddress(std::string_view pageAddress) {
    std::string out;
    out.reserve(pageAddress.size() + pageAddress.size() / 2);
    for (char c : pageAddress) {
        switch (c) {
            case '/':
                out += "%2F";
                break;
            case ':':
                out += "%3A";
                break;
            case ' ':
                out += "%20";
                break;
            case '#':
                out += "%23";
                break;
            case '%':
                out += "%25";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string BuildBandRequestAddress(std::string_view serviceUrl, std::string_view pageAddress,
                                    std::string_view pair) {
    std::string out(serviceUrl);
    out.append(EncodeBandAddress(pageAddress)).append("&lp=").append(pair);
    return out;
}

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
    if (setStatus) {
        // Shown before the pair test and left in place when it fails.
        if (auto text = RequestStatusText(profile, language ? *language : GetLanguage()))
            setStatus(*text);
    }
    const std::string pair = PairCode(sourceCode, targetCode);
    if (!IsPairSupported(pair))
        return;
    browser.Navigate(BuildRequestAddress(serviceUrl, pageAddress, pair));
}

}  // namespace lexaro
