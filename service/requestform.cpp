/*
 * Takes the page address and the language pair out of a raw request target, brings the address
 * into one spelling and sorts addresses by scheme. AcceptableRequestLine works a step earlier, on
 * the whole request line: it sets the raw target aside, which is what ParseRequestForm can read,
 * and makes a shorter line without the query. The functions share no state and keep nothing
 * between calls.
 */
#include "service/requestform.h"

#include "core/catalogue.h"
#include "platform/text/ascii.h"
#include "service/html.h"

namespace lexaro::service {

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
    // "%" is not among the escaped bytes, so escapes already present survive: "%20" stays and does
    // not become "%2520". Each byte of a UTF-8 character is escaped by itself, "é" giving
    // "%C3%A9".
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
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
    // letters at the ends would be trimmed as controls.
    return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

RequestForm ParseRequestForm(std::string_view target) {
    RequestForm form;
    std::string_view query = target;
    if (auto q = target.find('?'); q != std::string_view::npos)
        query = target.substr(q + 1);

    std::size_t start;
    // The name has to open the query or follow an "&", so "curl=" is not mistaken for it.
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

    // Decided once, on the trimmed address before anything is decoded. In an address with a plain
    // ":" a %2F belongs to the page's own spelling and stays.
    const bool band = address.find(':') == std::string_view::npos && containsNoCase(address, "%3A");
    std::string out;
    out.reserve(address.size());
    // A single pass, so decoded text is not decoded again: "%2523" becomes "%23", not "#".
    for (std::size_t i = 0; i < address.size(); ++i) {
        // An escape cut short at the end, such as "%2", is copied as it is.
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
            // Zero means no escape matched. A decoded character skips appendEscaped, and the two
            // steps here plus the loop's own pass all three characters.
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

ClassifiedAddress ClassifyAddress(std::string_view address) {
    ClassifiedAddress r;
    if (address.empty())
        return r;

    if (address.substr(0, 2) == "//") {
        r.kind = AddressKind::NoScheme;
        r.url = "http:" + std::string(address);
        return r;
    }

    // Afterwards i is the length of what may be a scheme, or 0 when the address does not start
    // with a letter.
    std::size_t i = 0;
    if (ascii::IsAlpha(address[0])) {
        i = 1;
        while (i < address.size() && (ascii::IsAlpha(address[i]) || ascii::IsDigit(address[i]) ||
                                      address[i] == '+' || address[i] == '-' || address[i] == '.'))
            ++i;
    }
    const bool colon = i > 0 && i < address.size() && address[i] == ':';
    if (colon) {
        const std::string_view after = address.substr(i + 1);
        std::size_t d = 0;
        while (d < after.size() && ascii::IsDigit(after[d])) ++d;
        const bool hostPort =
            d > 0 && (d == after.size() || after[d] == '/' || after[d] == '?' || after[d] == '#');
        if (!hostPort) {
            for (std::size_t k = 0; k < i; ++k) r.scheme += ascii::ToLower(address[k]);
            if (r.scheme == "http" || r.scheme == "https") {
                r.kind = AddressKind::Web;
                r.url = std::string(address);
            } else {
                r.kind = AddressKind::OtherScheme;
            }
            return r;
        }
    }
    // Relative paths such as "/img" end here as well; InsertBase relies on that and looks only at
    // the kind.
    r.kind = AddressKind::NoScheme;
    r.url = "http://" + std::string(address);
    return r;
}

bool IsServicePair(std::string_view pair) {
    // The catalogue's test matches any piece of its list; the service takes
    // whole entries only.
    return pair.size() == 5 && pair[2] == '_' && ascii::IsAlpha(pair[0]) &&
           ascii::IsAlpha(pair[1]) && ascii::IsAlpha(pair[3]) && ascii::IsAlpha(pair[4]) &&
           IsPairSupported(pair);
}

}  // namespace lexaro::service

namespace lexaro::service {

RequestLine AcceptableRequestLine(std::string_view line) {
    RequestLine r;
    // At most one line end is taken off, CRLF or a bare LF, and the result is given a CRLF in
    // either case.
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    // Fewer than two spaces means no target can be told apart; the line is passed on otherwise
    // unchanged, with target left empty.
    if (first == std::string_view::npos || first == last) {
        r.accepted = std::string(line) + "\r\n";
        return r;
    }
    // The target lies between the first and the last space, so it may hold spaces itself. "GET /p
    // a?url=x y HTTP/1.1" gives the target "/p a?url=x y" and the accepted line "GET /p%20a
    // HTTP/1.1".
    r.target = std::string(line.substr(first + 1, last - first - 1));
    // A view into r.target, which must not change while path is in use.
    const std::string_view path = std::string_view(r.target).substr(0, r.target.find('?'));
    r.accepted.reserve(first + path.size() + (line.size() - last) + 16);
    r.accepted.append(line.substr(0, first + 1));
    for (char c : path) {
        if (c == ' ')
            r.accepted += "%20";
        else
            r.accepted += c;
    }
    r.accepted.append(line.substr(last)).append("\r\n");
    return r;
}

}  // namespace lexaro::service
