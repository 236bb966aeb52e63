// lexaro: the suite's main jobs without a window. Exit status: 0 done,
// 1 the job failed, 2 the command line is wrong, 3 the service cannot be reached.

#include <unistd.h>

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/browser.h"
#include "core/catalogue.h"
#include "core/frontend.h"
#include "core/publish.h"
#include "core/settings.h"
#include "currency/currency.h"
#include "currency/rates.h"
#include "platform/clients/httpclient.h"
#include "platform/text/utf8.h"
#include "protocol/requestform.h"
#include "protocol/textform.h"
#include "tools/commandjobs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kUnreachable = 3;

constexpr const char* kUsageText =
    R"(Usage: lexaro COMMAND [OPTIONS]

Commands:
  page URL --pair SRC_DST [--html]   translate a web page; print its text (or HTML)
  text --pair SRC_DST                translate standard input to standard output
  publish --pair SRC_DST             publish standard input as a page on the web
                                     host by FTP and print its translation
  rates update                       download the euro reference rates
  rates show                         print the stored rates and their date
  rates convert AMOUNT FROM TO       convert an amount between two currencies
  pairs [--all]                      list the pairs the service's engine translates
                                     (--all: every pair, unavailable ones marked)

Options:
  --service-url PREFIX   translation request prefix (default: TranslationServiceUrl)
  --rates-file FILE      rates file (default: ~/.local/share/lexaro/CurrencyRates.xml)
  --help                 show this help

Exit status: 0 done, 1 failed, 2 wrong command line, 3 service unreachable.
)";

// Raised when a connection is refused or times out. It shares its base with UsageError, so main
// tells the two apart by type, not by message.
class Unreachable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::vector<std::string> words;  // command and its operands
    // Empty when the option is absent; CheckedPair then rejects it for lack of an underscore.
    std::string pair;
    bool html = false;
    bool all = false;
    std::optional<std::string> serviceUrl;
    std::optional<fs::path> ratesFile;
};

// Options and operands may come in any order, and a repeated option keeps its last value. Words
// are only collected here; Run and the commands judge them.
Options ParseArguments(int argc, char** argv, bool& help) {
    Options o;
    help = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::optional<std::string> value;
        // Splits "--pair=en_de" into "--pair" and "en_de". Only words starting with two dashes are
        // cut, so an address with '=' in its query stays whole.
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
        }
        // Moving i past the next argument keeps the loop from reading the value as an operand.
        // "--pair=" already carries a value, an empty one, and takes nothing more.
        auto take = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= argc)
                throw lexaro::UsageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--pair") {
            o.pair = take();
        } else if (a == "--html") {
            o.html = true;
        } else if (a == "--all") {
            o.all = true;
        } else if (a == "--service-url") {
            o.serviceUrl = take();
        } else if (a == "--rates-file") {
            o.ratesFile = take();
        } else if (a == "--") {
            o.words.insert(o.words.end(), argv + i + 1, argv + argc);
            // The size test lets a lone "-" through as an operand and guards a[1]; "-.5" passes as
            // a number.
            break;
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.') {
            // Negative amounts ("-5") are operands, not options.
            throw lexaro::UsageError("unknown option: " + a);
        } else {
            o.words.push_back(a);
        }
    }
    return o;
}

// The count includes the command word: "rates convert 5 EUR USD" makes five.
void ExpectOperands(const Options& o, std::size_t count, const char* form) {
    if (o.words.size() != count)
        throw lexaro::UsageError(std::string("usage: lexaro ") + form);
}

// Runs a download; on a terminal, a progress line shows once it has taken
// longer than a second, and is wiped when it ends.
lexaro::HttpResponse Download(const std::string& what, const std::string& url,
                              const lexaro::HttpGetOptions& options) {
    // The lambda borrows url and options. That holds because get() below, and the future's
    // destructor on any other way out, wait for the thread.
    auto job = std::async(std::launch::async, [&] { return lexaro::HttpGet(url, options); });
    // The test asks about standard error, where the progress line goes, so redirecting standard
    // output neither hides the line nor catches it.
    if (job.wait_for(1s) != std::future_status::ready && ::isatty(STDERR_FILENO)) {
        // Set back by the second already waited, so the count opens at 1s rather than 0s.
        const auto start = std::chrono::steady_clock::now() - 1s;
        do {
            const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - start);
            std::fprintf(stderr, "\r%s... %lds", what.c_str(), static_cast<long>(s.count()));
            std::fflush(stderr);
        } while (job.wait_for(250ms) != std::future_status::ready);
        // The escape sequence clears from the cursor to the end of the line, so the carriage
        // return has to come first.
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    // An exception thrown in the worker comes out here, on the caller's thread, so callers catch
    // HttpError as if they had made the call directly.
    return job.get();
}

