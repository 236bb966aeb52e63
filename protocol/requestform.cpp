/*
 * Builds the service's request address in the plain and band spellings and reads both back. The
 * builders append an escaped page address, "&lp=" and the pair to a prefix that already ends in
 * "?url=". In the other direction, ParseRequestForm cuts address and pair out of the raw target
 * and hands the address to NormalizePageAddress, which picks the spelling and undoes the escapes.
 * The escapes written on one side must match those decoded on the other.
 */
#include "protocol/requestform.h"

#include "platform/text/ascii.h"

namespace lexaro::protocol {

namespace {

bool containsNoCase(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size())
        return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (ascii::EqualNoCase(hay.substr(i, needle.size()), needle))
            return true;
    return false;
}

// Bytes that have no place in an address as sent on the wire.
bool needsEscape(unsigned char c) {
    // '%' and '#' count as allowed, so an escape already present, such as %20, is not escaped
    // twice and a fragment keeps its mark.
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return true;
        default:
            return false;
    }
}

bool isSpaceOrControl(char c) {
    // Without the cast, a non-ASCII byte would be negative where char is signed and would be
    // trimmed as a control.
    return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

std::string ServicePrefix(std::string_view origin) {
    std::string out(origin);
    out.append(kRequestPath).append("?url=");
    return out;
}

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

// Escaping '%' keeps the page's own escapes apart from those added here: "a%2Fb" goes out as
// "a%252Fb", and decoding %25 gives "a%2Fb" back instead of "a/b".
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

RequestForm ParseRequestForm(std::string_view target) {
    RequestForm form;
    std::string_view query = target;
    if (auto q = target.find('?'); q != std::string_view::npos)
        query = target.substr(q + 1);

    std::size_t start;
    // The name must start the query or follow '&', so "curl=" is not taken for it.
    if (query.substr(0, 4) == "url=") {
        start = 4;
    } else if (auto u = query.find("&url="); u != std::string_view::npos) {
        start = u + 5;
    } else {
        return form;
    }
    std::string_view rest = query.substr(start);
    if (auto lp = rest.rfind("&lp="); lp != std::string_view::npos) {
        form.pair = std::string(rest.substr(lp + 4));
        rest = rest.substr(0, lp);
    }
    form.address = NormalizePageAddress(rest);
    return form;
}

namespace {

void appendEscaped(std::string& out, char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(c);
    if (needsEscape(b)) {
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 0xF];
    } else {
        out += c;
    }
}

}  // namespace

std::string EscapeAddressBytes(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    for (char c : address) appendEscaped(out, c);
    return out;
}

std::string NormalizePageAddress(std::string_view address) {
    while (!address.empty() && isSpaceOrControl(address.front())) address.remove_prefix(1);
    while (!address.empty() && isSpaceOrControl(address.back())) address.remove_suffix(1);

    // A ':' anywhere means the plain spelling, where %2F and %3A belong to the page address and
    // stay as they are.
    const bool band = address.find(':') == std::string_view::npos && containsNoCase(address, "%3A");
    std::string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address[i] == '%' && i + 2 < address.size()) {
            const std::string_view esc = address.substr(i, 3);
            char decoded = 0;
            if (ascii::EqualNoCase(esc, "%23"))
                decoded = '#';
            else if (ascii::EqualNoCase(esc, "%25"))
                decoded = '%';
            else if (band && ascii::EqualNoCase(esc, "%2F"))
                decoded = '/';
            else if (band && ascii::EqualNoCase(esc, "%3A"))
                decoded = ':';
            // The decoded character is appended without another scan, so "%2523" becomes "%23" and
            // not "#".
            if (decoded) {
                out += decoded;
                i += 2;
                continue;
            }
        }
        appendEscaped(out, address[i]);
    }
    return out;
}

// The letter tests rule out commas, so a five-character match can only be one whole entry. The
// search is case-sensitive: "en_fr" is found, "EN_FR" is not.
bool IsServicePair(std::string_view pair) {
    // The catalogue's test matches any piece of the list; the service takes
    // whole entries only.
    return pair.size() == 5 && pair[2] == '_' && ascii::IsAlpha(pair[0]) &&
           ascii::IsAlpha(pair[1]) && ascii::IsAlpha(pair[3]) && ascii::IsAlpha(pair[4]) &&
           kServicePairs.find(pair) != std::string_view::npos;
}

}  // namespace lexaro::protocol
