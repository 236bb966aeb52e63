#pragma once

// The page a person sees when the service's engine lacks the pair asked for:
// short, in the interface language, the useful part first (it is read in
// the tray's small result pane).

#include <string>
#include <string_view>
#include <vector>

#include "service/service.h"

namespace lexaro::service {

// The interface language a request asks for through its Accept-Language
// header: 1 (French) when French ranks above English, else 0 (English).
// Among equal weights the one named first wins; neither named is English.
int InterfaceLanguage(std::string_view acceptLanguage);

// Names the pair and the engine, lists the engine's pairs (grouped by
// source language, in the catalogue's order) and says how to set up a remote
// engine. Status 501.
ServiceResponse PairNotAvailablePage(const PairUnavailable& why, int language);

}  // namespace lexaro::service