// Sorts a failed download: refused and timed out become Unreachable, which main maps to status 3,
// and the other kinds become a ServiceError. The noreturn mark tells the compiler that callers
// never go on with an empty response.
[[noreturn]] void RethrowHttp(const lexaro::HttpError& e, const std::string& url) {
    using Kind = lexaro::HttpError::Kind;
    // The message names only the origin, because the address that Text builds is made from the
    // whole input.
    if (e.kind() == Kind::Refused || e.kind() == Kind::TimedOut)
        throw Unreachable("cannot reach the translation service at " + lexaro::AddressOrigin(url) +
                          ": " + (e.detail().empty() ? std::string(e.what()) : e.detail()));
    throw lexaro::protocol::ServiceError(std::string("translation service: ") + e.what());
}

// The service's error pages read as the page command reads pages.
std::string ReadPage(std::string_view html) {
    return lexaro::PageText(html);
}

std::string ServiceUrl(const Options& o) {
    return o.serviceUrl ? *o.serviceUrl : lexaro::Settings::load().TranslationServiceUrl();
}

// Fetches a translation request address and prints the translated page's
// text (or HTML).
int PrintTranslation(const std::string& url, const std::string& what, bool html) {
    lexaro::HttpGetOptions options;
    // Error statuses come back as responses, so the body is there to be read for the reason below.
    options.anyStatus = true;
    options.maxBytes = 16 * 1024 * 1024;
    lexaro::HttpResponse r;
    try {
        r = Download("Translating " + what, url, options);
    } catch (const lexaro::HttpError& e) {
        RethrowHttp(e, url);
    }
    // The service explains its refusals in a small page; its text says why.
    if (r.status < 200 || r.status > 299)
        throw lexaro::protocol::ServiceError(
            lexaro::protocol::ErrorPageMessage(r.status, r.body, ReadPage));
    const std::string out = html ? r.body : lexaro::PageText(r.body);
    // Into a file or a pipe the page goes byte for byte; a terminal would
    // obey the control sequences a page may hold.
    std::cout << (::isatty(STDOUT_FILENO) ? lexaro::ForTerminal(out) : out);
    return 0;
}

int Page(const Options& o) {
    ExpectOperands(o, 2, "page URL --pair SRC_DST [--html]");
    // The two codes go unused; the call is made for its check.
    const auto [source, target] = lexaro::CheckedPair(o.pair);
    const std::string service = ServiceUrl(o);
    // The result is dropped: a malformed service address has to fail as a usage error before
    // anything is requested.
    lexaro::AddressOrigin(service);
    return PrintTranslation(lexaro::protocol::BuildRequestAddress(service, o.words[1], o.pair),
                            o.words[1], o.html);
}

// Keeps the address the publishing path navigates to; the command fetches it
// itself.
class AddressOnlyBrowser : public lexaro::Browser {
public:
    // Empty until Navigate is called; Publish relies on that to notice a page that was never sent.
    std::string address;

    void Navigate(const std::string& a) override { address = a; }
    // Calls that need a history or a document throw, because neither exists here; ExecWB is simply
    // ignored.
    void GoBack() override { throw lexaro::BrowserError("no history"); }
    void GoForward() override { throw lexaro::BrowserError("no history"); }
    void ExecWB(lexaro::OleCmdId, lexaro::OleCmdExecOpt) override {}
    bool HasDocument() const override { return false; }
    void DocumentSaveAs() override { throw lexaro::BrowserError("no document"); }
    void SaveDocument(const fs::path&) override { throw lexaro::BrowserError("no document"); }
    std::string LocationURL() const override { return address; }
};

