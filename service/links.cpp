#include "service/links.h"

#include <optional>

#include "platform/text/ascii.h"
#include "protocol/requestform.h"
#include "service/fetch.h"
#include "service/html.h"
#include "service/requesttarget.h"

namespace lexaro::service {

namespace {

// The address links resolve against: the first base element with an href,
// resolved against the page's own address, else that address.
std::string linkBase(std::string_view page, const std::string& pageUrl) {
    HtmlTokenizer tokens(page);
    while (auto t = tokens.next()) {
        if (t->kind != HtmlTokenKind::StartTag || !ascii::EqualNoCase(t->name, "base"))
            continue;
        const auto href = FindAttribute(t->source, "href");
        if (!href)
            continue;
        const std::string written(ascii::Trim(UnescapeBasicEntities(href->value)));
        if (auto r = ResolveAddress(pageUrl, protocol::EscapeAddressBytes(written)))
            return *r;
        break;
    }
    return pageUrl;
}

bool isWebAddress(std::string_view a) {
    const std::string lower = ascii::ToLowerCopy(a.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// The new href for a link, or nullopt to keep it.
std::optional<std::string> newHref(std::string_view written, const std::string& base,
                                   const LinkContext& c) {
    const std::string href(ascii::Trim(UnescapeBasicEntities(written)));
    if (href.empty())
        return std::nullopt;
    if (href.front() == '#')
        return c.selfTarget.empty() ? std::nullopt
                                    : std::optional(c.serviceBase + c.selfTarget + href);
    const ClassifiedAddress kind = ClassifyAddress(href);
    if (kind.kind == AddressKind::OtherScheme)
        return std::nullopt;  // mailto:, javascript:, ftp:, ...
    const auto resolved = ResolveAddress(base, protocol::EscapeAddressBytes(href));
    if (!resolved || !isWebAddress(*resolved))
        return std::nullopt;
    return TranslatedAddress(c.serviceBase, *resolved, c.pair);
}

}  // namespace

std::string TranslatedAddress(std::string_view serviceBase, std::string_view address,
                              std::string_view pair) {
    // The fragment stays outside the request, where the browser keeps it.
    const std::size_t hash = address.find('#');
    std::string out = protocol::BuildRequestAddress(protocol::ServicePrefix(serviceBase),
                                                    address.substr(0, hash), pair);
    if (hash != std::string_view::npos)
        out.append(address.substr(hash));
    return out;
}

std::string RewriteLinks(std::string_view page, const LinkContext& context) {
    if (context.serviceBase.empty())
        return std::string(page);
    const std::string base = linkBase(page, context.pageUrl);
    std::string out;
    out.reserve(page.size() + page.size() / 8);
    HtmlTokenizer tokens(page);
    while (auto t = tokens.next()) {
        if (t->kind == HtmlTokenKind::StartTag &&
            (ascii::EqualNoCase(t->name, "a") || ascii::EqualNoCase(t->name, "area"))) {
            const auto href = FindAttribute(t->source, "href");
            if (href && href->assigned) {
                if (auto replacement = newHref(href->value, base, context)) {
                    const std::string_view src = t->source;
                    out.append(src.substr(0, href->offset));
                    if (href->quote)
                        out += EscapeHtml(*replacement);
                    else
                        out += '"' + EscapeHtml(*replacement) + '"';
                    out.append(src.substr(href->offset + href->value.size()));
                    continue;
                }
            }
        }
        out += t->source;
    }
    return out;
}

}  // namespace lexaro::service
