#pragma once

// Fetching the page to translate, over http or https only, within limits.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lexaro::service {

class AddressGuard;
class MemoryBudget;

struct FetchLimits {
    std::size_t maxBytes = 5 * 1024 * 1024;  // body, after content decoding
    long timeoutMs = 15000;                  // whole transfer, redirects included
    long connectTimeoutMs = 10000;           // each connection; never above timeoutMs
    long maxRedirects = 5;
    // Where fetches may connect; null: anywhere (tools and tests of the parts).
    const AddressGuard* guard = nullptr;
    // Memory shared by the translations in flight; null: unbounded.
    MemoryBudget* budget = nullptr;
};

enum class FetchStatus {
    Ok,              // a body arrived (any HTTP status: see httpStatus)
    InvalidAddress,  // not an address libcurl can read
    Refused,         // no connection: host unknown, connection refused, TLS failure, ...
    TimedOut,        // connect or transfer limit reached
    TooLarge,        // body beyond maxBytes
    TooManyRedirects,
    BadRedirect,  // a redirect to a scheme other than http and https
    Internal,     // an internal address the guard refuses
    Loop,         // the address reaches this service's own translation form
    Failed,       // anything else libcurl reports
};

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    long httpStatus = 0;
    std::string finalUrl;     // after redirects
    std::string contentType;  // as the host sent it, empty when it sent none
    std::string body;
    std::string error;    // libcurl's own words, for the error page
    std::string refused;  // Internal, Loop: the address refused, as connected to
};

// GET the address (an absolute http or https address), following redirects
// within the limits. With a guard, every connection and every request
// (redirects included) is checked against it at the address actually
// connected to, so a name that changes its address between look-ups gains
// nothing. Safe to call from several threads at once once
// curl_global_init has run.
FetchResult FetchPage(const std::string& url, const FetchLimits& limits);

// Whether libcurl reads the address as a full http/https address with a host.
bool IsFetchableAddress(const std::string& url);

// A reference (relative or absolute) resolved against a base address, or
// nullopt when either cannot be read.
std::optional<std::string> ResolveAddress(const std::string& base, const std::string& reference);

}  // namespace lexaro::service