// The desktop translator's way with free text, without a window: the lines
// become a page, the page goes to the web host by FTP ([Upload] settings),
// and the service translates it from its public address.
int Publish(const Options& o) {
    ExpectOperands(o, 1, "publish --pair SRC_DST < input");
    // Checked before standard input is read, so a bad pair fails without waiting for text.
    const auto [source, target] = lexaro::CheckedPair(o.pair);
    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);) {
        // getline removes the newline only; for input with CRLF line ends the carriage return is
        // taken off here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    const lexaro::Settings settings = lexaro::Settings::load();
    lexaro::PublishJob job =
        lexaro::MakePublishJob(lexaro::kDesktopProfile, std::move(lines), source, target, settings);
    // Set after the job is built, since MakePublishJob is handed the settings and not the
    // command's options.
    if (o.serviceUrl)
        job.serviceUrl = *o.serviceUrl;
    // Has to come before FTPTranslate, so that a bad address is refused before anything is
    // uploaded.
    lexaro::AddressOrigin(job.serviceUrl);
    AddressOnlyBrowser browser;
    lexaro::FTPTranslate(browser, {}, job);
    if (browser.address.empty())
        throw std::runtime_error("the published page was not sent for translation");
    return PrintTranslation(browser.address, "the published page", o.html);
}

int Text(const Options& o) {
    ExpectOperands(o, 1, "text --pair SRC_DST < input");
    const auto [source, target] = lexaro::CheckedPair(o.pair);
    // Only the origin is kept, so a path or query in the service address plays no part in text
    // requests.
    const std::string origin = lexaro::AddressOrigin(ServiceUrl(o));
    // Stream-buffer iterators copy every byte; formatted extraction would drop blanks and
    // newlines.
    const std::string input(std::istreambuf_iterator<char>(std::cin), {});
    const std::string url = lexaro::protocol::TextFormAddress(origin, input, source, target);
    lexaro::HttpGetOptions options;
    options.anyStatus = true;
    options.accept = "application/json";
    lexaro::HttpResponse r;
    try {
        r = Download("Translating", url, options);
    } catch (const lexaro::HttpError& e) {
        RethrowHttp(e, url);
    }
    // The status is passed with the body because anyStatus lets refusals reach this line as well.
    std::string text = lexaro::protocol::TextFormResult(r.body, r.status, ReadPage);
    // Ends the output with a newline without doubling one; an empty result stays empty.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    std::cout << (::isatty(STDOUT_FILENO) ? lexaro::ForTerminal(text) : text);
    return 0;
}

fs::path RatesFile(const Options& o) {
    return o.ratesFile ? *o.ratesFile : lexaro::UserDataFolder() / lexaro::kRatesFileName;
}

lexaro::RateTable LoadRates(const fs::path& file, QDateTime* date = nullptr) {
    // Starts all zero, and zero is what Rates and ConvertAmount take as no rate.
    lexaro::RateTable table{};
    const lexaro::RatesLoad load = lexaro::LoadRatesFile(file, table);
    if (!load.fileFound)
        throw std::runtime_error(std::string(lexaro::kRatesNotFoundMessage) + " (" + file.string() +
                                 "); 'lexaro rates update' downloads the rates");
    if (date)
        *date = load.fileDate;
    return table;
}

int Rates(const Options& o) {
    if (o.words.size() < 2)
        throw lexaro::UsageError("usage: lexaro rates update|show|convert AMOUNT FROM TO");
    const std::string& job = o.words[1];
    const fs::path file = RatesFile(o);
    // One locale serves both the reading of the amount and the printing of rates and results.
    const QLocale locale;
    if (job == "update") {
        ExpectOperands(o, 2, "rates update");
        const std::string url = lexaro::RatesDocumentUrl(lexaro::Settings::load().RatesHost());
        lexaro::HttpResponse r;
        try {
            r = Download("Downloading rates", url, lexaro::RatesDownloadOptions());
        } catch (const lexaro::HttpError&) {
            // A failed download ends here as one message with status 1; status 3 is kept for the
            // translation service.
            throw std::runtime_error(lexaro::kRatesUpdateFailedMessage);
        }
        lexaro::StoreRatesFile(r.body, file);
        QDateTime date;
        // Reads the stored file back: the printed date comes from it, and a file that cannot be
        // found fails the command.
        LoadRates(file, &date);
        std::cout << lexaro::UpdateLabelText(0, date) << "\n";
        return 0;
    }
    if (job == "show") {
        ExpectOperands(o, 2, "rates show");
        QDateTime date;
        const lexaro::RateTable table = LoadRates(file, &date);
        std::cout << lexaro::UpdateLabelText(0, date) << "\n";
        // The table and RateCodes share an index, one below that of CurrencyIndex. Currencies
        // without a rate are skipped.
        for (int i = 0; i < lexaro::kRateCount; ++i) {
            if (table[i] != 0)
                std::cout << "1 EUR = " << lexaro::FormatAmount(table[i], locale) << " "
                          << lexaro::RateCodes[i] << "\n";
        }
        return 0;
    }
    if (job == "convert") {
        ExpectOperands(o, 5, "rates convert AMOUNT FROM TO");
        // Codes and amount are checked before the file is read, so a typo is
        // a usage error whatever state the rates are in.
        lexaro::CurrencyIndex(o.words[3]);
        lexaro::CurrencyIndex(o.words[4]);
        try {
            lexaro::ParseAmount(o.words[2], locale);
        } catch (const lexaro::ConversionError& e) {
            throw lexaro::UsageError(e.what());
        }
        const lexaro::RateTable table = LoadRates(file);
        std::cout << lexaro::ConvertAmount(o.words[2], o.words[3], o.words[4], table, locale)
                  << "\n";
        return 0;
    }
    throw lexaro::UsageError("unknown rates command: " + job);
}

