#pragma once

// The translated page is shown under the service's address, so its relative
// links would point at the service. A base element naming the address the
// page was finally fetched from makes them resolve as on the original host.

#include <string>
#include <string_view>

#include "service/html.h"

namespace lexaro::service {

// The page with <base href="finalUrl"> added: right after the <head> start
// tag, else right after <html>, else after a leading doctype and comments.
// A page whose first base element with an href has an absolute address is
// returned unchanged; a relative one is resolved against finalUrl in place,
// since it would otherwise resolve against the service too.
std::string InsertBase(std::string_view page, const std::string& finalUrl);
// The same over a page already read into tokens, the base element's token
// made along.
TokenizedPage InsertBase(TokenizedPage page, const std::string& finalUrl);

}  // namespace lexaro::service
