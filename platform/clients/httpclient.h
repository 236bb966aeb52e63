#pragma once

// A small HTTP(S) GET over libcurl for documents a program fetches for itself
// (the daily rates, for one). Blocking: callers that own a window run it on a
// worker thread and may cancel it from another thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

struct sockaddr;

namespace lexaro {

struct HttpGetOptions {
    std::chrono::milliseconds connectTimeout{15000};  // each connection
    std::chrono::milliseconds timeout{60000};         // whole transfer, redirects included
    long maxRedirects = 5;
    std::size_t maxBytes = 1024 * 1024;  // body after content decoding
    std::string userAgent = "Lexaro/2.0";
    std::string accept = "*/*";
    // When set and it becomes true, the transfer stops with HttpError::Cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Return an answer of any status (the caller reads HttpResponse::status)
    // instead of raising HttpError::Status for one outside 200..299.
    bool anyStatus = false;
    // When set, every connection (redirects included) is opened only to an
    // address this accepts; with none left the transfer fails as Refused.
    // No proxy is used then: the proxy's address is not the host's.
    std::function<bool(const sockaddr* address)> allowConnection;
    // When set, asked before each request goes out (redirects included) with
    // the address actually connected to and the request's address; false
    // stops the transfer as Refused.
    std::function<bool(const std::string& ip, int port, const std::string& url)> allowRequest;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string contentType;  // empty when the host sent none
    std::string finalUrl;     // after redirects
};

class HttpError : public std::runtime_error {
public:
    enum class Kind {
        InvalidAddress,  // not an http or https address with a host
        Refused,         // no connection: unknown host, refused, TLS failure, connection dropped
        TimedOut,
        TooLarge,
        TooManyRedirects,
        BadRedirect,  // a redirect to a scheme other than http and https
        Status,       // the host answered with a status outside 200..299
        Cancelled,
        Failed,  // anything else libcurl reports
    };
    HttpError(Kind kind, const std::string& what, long status = 0, std::string detail = {})
        : std::runtime_error(what), m_kind(kind), m_status(status), m_detail(std::move(detail)) {}
    Kind kind() const { return m_kind; }
    long status() const { return m_status; }
    // libcurl's own words about the failure, empty for a status error.
    const std::string& detail() const { return m_detail; }

private:
    Kind m_kind;
    long m_status;
    std::string m_detail;
};

// Whether the address is a full http or https address with a host.
bool IsHttpAddress(const std::string& url);

// GET of an http or https address, following redirects (to http and https
// only) within the limits. Returns only a 2xx answer whose whole body arrived;
// every other outcome throws HttpError. Loopback addresses never use a proxy.
// Safe to call from several threads at once.
HttpResponse HttpGet(const std::string& url, const HttpGetOptions& options = {});

}  // namespace lexaro
