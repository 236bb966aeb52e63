/*
 * Turns a command line into service options and requests into complete responses, with no HTTP
 * server involved. HandleTranslate takes a raw target through checks of form, pair and address,
 * then fetches the page, converts it to UTF-8, rewrites its links and has the engine translate it.
 * HandleStatic looks a decoded path up in the roots through StaticFilePath, which keeps the result
 * inside the root. RefuseForeignHost judges the Host header by itself and returns a response only
 * when it refuses. Failures the handlers detect end in a page, mostly from ErrorResponse, and the
 * functions share no changing state, apart from the memory budget that the fetch limits may carry.
 */
#include "service/service.h"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "platform/text/ascii.h"
#include "protocol/requestform.h"
#include "protocol/textform.h"
#include "service/addressguard.h"
#include "service/charset.h"
#include "service/html.h"
#include "service/links.h"
#include "service/pagebase.h"
#include "service/pairpage.h"
#include "service/requesttarget.h"

namespace lexaro::service {

namespace fs = std::filesystem;

namespace {

// Takes the text only when all of it is one number within min and max, both included. "8470x"
// stops short of the end and fails, as do an empty text, a leading space or "+", and a number too
// big for T. On failure `out` keeps its old value.
template <typename T>
bool parseNumber(std::string_view text, T& out, T min, T max) {
    T v{};
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Addresses echoed in error pages are cut so a huge request gives a small page.
std::string shortened(std::string_view s) {
    // The limit counts bytes, so a cut text comes to 303 bytes with its dots. Callers pass raw
    // text, and ErrorResponse escapes it afterwards; cutting after escaping could split an entity.
    constexpr std::size_t kMax = 300;
    if (s.size() <= kMax)
        return std::string(s);
    return std::string(s.substr(0, kMax)) + "...";
}

}  // namespace

std::string UsageText() {
    // The defaults below are plain text, not read from ServiceOptions. A changed default, such as
    // port 8470 or the 128 MB budget, must be changed here too.
    return "Usage: lexaro-service [options]\n"
           "Answers page-translation requests\n"
           "  GET " +
           std::string(protocol::kRequestPath) +
           "?url=ADDRESS&lp=PAIR\n"
           "and text translations in the Apertium web service's form\n"
           "  GET " +
           std::string(protocol::kTextPath) + "?q=TEXT&langpair=en|es   GET " +
           std::string(protocol::kListPairsPath) +
           "\n"
           "and serves the static pages of --root at every other path.\n"
           "\n"
           "  --bind ADDR              address to listen on (default 127.0.0.1)\n"
           "  --port N                 port (default 8470; 0 picks a free one)\n"
           "  --root DIR               folder of static pages served at /; repeat for\n"
           "                           more, looked up in order\n"
           "  --max-bytes N            largest page fetched, in bytes (default 5242880)\n"
           "  --timeout-ms N           whole fetch time limit (default 15000)\n"
           "  --connect-timeout-ms N   connection time limit (default 10000)\n"
           "  --max-redirects N        redirects followed (default 5)\n"
           "  --engine KIND            apertium, apy or marking (default: [Engine] Kind\n"
           "                           of the settings, else apertium when installed)\n"
           "  --apy URL                an Apertium server for the apy engine; repeat for\n"
           "                           several, used in turn\n"
           "  --allow-network CIDR     internal network pages may be fetched from, beside\n"
           "                           this host's own pages (repeatable; the settings key\n"
           "                           [Service] FetchAllowedNetworks adds more)\n"
           "  --workers N              workers per pool (form, pages; default 16)\n"
           "  --queue N                requests waiting per pool before 503 (default 64)\n"
           "  --max-connections N      open connections before 503 (default 512)\n"
           "  --max-per-client N       open connections from one address (default 256)\n"
           "  --head-timeout-ms N      time for a request's head (default 5000)\n"
           "  --memory-budget-mb N     memory of the translations in flight (default 128)\n"
           "  --help                   this text\n"
           "\n"
           "Prints \"listening on ADDR:PORT\" once ready; SIGTERM or SIGINT stop it.\n";
}

std::optional<ServiceOptions> ParseCommandLine(const std::vector<std::string>& args,
                                               std::string& error, bool& help) {
    // Starts from the defaults, so an option left out keeps its value. A repeated option
    // overwrites the earlier one, except --root, --apy and --allow-network, which append in the
    // order given.
    ServiceOptions o;
    help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // Returns at once, so arguments after --help are not checked. A bad option before it has
        // already ended the loop with an error.
        if (name == "--help" || name == "-h") {
            help = true;
            return o;
        }
        // Must name the same options as the chain of branches below. A name listed here without a
        // branch would be accepted and do nothing, since `ok` starts as true; a branch whose name
        // is missing here would never be reached.
        static const char* const kWithValue[] = {"--bind",
                                                 "--port",
                                                 "--root",
                                                 "--max-bytes",
                                                 "--timeout-ms",
                                                 "--connect-timeout-ms",
                                                 "--max-redirects",
                                                 "--engine",
                                                 "--apy",
                                                 "--allow-network",
                                                 "--workers",
                                                 "--queue",
                                                 "--max-connections",
                                                 "--max-per-client",
                                                 "--head-timeout-ms",
                                                 "--memory-budget-mb"};
        bool known = false;
        for (const char* k : kWithValue) known = known || name == k;
        if (!known) {
            error = "unknown option: " + name;
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            // Moves the loop index too, so the value is not read again as an option. The argument
            // is taken as it stands, even when it begins with "--".
            value = args[++i];
        }
        const std::string& v = *value;
        bool ok = true;
        if (name == "--bind") {
            ok = !v.empty();
            o.bind = v;
        } else if (name == "--port") {
            ok = parseNumber(v, o.port, 0, 65535);
        } else if (name == "--root") {
            std::error_code ec;
            // The error_code form makes a missing or unreadable folder a plain false instead of an
            // exception. This branch returns by itself because its message differs from the
            // general one below.
            ok = !v.empty() && fs::is_directory(v, ec);
            if (!ok) {
                error = "--root: not a folder: " + v;
                return std::nullopt;
            }
            // Made absolute here, so a later change of the working directory does not move the
            // root.
            o.roots.push_back(fs::absolute(v, ec));
        } else if (name == "--max-bytes") {
            // The type is spelled out because the int literal 1 and the std::size_t bound would
            // otherwise deduce two different types for T. Branches with long fields write 1L or 0L
            // for the same reason.
            ok = parseNumber<std::size_t>(v, o.limits.maxBytes, 1, std::size_t{1} << 32);
        } else if (name == "--timeout-ms") {
            ok = parseNumber(v, o.limits.timeoutMs, 1L, 3600L * 1000);
        } else if (name == "--connect-timeout-ms") {
            ok = parseNumber(v, o.limits.connectTimeoutMs, 1L, 3600L * 1000);
        } else if (name == "--engine") {
            ok = v == "apertium" || v == "apy" || v == "marking";
            o.engine = v;
        } else if (name == "--apy") {
            ok = !v.empty();
            o.apy.push_back(v);
        } else if (name == "--max-redirects") {
            ok = parseNumber(v, o.limits.maxRedirects, 0L, 100L);
        } else if (name == "--allow-network") {
            // Parsed only to check it; the option keeps the text. Storing a bad value before `ok`
            // is tested does no harm, because the options are dropped when the error returns.
            ok = ParseNetwork(v).has_value();
            o.allowedNetworks.push_back(v);
        } else if (name == "--workers") {
            ok = parseNumber<std::size_t>(v, o.server.workers, 1, 1024);
        } else if (name == "--queue") {
            ok = parseNumber<std::size_t>(v, o.server.queue, 0, 100000);
        } else if (name == "--max-connections") {
            ok = parseNumber<std::size_t>(v, o.server.maxConnections, 1, 100000);
        } else if (name == "--max-per-client") {
            ok = parseNumber<std::size_t>(v, o.server.maxPerClient, 1, 100000);
        } else if (name == "--head-timeout-ms") {
            long ms = 0;
            ok = parseNumber(v, ms, 1L, 3600L * 1000);
            o.server.headTimeout = std::chrono::milliseconds(ms);
        } else if (name == "--memory-budget-mb") {
            std::size_t mb = 0;
            ok = parseNumber<std::size_t>(v, mb, 1, std::size_t{1} << 20);
            // Megabytes to bytes: 128 becomes 134217728. The upper bound of 2^20 MB keeps the
            // result at 2^40 bytes or less, which a 64-bit size holds easily.
            o.memoryBudget = mb << 20;
        }
        if (!ok) {
            error = name + ": invalid value: " + v;
            return std::nullopt;
        }
    }
    return o;
}

ServiceResponse ErrorResponse(int status, std::string_view title, std::string_view detail) {
    ServiceResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    // Escaped once and used in both the title and the heading. Callers must pass plain text, or
    // its entities would show up escaped a second time.
    const std::string t = EscapeHtml(title);
    r.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + t +
             "</title></head>\n<body><h1>" + t + "</h1>\n<p>" + EscapeHtml(detail) +
             "</p>\n<p><small>Lexaro page translation service, status " + std::to_string(status) +
             "</small></p></body></html>\n";
    return r;
}

std::string CharsetOf(std::string_view contentType) {
    // Walks the parameters from one ";" to the next, and the first one named charset decides, even
    // if its value is unusable. `text/html; charset="UTF-8"` gives UTF-8: the name matches in
    // either case, the quotes go, and the value keeps its own case.
    std::size_t semi = contentType.find(';');
    while (semi != std::string_view::npos) {
        std::string_view rest = contentType.substr(semi + 1);
        const std::size_t next = rest.find(';');
        std::string_view param = ascii::Trim(rest.substr(0, next));
        // Moves on before the `continue` below, which would otherwise loop on the same parameter.
        // `next` counts from the start of `rest`, hence the addition: in "text/html; a=b;
        // charset=x" the first ";" is at 9 and `next` is 4, so the second is at 14.
        semi = next == std::string_view::npos ? next : semi + 1 + next;
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos ||
            ascii::ToLowerCopy(ascii::Trim(param.substr(0, eq))) != "charset")
            continue;
        std::string_view v = ascii::Trim(param.substr(eq + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        if (v.empty() || v.size() > 40)
            return {};
        for (char c : v) {
            const bool ok = ascii::IsAlpha(c) || ascii::IsDigit(c) || c == '-' || c == '_' ||
                            c == '.' || c == ':';
            if (!ok)
                return {};
        }
        return std::string(v);
    }
    return {};
}

bool IsHtmlContentType(std::string_view contentType) {
    // With no ";" the find gives npos and substr takes the whole value. A value that holds only
    // parameters also leaves an empty type, and so counts as HTML.
    const std::string type =
        ascii::ToLowerCopy(ascii::Trim(contentType.substr(0, contentType.find(';'))));
    return type.empty() || type == "text/html" || type == "application/xhtml+xml";
}

ServiceResponse HandleTranslate(std::string_view target, const FetchLimits& limits,
                                const TranslationEngine& engine, std::string_view serviceBase,
                                int language) {
    // The checks run from cheap to costly, and the first that fails answers. Nothing is reserved
    // or fetched until the form, the pair, the engine and the address have all passed.
    const protocol::RequestForm form = protocol::ParseRequestForm(target);
    if (!form.address)
        return ErrorResponse(400, "No page address",
                             "The request names no page to translate: it has no \"url=\".");
    if (!form.pair || form.pair->empty())
        return ErrorResponse(400, "No language pair",
                             "The request names no language pair: it has no \"&lp=\" after the "
                             "page address. A page address holding a raw \"#\" loses everything "
                             "from there on, the pair included, before the request is sent; "
                             "send it as %23.");
    if (!protocol::IsServicePair(*form.pair))
        return ErrorResponse(400, "Unsupported language pair",
                             "The language pair \"" + shortened(*form.pair) +
                                 "\" is not one this service translates.");
    // Asked before the fetch, so a pair the engine lacks costs no download. PairUnavailable is
    // caught ahead of EngineError to get its own page in the interface language; other exceptions
    // pass to the caller.
    try {
        engine.requirePair(*form.pair);
    } catch (const PairUnavailable& e) {
        return PairNotAvailablePage(e, language);
    } catch (const EngineError& e) {
        return ErrorResponse(e.status(), e.title(), e.what());
    }
    // The fragment names a place in the page, not a page: it is never fetched.
    const std::string_view pageAddress =
        std::string_view(*form.address).substr(0, form.address->find('#'));
    // Reached by an address that was empty from the start and by one that is only a fragment, such
    // as "#top". Returning here means ClassifyAddress never answers Empty below.
    if (pageAddress.empty())
        return ErrorResponse(400, "No page address", "The page address is empty.");
    const ClassifiedAddress address = ClassifyAddress(pageAddress);
    if (address.kind == AddressKind::OtherScheme)
        return ErrorResponse(400, "Address refused",
                             "Only http and https pages can be translated; the address \"" +
                                 shortened(*form.address) + "\" uses \"" + address.scheme + ":\".");
    if (!IsFetchableAddress(address.url))
        return ErrorResponse(400, "Invalid page address",
                             "\"" + shortened(*form.address) + "\" is not a web address.");

    // Room for the largest page, its rewritten copy and the answer; given
    // back down to this page's share once its size is known.
    MemoryBudget::Lease lease;
    // Without a budget the lease stays empty and nothing waits. At the default page limit a lease
    // asks for 3 * 5242880 = 15728640 bytes, so a budget of 128 MB has room for eight at once. The
    // lease is a local and lasts until the function returns, through the translation as well.
    if (limits.budget) {
        lease = limits.budget->acquire(3 * limits.maxBytes,
                                       std::chrono::milliseconds(limits.timeoutMs));
        if (!lease)
            return ErrorResponse(503, "Service busy",
                                 "Too many large pages are being translated at the moment; "
                                 "try again shortly.");
    }
    FetchResult page = FetchPage(address.url, limits);
    const std::string shown = shortened(address.url);
    // Each status but Ok returns. There is no default, so a status added to the enum without a
    // case here would go on as if the page had arrived.
    switch (page.status) {
        case FetchStatus::Ok:
            break;
        case FetchStatus::InvalidAddress:
            return ErrorResponse(400, "Invalid page address",
                                 "\"" + shown + "\" is not a web address (" + page.error + ").");
        case FetchStatus::Refused:
            return ErrorResponse(
                502, "Page unreachable",
                "The page \"" + shown + "\" could not be reached: " + page.error + ".");
        case FetchStatus::TimedOut:
            return ErrorResponse(504, "Page timed out",
                                 "The page \"" + shown + "\" did not arrive within " +
                                     std::to_string(limits.timeoutMs) + " ms.");
        case FetchStatus::TooLarge:
            return ErrorResponse(502, "Page too large",
                                 "The page \"" + shown + "\" is larger than " +
                                     std::to_string(limits.maxBytes) + " bytes.");
        case FetchStatus::TooManyRedirects:
            return ErrorResponse(502, "Too many redirects",
                                 "The page \"" + shown + "\" redirects more than " +
                                     std::to_string(limits.maxRedirects) + " times.");
        case FetchStatus::BadRedirect:
            return ErrorResponse(502, "Redirect refused",
                                 "The page \"" + shown +
                                     "\" redirects to an address that is neither http nor https.");
        case FetchStatus::Loop:
            return ErrorResponse(
                403, "Request loop refused",
                "The page \"" + shown + "\" is this service's own translation form (at " +
                    page.refused + "); translating it would ask this service again, without end.");
        case FetchStatus::Internal:
            return ErrorResponse(403, "Address refused",
                                 "The page \"" + shown + "\" is on an internal address (" +
                                     page.refused +
                                     ") that this service does not fetch from. Settings can "
                                     "allow internal networks ([Service] FetchAllowedNetworks).");
        case FetchStatus::Failed:
            return ErrorResponse(
                502, "Page not fetched",
                "The page \"" + shown + "\" could not be fetched: " + page.error + ".");
    }
    // Ok means only that an answer arrived, which may itself be an error page of the web host.
    // From here on messages name finalUrl, since redirects may have led away from the address
    // asked for.
    if (page.httpStatus >= 400)
        return ErrorResponse(502, "Page not available",
                             "The web host answered status " + std::to_string(page.httpStatus) +
                                 " for \"" + shortened(page.finalUrl) + "\".");
    if (!IsHtmlContentType(page.contentType))
        return ErrorResponse(415, "Not a web page",
                             "\"" + shortened(page.finalUrl) + "\" is of type \"" +
                                 shortened(page.contentType) + "\", not an HTML page.");

    // Translation reads UTF-8 only: the page is read in the charset it
    // declares and answered in UTF-8 (the answer's header names it, which
    // browsers take over a <meta> in the page).
    Utf8Page text = PageToUtf8(std::move(page.body), CharsetOf(page.contentType));
    // Swapping with a temporary releases whatever storage the old body still has, which clear()
    // need not do. It comes before the shrink, so the memory is gone before its share is given
    // back.
    std::string().swap(page.body);
    // The size must be read here, while the text is still in place: it is moved into the tokens
    // below. A page of 1000000 bytes keeps 3000000 reserved.
    lease.shrink(3 * text.text.size());
    ServiceResponse r;
    r.contentType = "text/html; charset=utf-8";
    // Relative links count from where the page was finally found, so finalUrl is used and not the
    // address requested. The target goes in without its fragment.
    const LinkContext links{page.finalUrl, std::string(serviceBase),
                            std::string(target.substr(0, target.find('#'))), *form.pair};
    // The page is read into tokens once; the links, the base (a tag, never
    // translated) and the engine work on those tokens. One step a
    // statement, so no more than two copies of the page live at once.
    TokenizedPage tokens(std::move(text.text));
    TokenizedPage linked = RewriteLinks(std::move(tokens), links);
    const TokenizedPage based = InsertBase(std::move(linked), page.finalUrl);
    // Translation can still fail although the pair was accepted before the fetch. Either catch
    // drops the response begun above and answers with an error page instead.
    try {
        r.body = engine.translateTokens(based, *form.pair);
    } catch (const PairUnavailable& e) {
        return PairNotAvailablePage(e, language);
    } catch (const EngineError& e) {
        return ErrorResponse(e.status(), e.title(), e.what());
    }
    // Set only on this path: the error pages returned earlier hold no content of the fetched page
    // and go out without the sandbox.
    r.headers.emplace_back("Content-Security-Policy", std::string(kTranslatedPagePolicy));
    return r;
}

std::optional<fs::path> StaticFilePath(std::string_view path, const fs::path& root) {
    if (root.empty())
        return std::nullopt;
    fs::path rel;
    std::size_t i = 0;
    // The bound is inclusive, so an empty path or one ending in a slash gives a last empty
    // segment, which is skipped. After the last segment i is path.size() + 1, which ends the loop.
    while (i <= path.size()) {
        // A backslash separates too, so "..\x" is split and its ".." is seen on systems where a
        // backslash is an ordinary file name character.
        std::size_t slash = path.find_first_of("/\\", i);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view seg = path.substr(i, slash - i);
        i = slash + 1;
        // The leading slash gives an empty segment; skipping it keeps `rel` relative. An absolute
        // path joined with "/" would replace `base` instead of extending it.
        if (seg.empty() || seg == ".")
            continue;
        // Any ".." is refused, not resolved, so "/a/../b" fails although it would stay inside. A
        // NUL would end the name early once it reached the system as a C string.
        if (seg == ".." || seg.find('\0') != std::string_view::npos)
            return std::nullopt;
        rel /= std::string(seg);
    }
    std::error_code ec;
    // Resolves links in the part that exists and accepts a missing rest, so a file that is not
    // there still gets a path. The root is resolved the same way, or a root that is itself a link
    // would not match its own files.
    const fs::path base = fs::weakly_canonical(root, ec);
    if (ec)
        return std::nullopt;
    fs::path file = base / rel;
    if (fs::is_directory(file, ec))
        file /= "index.html";
    // Links inside root may point anywhere; what they lead to must stay inside.
    const fs::path real = fs::weakly_canonical(file, ec);
    if (ec)
        return std::nullopt;
    // Compares whole components, not characters: with the root /srv/www, the path /srv/www2/x
    // differs at "www2" and is refused, while a string prefix test would let it through. Reaching
    // base.end() means that every component of the root matched.
    auto [rootEnd, fileIt] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    if (rootEnd != base.end())
        return std::nullopt;
    return real;
}

std::string ContentTypeForPath(const fs::path& file) {
    // The pages this host holds are written in the system's code page, UTF-8.
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".xml", "application/xml"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
    };
    // The extension includes its dot and only the last one counts: "A.HTML" gives ".html", while
    // "a.tar.gz" gives ".gz" and falls to the general type, as does a name without an extension.
    const std::string ext = ascii::ToLowerCopy(file.extension().string());
    for (const auto& [e, type] : kTypes)
        if (ext == e)
            return type;
    return "application/octet-stream";
}

ServiceResponse HandleStatic(std::string_view path, const std::vector<fs::path>& roots) {
    if (roots.empty())
        return ErrorResponse(404, "Not found", "This service holds no pages.");
    std::optional<fs::path> file;
    bool refused = false;
    std::error_code ec;
    for (const fs::path& root : roots) {
        // A refusal by one root does not end the search, since a link that leads out of one root
        // says nothing about the next. It matters only when no root has the file, and then 403
        // takes precedence over 404.
        const auto candidate = StaticFilePath(path, root);
        if (!candidate) {
            refused = true;
            continue;
        }
        // Folders without an index.html fail this test as missing files do, so no folder is ever
        // listed. Errors count as "not here" and the search goes on.
        if (fs::is_regular_file(*candidate, ec)) {
            file = candidate;
            break;
        }
    }
    if (!file) {
        if (refused)
            return ErrorResponse(403, "Forbidden",
                                 "The path leads outside the pages of this host.");
        return ErrorResponse(404, "Not found",
                             "There is no page \"" + shortened(path) + "\" on this host.");
    }
    // Shared because a streamed response carries the open file beyond this function. Binary mode
    // keeps the bytes read in step with file_size on systems that translate line ends.
    auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
    const std::uintmax_t size = fs::file_size(*file, ec);
    // Must come before `size` is used: on an error file_size returns the largest possible value,
    // which would pass for a huge file to stream.
    if (!*in || ec)
        return ErrorResponse(403, "Forbidden",
                             "The page \"" + shortened(path) + "\" cannot be read.");
    ServiceResponse r;
    r.contentType = ContentTypeForPath(*file);
    // Small pages in one piece (cheaper per request); larger files streamed.
    constexpr std::uintmax_t kWholeUpTo = 128 * 1024;
    // A file of exactly 131072 bytes is still read whole; one byte more and it is streamed.
    if (size <= kWholeUpTo) {
        r.body.resize(static_cast<std::size_t>(size));
        in->read(r.body.data(), static_cast<std::streamsize>(size));
        // If the file shrank after its size was taken, the read comes up short, and this cuts off
        // the unread zero bytes.
        r.body.resize(static_cast<std::size_t>(in->gcount()));
        return r;
    }
    r.stream = std::move(in);
    r.streamSize = size;
    return r;
}

std::optional<ServiceResponse> RefuseForeignHost(const std::optional<std::string>& host,
                                                 std::string_view httpVersion,
                                                 const AddressGuard& guard) {
    if (!host) {
        // Only this exact version may leave the header out. A Host that is present is checked for
        // every version, HTTP/1.0 included.
        if (httpVersion == "HTTP/1.0")
            return std::nullopt;  // no Host in HTTP/1.0; browsers always send one
        return ErrorResponse(400, "No host named",
                             "The request names no host (it has no Host header).");
    }
    if (guard.isOwnHost(*host))
        return std::nullopt;
    return ErrorResponse(
        421, "Unknown host name",
        "This service answers only to its own addresses, not to \"" + shortened(*host) + "\".");
}

}  // namespace lexaro::service
