/*
 * Sorts page addresses for fetching and rewrites request lines so that the HTTP library takes
 * them. ClassifyAddress reads a leading scheme, if there is one, and fills in the URL to fetch
 * unless the address is empty or its scheme is refused. AcceptableRequestLine parts a line into
 * the raw target, for the handlers, and a shorter line for the library. Neither keeps state or
 * needs the other to run first.
 */
#include "service/requesttarget.h"

#include "platform/text/ascii.h"

namespace lexaro::service {

ClassifiedAddress ClassifyAddress(std::string_view address) {
    ClassifiedAddress r;
    if (address.empty())
        return r;

    if (address.substr(0, 2) == "//") {
        r.kind = AddressKind::NoScheme;
        r.url = "http:" + std::string(address);
        return r;
    }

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
    r.kind = AddressKind::NoScheme;
    r.url = "http://" + std::string(address);
    return r;
}

RequestLine AcceptableRequestLine(std::string_view line) {
    RequestLine r;
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string_view::npos || first == last) {
        r.accepted = std::string(line) + "\r\n";
        return r;
    }
    // The outermost spaces bound the target, so inner ones stay in it: "GET /a b?q=1 HTTP/1.1"
    // gives the target "/a b?q=1" and the accepted line "GET /a%20b HTTP/1.1".
    r.target = std::string(line.substr(first + 1, last - first - 1));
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
