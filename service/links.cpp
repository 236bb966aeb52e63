/*
 * Rewrites the links of a page while copying its tokens. The base address is worked out once, then
 * each start tag of an a or area element has its href passed to newHref, which either builds a
 * replacement or leaves the tag as it was. Addresses of other pages are built by
 * TranslatedAddress, while links within the page reuse the page's own request target.
 */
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
std::string linkBase(const TokenizedPage& page, const std::string& pageUrl) {
    for (std::size_t i = 0; i < page.size(); ++i) {
        const HtmlToken t = page.token(i);
        if (t.kind != HtmlTokenKind::StartTag || !ascii::EqualNoCase(t.name, "base"))
            continue;
        const auto href = FindAttribute(t.source, "href");
        if (!href)
            continue;
        const std::string written(ascii::Trim(UnescapeBasicEntities(href->value)));
        if (auto r = ResolveAddress(pageUrl, protocol::EscapeAddressBytes(written)))
            return *r;
        // Only the first base with an href counts: if it does not resolve, later ones are not
        // tried and the page's address serves.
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
    // Entities are decoded here because the new value is escaped again when written; an "&amp;"
    // left as it is would be escaped twice.
    const std::string href(ascii::Trim(UnescapeBasicEntities(written)));
    if (href.empty())
        return std::nullopt;
    if (href.front() == '#')
        return c.selfTarget.empty() ? std::nullopt
                                    : std::optional(c.serviceBase + c.selfTarget + href);
    const ClassifiedAddress kind = ClassifyAddress(href);
    if (kind.kind == AddressKind::OtherScheme)
        return std::nullopt;  // mailto:, javascript:, ftp:, ...
    // A relative href takes its scheme from the base, which linkBase does not limit to http or
    // https, so the resolved address is checked as well.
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
    return RewriteLinks(TokenizedPage(std::string(page)), context).text();
}

TokenizedPage RewriteLinks(TokenizedPage page, const LinkContext& context) {
    if (context.serviceBase.empty())
        return page;
    const std::string base = linkBase(page, context.pageUrl);
    TokenizedPage::Builder out;
    // An eighth is added for longer hrefs: a page of 80000 bytes reserves 90000.
    out.reserve(page.text().size() + page.text().size() / 8, page.size());
    page.forEach([&](const HtmlToken& t) {
        if (t.kind == HtmlTokenKind::StartTag &&
            (ascii::EqualNoCase(t.name, "a") || ascii::EqualNoCase(t.name, "area"))) {
            const auto href = FindAttribute(t.source, "href");
            if (href && href->assigned) {
                if (auto replacement = newHref(href->value, base, context)) {
                    // Quoted and escaped, the new value cannot end the tag.
                    std::string tag(t.source.substr(0, href->offset));
                    // Quotes already in the source are copied with the text around the value, so
                    // only an unquoted value needs a pair of its own.
                    if (href->quote)
                        tag += EscapeHtml(*replacement);
                    else
                        tag += '"' + EscapeHtml(*replacement) + '"';
                    tag.append(t.source.substr(href->offset + href->value.size()));
                    out.replace(t, tag);
                    return;
                }
            }
        }
        // Each token must reach either replace or keep, or its text would be missing from the new
        // page.
        out.keep(t);
    });
    return out.finish();
}

}  // namespace lexaro::service
