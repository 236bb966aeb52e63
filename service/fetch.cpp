#include "service/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/httpclient.h"

namespace lexaro::service {

namespace {

struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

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

}  // namespace

bool IsFetchableAddress(const std::string& url) {
    return IsHttpAddress(url);
}

std::optional<std::string> ResolveAddress(const std::string& base, const std::string& reference) {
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
    options.connectTimeout =
        std::chrono::milliseconds(std::min(limits.connectTimeoutMs, limits.timeoutMs));
    options.maxRedirects = limits.maxRedirects;
    options.userAgent = "lexaro-service/2.0";
    // The upstream's own error pages are the caller's to judge.
    options.anyStatus = true;
    try {
        HttpResponse answer = HttpGet(url, options);
        r.status = FetchStatus::Ok;
        r.httpStatus = answer.status;
        r.finalUrl = std::move(answer.finalUrl);
        r.contentType = std::move(answer.contentType);
        r.body = std::move(answer.body);
    } catch (const HttpError& e) {
        r.status = statusOf(e.kind());
        r.httpStatus = e.status();
        r.finalUrl = url;
        r.error = e.detail().empty() ? std::string(e.what()) : e.detail();
    }
    return r;
}

}  // namespace lexaro::service
