/*
 * Fetches one document per call with libcurl and reports a failed transfer as an HttpError.
 * HttpGet checks the address, sets up a fresh handle and points the callbacks at a Transfer on its
 * own stack, so calls share no transfer state, just libcurl's one-time set-up. While
 * curl_easy_perform runs, the callbacks collect the body, apply the size limit and the caller's
 * filters and watch the cancel flag. A callback that stops the transfer may leave a flag, which
 * HttpGet reads together with libcurl's result code to choose the error kind.
 */
#include "platform/clients/httpclient.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace lexaro {

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// What the callbacks share with HttpGet. The pointers are borrowed, so what they point to has to
// outlive curl_easy_perform. HttpGet fills this by position: reordering the fields means changing
// the initialiser there.
struct Transfer {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
    const std::atomic<bool>* cancel;
    const HttpGetOptions* options = nullptr;
    CURL* handle = nullptr;
    bool requestRefused = false;
};

// Appends a piece of the body, already decoded, unless it would pass the limit. With a limit of
// 1048576 and 1048000 bytes held, a piece of 1000 makes 1049000 and is refused whole; a body of
// exactly the limit is accepted.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body->size() + n > t->limit) {
        t->overflow = true;
        return 0;  // aborts the transfer
    }
    t->body->append(data, n);
    return n;
}

// Runs after the name look-up, so the filter judges the numeric address and not the name. A
// refusal fails this address alone: libcurl goes on to the next, and with none left reports that
// it could not connect, which HttpGet maps to Refused.
curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->options->allowConnection(&address->addr))
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}

// Runs once a connection stands and before the request is sent on it. The flag is needed because a
// stop from here and a stop from progress both come back as CURLE_ABORTED_BY_CALLBACK.
int beforeRequest(void* user, char* ip, char*, int port, int) {
    auto* t = static_cast<Transfer*>(user);
    char* url = nullptr;
    curl_easy_getinfo(t->handle, CURLINFO_EFFECTIVE_URL, &url);
    if (t->options->allowRequest(ip ? ip : "", port, url ? url : ""))
        return CURL_PREREQFUNC_OK;
    t->requestRefused = true;
    return CURL_PREREQFUNC_ABORT;
}

// A non-zero result makes libcurl abort. It calls this about once a second while nothing moves, so
// a cancel can take that long to be noticed.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->cancel && t->cancel->load() ? 1 : 0;
}

// Loopback never goes through a proxy, whatever the environment says.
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

void globalInit() {
    // libcurl's global set-up is not safe to race; do it once per process.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool IsHttpAddress(const std::string& url) {
    CURLU* u = curl_url();
    if (!u)
        return false;
    // Without flags the parser neither guesses nor supplies a scheme, so a bare host name is
    // refused here.
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
         curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
    if (ok) {
        const std::string s = scheme;
        ok = s == "http" || s == "https";
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
}

namespace {

// libcurl reads a time limit of 0 as its own default or as no limit, so zero and negative values
// become 1 ms.
long msec(std::chrono::milliseconds d) {
    return static_cast<long>(std::max<std::int64_t>(1, d.count()));
}

}  // namespace

HttpResponse HttpGet(const std::string& url, const HttpGetOptions& options) {
    globalInit();
    if (!IsHttpAddress(url))
        throw HttpError(HttpError::Kind::InvalidAddress,
                        "'" + url + "' is not an http or https address");

    Easy h(curl_easy_init());
    if (!h)
        throw HttpError(HttpError::Kind::Failed, "The transfer could not be set up");

    HttpResponse r;
    Transfer t{&r.body, options.maxBytes, false, options.cancel, &options, h.get()};
    char errbuf[CURL_ERROR_SIZE] = {0};
    const std::string noProxy = noProxyList();
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, msec(options.timeout));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     msec(std::min(options.connectTimeout, options.timeout)));
    // Stops early when the host announces a larger size. The announced size can be missing or
    // count compressed bytes, so writeBody checks the real one too.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // cookies live for this transfer's redirects
    curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
    curl_slist* headers = nullptr;
    const std::string accept = "Accept: " + options.accept;
    headers = curl_slist_append(headers, accept.c_str());
    // libcurl keeps the list by pointer and does not copy it, so it must stay alive until the
    // transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           &curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // The progress callback is off by default; without this line the cancel flag would go unread.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (options.allowConnection) {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
    }
    if (options.allowRequest) {
        curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, beforeRequest);
        curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
    }

    const CURLcode rc = curl_easy_perform(c);

    // Read before the error check so that an error can carry the status too.
    char* effective = nullptr;
    r.finalUrl = curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective
                     ? effective
                     : url;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        r.contentType = type;

    if (rc != CURLE_OK) {
        const std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        const std::string where = " (" + url + "): ";
        using K = HttpError::Kind;
        auto error = [&](K kind, const std::string& what) {
            return HttpError(kind, what + where + detail, r.status, detail);
        };
        switch (rc) {
            case CURLE_WRITE_ERROR:
            case CURLE_FILESIZE_EXCEEDED:
                // A write error without overflow has another cause and ends as Failed.
                if (rc == CURLE_FILESIZE_EXCEEDED || t.overflow)
                    throw error(K::TooLarge, "The answer is larger than " +
                                                 std::to_string(options.maxBytes) + " bytes");
                break;
            case CURLE_ABORTED_BY_CALLBACK:
                if (t.requestRefused)
                    throw error(K::Refused, "Request refused");
                throw error(K::Cancelled, "The transfer was cancelled");
            case CURLE_OPERATION_TIMEDOUT:
                throw error(K::TimedOut, "No answer in time");
            case CURLE_TOO_MANY_REDIRECTS:
                throw error(K::TooManyRedirects, "Too many redirects");
            case CURLE_UNSUPPORTED_PROTOCOL:
                // The first address was checked: the scheme came with a redirect.
                throw error(K::BadRedirect, "Redirected to an address that is not http or https");
            case CURLE_URL_MALFORMAT:
                throw error(K::InvalidAddress, "Malformed address");
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_COULDNT_CONNECT:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_GOT_NOTHING:
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
                throw error(K::Refused, "No connection");
            default:
                break;
        }
        throw error(K::Failed, "The transfer failed");
    }
    // A 404 throws here unless anyStatus is set, and so does a 3xx answer that names no new
    // address, since libcurl has nothing to follow.
    if (!options.anyStatus && (r.status < 200 || r.status > 299))
        throw HttpError(HttpError::Kind::Status,
                        "HTTP status " + std::to_string(r.status) + " (" + r.finalUrl + ")",
                        r.status);
    return r;
}

}  // namespace lexaro
