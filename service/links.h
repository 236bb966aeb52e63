#pragma once

// Links of a translated page lead through the service again, with the same
// pair, so a person who follows them keeps reading translated pages.

#include <string>
#include <string_view>

#include "service/html.h"

namespace lexaro::service {

struct LinkContext {
    std::string pageUrl;      // address the page was fetched from (after redirects)
    std::string serviceBase;  // "http://host:port" of this service as the client reached it
    std::string selfTarget;   // request target of the translated page itself
    std::string pair;
};

// The request-form address that translates `address` (absolute http or
// https) with the pair; a fragment stays a fragment of the new address.
std::string TranslatedAddress(std::string_view serviceBase, std::string_view address,
                              std::string_view pair);

// The page with the href of every a and area element that leads to an http
// or https page rewritten to TranslatedAddress, resolved against the page's
// base. Links to a place in this same page ("#part") lead to the translated
// page itself: the page gets a base element naming the original host, which
// would otherwise send them there. mailto:, javascript: and other schemes,
// and empty hrefs, stay as they are. Everything else is copied byte for byte.
std::string RewriteLinks(std::string_view page, const LinkContext& context);
// The same over a page already read into tokens; the new page's tokens are
// made along, without reading its markup again.
TokenizedPage RewriteLinks(TokenizedPage page, const LinkContext& context);

}  // namespace lexaro::service