// The pairs the service's engine translates, as its pair list says.
std::vector<std::string> ServedPairs(const Options& o) {
    const std::string url =
        lexaro::AddressOrigin(ServiceUrl(o)) + std::string(lexaro::protocol::kListPairsPath);
    lexaro::HttpGetOptions options;
    options.anyStatus = true;
    options.accept = "application/json";
    lexaro::HttpResponse r;
    try {
        r = Download("Asking for the pairs", url, options);
    } catch (const lexaro::HttpError& e) {
        RethrowHttp(e, url);
    }
    return lexaro::protocol::PairListResult(r.body, r.status, ReadPage);
}

int Pairs(const Options& o) {
    ExpectOperands(o, 1, "pairs [--all]");
    // Fetched before any line is printed, so a failed request leaves standard output empty.
    const std::vector<std::string> served = ServedPairs(o);
    // An unknown code stands for itself. The view then points into the argument, which must
    // outlive it; source and target do, for the whole loop pass.
    auto name = [](const std::string& code) {
        for (int i = 0; i < lexaro::kLanguageCount; ++i)
            if (lexaro::LanguageCodes[i] == code)
                return lexaro::EnglishLanguageNames[i];
        return std::string_view(code);
    };
    // In the catalogue's order: the front-ends offer no other pair, and the
    // service takes no other.
    std::string_view all = lexaro::SupportedPairs;
    // Cuts one pair per pass: "en_de,en_fr" gives "en_de" and leaves "en_fr"; on the next pass the
    // missing comma empties the rest and ends the loop.
    while (!all.empty()) {
        const std::size_t comma = all.find(',');
        const std::string_view pair = all.substr(0, comma);
        all = comma == std::string_view::npos ? std::string_view() : all.substr(comma + 1);
        const bool available = std::find(served.begin(), served.end(), pair) != served.end();
        if (!available && !o.all)
            continue;
        const auto [source, target] = lexaro::CheckedPair(pair);
        std::cout << pair << "\t" << name(source) << " -> " << name(target)
                  << (available ? "" : "\tnot available") << "\n";
    }
    return 0;
}

int Run(int argc, char** argv) {
    bool help = false;
    const Options o = ParseArguments(argc, argv, help);
    // Help wins over a missing or unknown command, because both are checked later.
    if (help) {
        std::cout << kUsageText;
        return 0;
    }
    if (o.words.empty())
        throw lexaro::UsageError("no command given (try 'lexaro --help')");
    const std::string& command = o.words[0];
    if (o.all && command != "pairs")
        throw lexaro::UsageError("--all belongs to 'lexaro pairs'");
    if (command == "page")
        return Page(o);
    if (command == "text")
        return Text(o);
    if (command == "publish")
        return Publish(o);
    if (command == "rates")
        return Rates(o);
    if (command == "pairs")
        return Pairs(o);
    throw lexaro::UsageError("unknown command: " + command + " (try 'lexaro --help')");
}

}  // namespace

// Maps exceptions to exit statuses. UsageError and Unreachable derive from runtime_error, so their
// handlers must stand before the one for std::exception, which would otherwise take them and
// return 1. Messages go to standard error, which keeps piped output free of them.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const lexaro::UsageError& e) {
        std::cerr << "lexaro: " << e.what() << "\n";
        return kUsage;
    } catch (const Unreachable& e) {
        std::cerr << "lexaro: " << e.what() << "\n";
        return kUnreachable;
    } catch (const std::exception& e) {
        std::cerr << "lexaro: " << e.what() << "\n";
        return kFailed;
    }
}
