#include "fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace lexaro::service {

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct Sink {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body->size() + n > sink->limit) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->body->append(data, n);
    return n;
}

// Loopback never goes through a proxy, whatever the environment says;
// other hosts follow the usual proxy variables.
std::string noProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* v = std::getenv(name); v && *v) {
            list += ',';
            list += v;
            break;
        }
    }
    return list;
}

}  // namespace

bool isFetchableAddress(const std::string& url) {
    Url h(curl_url());
    if (!h || curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    char* host = nullptr;
    bool ok = curl_url_get(h.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
              curl_url_get(h.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
    if (ok) {
        const std::string s = scheme;
        ok = s == "http" || s == "https";
    }
    curl_free(scheme);
    curl_free(host);
    return ok;
}

std::optional<std::string> resolveAddress(const std::string& base, const std::string& reference) {
    Url h(curl_url());
    if (!h || curl_url_set(h.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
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

FetchResult fetchPage(const std::string& url, const FetchLimits& limits) {
    FetchResult r;
    if (!isFetchableAddress(url)) {
        r.status = FetchStatus::InvalidAddress;
        r.error = "not a complete http or https address";
        return r;
    }
    Easy h(curl_easy_init());
    if (!h) {
        r.error = "the transfer could not be set up";
        return r;
    }
    Sink sink{&r.body, limits.maxBytes};
    char errbuf[CURL_ERROR_SIZE] = {0};
    const std::string noProxy = noProxyList();
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     std::min(limits.connectTimeoutMs, limits.timeoutMs));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // request threads; no SIGALRM games
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "lexaro-service/2.0");
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

    const CURLcode rc = curl_easy_perform(c);

    char* effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        r.finalUrl = effective;
    else
        r.finalUrl = url;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.httpStatus);
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        r.contentType = type;

    r.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    switch (rc) {
        case CURLE_OK:
            r.status = FetchStatus::Ok;
            r.error.clear();
            break;
        case CURLE_WRITE_ERROR:
            r.status = sink.overflow ? FetchStatus::TooLarge : FetchStatus::Failed;
            break;
        case CURLE_FILESIZE_EXCEEDED:
            r.status = FetchStatus::TooLarge;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            r.status = FetchStatus::TimedOut;
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            r.status = FetchStatus::TooManyRedirects;
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The first address was checked: an unsupported scheme came from a redirect.
            r.status = FetchStatus::BadRedirect;
            break;
        case CURLE_URL_MALFORMAT:
            r.status = FetchStatus::InvalidAddress;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            r.status = FetchStatus::Refused;
            break;
        default:
            r.status = FetchStatus::Failed;
            break;
    }
    if (r.status != FetchStatus::Ok)
        r.body.clear();
    return r;
}

}  // namespace lexaro::service
