#pragma once

// What the service answers, free of the HTTP server: the translation request
// form and the static pages of the web host it also plays.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/engine.h"
#include "service/fetch.h"
#include "service/limits.h"

namespace lexaro::service {

struct ServiceResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A file sent as it is read, instead of body: streamSize bytes.
    std::shared_ptr<std::istream> stream;
    std::uintmax_t streamSize = 0;
};

// What a translated page is served with: its scripts run, but in an opaque
// origin, so they cannot read this service's other answers (pages of the web
// host, other translations) nor keep cookies or storage in its origin.
// Windows it opens are ordinary pages again; forms, dialogs and downloads work.
inline constexpr std::string_view kTranslatedPagePolicy =
    "sandbox allow-scripts allow-forms allow-popups allow-popups-to-escape-sandbox allow-modals "
    "allow-downloads";

struct ServiceOptions {
    std::string bind = "127.0.0.1";
    int port = 8470;
    // Folders of static pages, looked up in order (--root, repeatable): the
    // published pages first, then the pages the package ships. None: no pages.
    std::vector<std::filesystem::path> roots;
    FetchLimits limits;
    std::string engine;            // --engine; empty: from the settings
    std::vector<std::string> apy;  // --apy, in order; empty: from the settings
    ServerLimits server;
    std::size_t memoryBudget = std::size_t{128} << 20;  // translations in flight, bytes
    std::vector<std::string> allowedNetworks;           // internal networks open to fetches
};

// Reads the command line (without the program name). Returns the options,
// or sets `error` to a one-line reason. `--help` sets `help`.
std::optional<ServiceOptions> ParseCommandLine(const std::vector<std::string>& args,
                                               std::string& error, bool& help);
std::string UsageText();

// The translation request: `target` is the raw request target.
// `serviceBase` ("http://host:port", as the client reached this service)
// makes the links of the translated page lead through the service again;
// empty leaves them as they are. With a budget in the limits, a translation
// holds three times the largest page while it fetches and three times its
// page after that; when the budget stays full for the fetch time-out it
// answers 503.
// `language` is the interface language of the page saying that the engine
// lacks the pair (see InterfaceLanguage); the other error pages are English.
ServiceResponse HandleTranslate(std::string_view target, const FetchLimits& limits,
                                const TranslationEngine& engine, std::string_view serviceBase = {},
                                int language = 0);

// A refusal when a request's Host header does not name this service (or an
// HTTP/1.1 request has none): pages of other names, as a DNS-rebinding page
// would ask for, get nothing. nullopt: the host is this service's.
std::optional<ServiceResponse> RefuseForeignHost(const std::optional<std::string>& host,
                                                 std::string_view httpVersion,
                                                 const AddressGuard& guard);

// A static page of the web host: `path` is the decoded request path, looked
// up in each root in turn (the first that holds the file serves it). Files
// beyond 128 KB are streamed, never read whole.
ServiceResponse HandleStatic(std::string_view path,
                             const std::vector<std::filesystem::path>& roots);

// The file under root that a decoded request path names ("/" and folders
// give their index.html), or nullopt when the path would leave root, through
// ".." or a link. The file need not exist.
std::optional<std::filesystem::path> StaticFilePath(std::string_view path,
                                                    const std::filesystem::path& root);

// Content type of a static file by its extension.
std::string ContentTypeForPath(const std::filesystem::path& file);

// The charset parameter of a Content-Type value, or empty when it has none or
// an unusable one (anything beyond letters, digits and - _ . : is refused).
std::string CharsetOf(std::string_view contentType);

// Whether a fetched body of this type is a page to translate. No type at all
// counts as HTML, as browsers sniff it.
bool IsHtmlContentType(std::string_view contentType);

// A small complete HTML page for an error. `title` and `detail` are plain
// text and get escaped.
ServiceResponse ErrorResponse(int status, std::string_view title, std::string_view detail);

}  // namespace lexaro::service
