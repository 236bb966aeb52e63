/*
 * Downloads one page within limits on size, time and redirects, and reports an HttpError as a
 * status in the FetchResult instead of letting it through. With a guard, two hooks run inside
 * HttpGet: one judges the address of a connection, the other a request about to go out on it. Both
 * leave their verdict in locals of FetchPage, which the catch block reads to replace the client's
 * general Refused with the precise reason. Addresses are taken apart by libcurl's own URL parser.
 */
#include "service/fetch.h"

#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/clients/httpclient.h"
#include "protocol/requestform.h"
#include "service/addressguard.h"

namespace lexaro::service {

namespace {

struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Status, Cancelled and Failed share the general result. They are listed rather than left to a
// default label, so a compiler that checks switches can point at a Kind added later.
FetchStatus statusOf(HttpError::Kind kind) {
    switch (kind) {
        case HttpError::Kind::InvalidAddress:
            return FetchStatus::InvalidAddress;
        case HttpError::Kind::Refused:
            return FetchStatus::Refused;
        case HttpError::Kind::TimedOut:
            return FetchStatus::TimedOut;
        case HttpError::Kind::TooLarge:
            return FetchStatus::TooLarge;
        case HttpError::Kind::TooManyRedirects:
            return FetchStatus::TooManyRedirects;
        case HttpError::Kind::BadRedirect:
            return FetchStatus::BadRedirect;
        case HttpError::Kind::Status:
        case HttpError::Kind::Cancelled:
        case HttpError::Kind::Failed:
            break;
    }
    return FetchStatus::Failed;
}

// The request path as the server will route it: percent-decoded.
std::string decodedPath(const std::string& url) {
    Url h(curl_url());
    char* path = nullptr;
    std::string r;
    // Decoding makes "/%61" compare equal to "/a". On failure path stays null, which curl_free
    // accepts, and the result is empty.
    if (h && curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(h.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) == CURLUE_OK && path)
        r = path;
    curl_free(path);
    return r;
}

std::string shownAddress(const IpAddress& a, int port) {
    const std::string ip = IpText(a);
    return (a.isV4() ? ip : "[" + ip + "]") + ":" + std::to_string(port);
}

}  // namespace

bool IsFetchableAddress(const std::string& url) {
    return IsHttpAddress(url);
}

std::optional<std::string> ResolveAddress(const std::string& base, const std::string& reference) {
    Url h(curl_url());
    if (!h || curl_url_set(h.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // Checked after the base was parsed, so an unreadable base gives nullopt even with an empty
    // reference.
    if (reference.empty())
        return base;
    if (curl_url_set(h.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* out = nullptr;
    if (curl_url_get(h.get(), CURLUPART_URL, &out, 0) != CURLUE_OK)
        return std::nullopt;
    std::string r = out;
    curl_free(out);
    return r;
}

FetchResult FetchPage(const std::string& url, const FetchLimits& limits) {
    FetchResult r;
    if (!IsFetchableAddress(url)) {
        r.status = FetchStatus::InvalidAddress;
        r.error = "not a complete http or https address";
        return r;
    }
    HttpGetOptions options;
    options.maxBytes = limits.maxBytes;
    options.timeout = std::chrono::milliseconds(limits.timeoutMs);
    // Caps the connect limit at the whole transfer's: 10000 ms with a timeoutMs of 3000 becomes
    // 3000.
    options.connectTimeout =
        std::chrono::milliseconds(std::min(limits.connectTimeoutMs, limits.timeoutMs));
    options.maxRedirects = limits.maxRedirects;
    options.userAgent = "lexaro-service/2.0";
    // The upstream's own error pages are the caller's to judge.
    options.anyStatus = true;
    // The hooks' latest verdict, with the address it fell on in refusedAt; Ok means the guard has
    // nothing to report.
    FetchStatus refusal = FetchStatus::Ok;
    std::string refusedAt;
    // The hooks run inside HttpGet below: everything they use lives at this
    // function's scope, not in a block that ends before the call.
    const AddressGuard* const guard = limits.guard;
    // Serves both hooks: an empty url means a connection is being opened, a filled one that a
    // request is about to go out. The parameter hides FetchPage's own url, so a redirect is judged
    // by its own address.
    auto judge = [&](const IpAddress& a, int port, const std::string& url) {
        FetchStatus verdict = FetchStatus::Ok;
        switch (guard->judge(a, port)) {
            case AddressGuard::Verdict::Allowed:
                break;
            case AddressGuard::Verdict::Internal:
                verdict = FetchStatus::Internal;
                break;
            // Connecting to this service passes, since the path is not known at that stage; the
            // request hook then finds the loop.
            case AddressGuard::Verdict::Self:
                // Published pages live here; the form would fetch again.
                if (!url.empty() && decodedPath(url) == protocol::kRequestPath)
                    verdict = FetchStatus::Loop;
                break;
        }
        // If a name's first address is internal and its second allowed, refusal goes to Internal
        // and back to Ok, so a later failure is not blamed on the first address.
        if (verdict != FetchStatus::Ok) {
            refusal = verdict;
            refusedAt = shownAddress(a, port);
        } else if (url.empty()) {
            refusal = FetchStatus::Ok;  // another address of the name was taken
        }
        return verdict == FetchStatus::Ok;
    };
    if (guard) {
        options.allowConnection = [&](const sockaddr* addr) {
            const auto a = IpOf(addr);
            if (!a)
                return false;
            const int port = addr->sa_family == AF_INET
                                 ? ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port)
                                 : ntohs(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port);
            return judge(*a, port, {});
        };
        options.allowRequest = [&](const std::string& ip, int port, const std::string& url) {
            const auto a = ParseIp(ip);
            return a && judge(*a, port, url);
        };
    }
    try {
        HttpResponse answer = HttpGet(url, options);
        r.status = FetchStatus::Ok;
        r.httpStatus = answer.status;
        r.finalUrl = std::move(answer.finalUrl);
        r.contentType = std::move(answer.contentType);
        r.body = std::move(answer.body);
    } catch (const HttpError& e) {
        r.status = statusOf(e.kind());
        // Both conditions matter: a time-out that follows a refused address keeps its own status.
        if (refusal != FetchStatus::Ok && e.kind() == HttpError::Kind::Refused) {
            r.status = refusal;
            r.refused = refusedAt;
        }
        r.httpStatus = e.status();
        r.finalUrl = url;
        r.error = e.detail().empty() ? std::string(e.what()) : e.detail();
    }
    return r;
}

}  // namespace lexaro::service
