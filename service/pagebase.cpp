/*
 * Walks a page's tokens once to find the ruling base element or, failing that, the place for a new
 * one, then rebuilds the page token by token with that single change. The string form wraps its
 * text in tokens and calls the token form, so both follow the same rules. Positions are token
 * numbers throughout; only the edit inside an existing base tag works with character offsets.
 */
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
    return InsertBase(TokenizedPage(std::string(page)), finalUrl).text();
}

TokenizedPage InsertBase(TokenizedPage page, const std::string& finalUrl) {
    // Token numbers: the base goes in before the token at insertAt.
    std::optional<std::size_t> headEnd, htmlEnd, preambleEnd;
    bool bodySeen = false;
    std::optional<std::size_t> baseAt;
    std::optional<AttributeSpan> baseHref;

    for (std::size_t i = 0; i < page.size(); ++i) {
        const HtmlToken t = page.token(i);
        const bool preamble = t.kind == HtmlTokenKind::Doctype ||
                              t.kind == HtmlTokenKind::Comment ||
                              (t.kind == HtmlTokenKind::Text && isBlankText(t.source));
        // Blank text counts as preamble too, so a newline between doctype and first element does
        // not fix the place early.
        if (!preamble && !preambleEnd)
            preambleEnd = i;
        if (t.kind == HtmlTokenKind::StartTag) {
            // A head tag met after a body tag is no place for the base and is ignored.
            if (!bodySeen && !headEnd && ascii::EqualNoCase(t.name, "head"))
                headEnd = i + 1;
            if (!htmlEnd && ascii::EqualNoCase(t.name, "html"))
                htmlEnd = i + 1;
            if (ascii::EqualNoCase(t.name, "body"))
                bodySeen = true;
            if (ascii::EqualNoCase(t.name, "base")) {
                if (auto href = FindAttribute(t.source, "href")) {
                    baseAt = i;
                    baseHref = href;
                    break;  // only the first base with an address counts
                }
            }
        }
    }

    std::string replacement;  // the base tag with its address resolved
    if (baseHref) {
        const std::string written = UnescapeBasicEntities(baseHref->value);
        const ClassifiedAddress kind = ClassifyAddress(written);
        // Relative addresses go on from here: ClassifyAddress sorts "img/" or "/a/" under
        // NoScheme, and an empty one under Empty.
        if (kind.kind == AddressKind::Web || kind.kind == AddressKind::OtherScheme)
            return page;
        auto resolved = ResolveAddress(finalUrl, protocol::EscapeAddressBytes(written));
        if (!resolved)
            return page;
        // Only the value is swapped; the tag's other attributes stay as written. In <base
        // href="/a/"> the offset is 12 and the raw value 3 long, so the tail copied starts at 15,
        // with the closing quote.
        const std::string_view src = page.token(*baseAt).source;
        replacement.assign(src.substr(0, baseHref->offset));
        if (!baseHref->assigned)
            replacement += '=';
        // Existing quotes lie outside the copied-out value and are kept; a bare value gets a pair.
        if (baseHref->quote)
            replacement += EscapeHtml(*resolved);
        else
            replacement += '"' + EscapeHtml(*resolved) + '"';
        replacement.append(src.substr(baseHref->offset + baseHref->value.size()));
    }

    const std::size_t insertAt = baseAt    ? page.size()
                                 : headEnd ? *headEnd
                                 : htmlEnd ? *htmlEnd
                                           : preambleEnd.value_or(page.size());
    const std::string tag = "<base href=\"" + EscapeHtml(finalUrl) + "\">";
    TokenizedPage::Builder out;
    out.reserve(page.text().size() + tag.size(), page.size() + 1);
    // Runs one step past the last token, so a page that is empty or all preamble still gets its
    // tag at the end.
    for (std::size_t i = 0; i <= page.size(); ++i) {
        if (i == insertAt && !baseAt)
            out.insertStartTag(tag, "base");
        if (i == page.size())
            break;
        if (baseAt && i == *baseAt)
            out.replace(page.token(i), replacement);
        else
            out.keep(page.token(i));
    }
    return out.finish();
}

}  // namespace lexaro::service
