/*
 * Turns the interface language into a help page or site address and starts pages and programs
 * through the ShellExecuteFn passed in, keeping no state between calls.
 */
#include "core/help.h"

#include <QString>
#include <QUrl>

namespace lexaro {

std::string HelpPage(int language) {
    switch (language) {
        case 0:
            return "Help/English/index.htm";
        case 1:
            return "Help/Francais/index.htm";
        default:
            return {};
    }
}

std::string WebSiteAddress(std::string_view productWebSiteUrl, int language) {
    std::string address(productWebSiteUrl);
    if (language != 0)
        return address;
    // A site configured with a closing slash would otherwise give ".../" + "/en".
    if (!address.empty() && address.back() == '/')
        address.pop_back();
    return address + "/en";
}

std::string LinkCaption(std::string_view address) {
    const QString text = QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
    QUrl url(text, QUrl::StrictMode);
    // Text without a scheme can parse as a valid relative URL that has no host, so fromUserInput
    // gets a second try at it.
    if (!url.isValid() || url.host().isEmpty())
        url = QUrl::fromUserInput(text);
    const QString host = url.host();
    return host.isEmpty() ? std::string(address) : host.toStdString();
}

int OpenHelpIndex(WindowHandle owner, int language, const ShellExecuteFn& execute) {
    const std::string page = HelpPage(language);
    // Languages other than 0 and 1 have no page and end here, before execute is called.
    if (page.empty())
        return -1;
    return execute(owner, page, "", "");
}

int LaunchHub(WindowHandle owner, const ShellExecuteFn& execute) {
    return execute(owner, std::string(kHubProgram), "", "");
}

}  // namespace lexaro
