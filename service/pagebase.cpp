#include "service/pagebase.h"

#include <optional>

#include "platform/text/ascii.h"
#include "protocol/requestform.h"
#include "service/fetch.h"
#include "service/html.h"
#include "service/requesttarget.h"

namespace lexaro::service {

namespace {

bool isBlankText(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return false;
    return true;
}

}  // namespace

std::string InsertBase(std::string_view page, const std::string& finalUrl) {
    std::optional<std::size_t> headEnd, htmlEnd, preambleEnd;
    bool bodySeen = false;
    std::size_t baseAt = 0;
    std::optional<AttributeSpan> baseHref;

    HtmlTokenizer tokens(page);
    std::size_t at = 0;
    while (auto t = tokens.next()) {
        const std::size_t end = at + t->source.size();
        const bool preamble = t->kind == HtmlTokenKind::Doctype ||
                              t->kind == HtmlTokenKind::Comment ||
                              (t->kind == HtmlTokenKind::Text && isBlankText(t->source));
        if (!preamble && !preambleEnd)
            preambleEnd = at;
        if (t->kind == HtmlTokenKind::StartTag) {
            if (!bodySeen && !headEnd && ascii::EqualNoCase(t->name, "head"))
                headEnd = end;
            if (!htmlEnd && ascii::EqualNoCase(t->name, "html"))
                htmlEnd = end;
            if (ascii::EqualNoCase(t->name, "body"))
                bodySeen = true;
            if (ascii::EqualNoCase(t->name, "base")) {
                if (auto href = FindAttribute(t->source, "href")) {
                    baseAt = at;
                    baseHref = href;
                    break;  // only the first base with an address counts
                }
            }
        }
        at = end;
    }

    if (baseHref) {
        const std::string written = UnescapeBasicEntities(baseHref->value);
        const ClassifiedAddress kind = ClassifyAddress(written);
        if (kind.kind == AddressKind::Web || kind.kind == AddressKind::OtherScheme)
            return std::string(page);
        auto resolved = ResolveAddress(finalUrl, protocol::EscapeAddressBytes(written));
        if (!resolved)
            return std::string(page);
        const std::size_t valueAt = baseAt + baseHref->offset;
        std::string out(page.substr(0, valueAt));
        if (!baseHref->assigned)
            out += '=';
        if (baseHref->quote)
            out += EscapeHtml(*resolved);
        else
            out += '"' + EscapeHtml(*resolved) + '"';
        out.append(page.substr(valueAt + baseHref->value.size()));
        return out;
    }

    const std::size_t insertAt = headEnd   ? *headEnd
                                 : htmlEnd ? *htmlEnd
                                           : preambleEnd.value_or(page.size());
    std::string out;
    out.reserve(page.size() + finalUrl.size() + 16);
    out.append(page.substr(0, insertAt));
    out.append("<base href=\"").append(EscapeHtml(finalUrl)).append("\">");
    out.append(page.substr(insertAt));
    return out;
}

}  // namespace lexaro::service
