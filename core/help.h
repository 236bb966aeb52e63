#pragma once

// What the desktop translator's Help and Tools commands and the about box's
// web-site link open: the help page of the interface language, the hub
// program, and the product web site.

#include <string>
#include <string_view>

#include "platform/clients/shell.h"

namespace lexaro {

// The help index of an interface language, relative to the current folder
// (the program folder): 0 "Help/English/index.htm", 1
// "Help/Francais/index.htm", any other value none (empty).
std::string HelpPage(int language);

// The hub program, relative to the current folder (the program folder).
inline constexpr std::string_view kHubProgram = "Dovrel";

// The web-site address the about box's link opens: the site followed by
// "/en" for language 0, the site itself for any other language.
std::string WebSiteAddress(std::string_view productWebSiteUrl, int language);

// The link's caption: the host name of the address (the address itself when
// it names no host).
std::string LinkCaption(std::string_view address);

// Help > Index: opens the help page of `language` with the shell. The result
// is ignored (a missing page shows nothing); returns it for tests, or -1 when
// the language has no page and nothing was opened.
int OpenHelpIndex(WindowHandle owner, int language,
                  const ShellExecuteFn& execute = ShellExecuteResult);

// Tools > Launch "Dovrel": starts the hub program; the result is ignored.
int LaunchHub(WindowHandle owner, const ShellExecuteFn& execute = ShellExecuteResult);

}  // namespace lexaro
