// lexaro-service: the local stand-in for the online page translator and for
// the web host of published pages.

#include <curl/curl.h>
#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "core/settings.h"
#include "protocol/requestform.h"
#include "protocol/textform.h"
#include "service/addressguard.h"
#include "service/apertium.h"
#include "service/apy.h"
#include "service/engine.h"
#include "service/httpserver.h"
#include "service/log.h"
#include "service/pairpage.h"
#include "service/service.h"
#include "service/textform.h"

using namespace lexaro::service;

namespace {

void reply(httplib::Response& res, ServiceResponse&& r) {
    res.status = r.status;
    for (auto& [name, value] : r.headers) res.set_header(name.c_str(), value);
    if (r.stream) {
        auto in = std::move(r.stream);
        res.set_content_provider(
            static_cast<std::size_t>(r.streamSize), r.contentType.c_str(),
            [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                char buf[64 * 1024];
                in->seekg(static_cast<std::streamoff>(offset));
                in->read(buf, static_cast<std::streamsize>(std::min(length, sizeof buf)));
                const std::streamsize got = in->gcount();
                return got > 0 && sink.write(buf, static_cast<std::size_t>(got));
            });
        return;
    }
    // Moved, not copied: a translated page is the largest thing held.
    res.body = std::move(r.body);
    res.set_header("Content-Type", r.contentType);
}

void logLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The engine named on the command line, else in the settings, else Apertium
// when it is installed.
std::unique_ptr<TranslationEngine> makeEngine(const ServiceOptions& o, std::string& error) {
    lexaro::EngineSettings configured;
    try {
        configured = lexaro::Settings::load().Engine();
    } catch (const lexaro::SettingsError& e) {
        if (o.engine.empty()) {
            error = e.what();
            return nullptr;
        }
    }
    std::string kind = o.engine.empty() ? configured.Kind : o.engine;
    if (kind.empty())
        kind = ApertiumEngine::Installed() ? "apertium" : "marking";
    if (kind == "apertium") {
        if (!ApertiumEngine::Installed()) {
            error =
                "the apertium engine needs Apertium's language pairs "
                "(apertium-eng-spa and others); none is installed";
            return nullptr;
        }
        return std::make_unique<ApertiumEngine>();
    }
    if (kind == "apy") {
        ApyOptions apy;
        apy.addresses = o.apy.empty() ? configured.ApyAddresses : o.apy;
        if (apy.addresses.empty()) {
            error = "the apy engine needs the address of an Apertium server (--apy URL)";
            return nullptr;
        }
        return std::make_unique<ApyEngine>(apy);
    }
    return std::make_unique<MarkingEngine>();
}

// "http://host:port" as the client reached this service, for the links of
// translated pages; the listening address when the Host header is unusable.
std::string serviceBase(const httplib::Request& req, const std::string& bind, int port) {
    const std::string host = req.get_header_value("Host");
    bool usable = !host.empty() && host.size() < 256;
    for (char c : host)
        usable = usable && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                            c == ':' || c == '[' || c == ']');
    if (usable)
        return "http://" + host;
    const bool v6 = bind.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + bind + "]" : bind) + ":" + std::to_string(port);
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    bool help = false;
    const auto options =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error, help);
    if (help) {
        std::cout << UsageText();
        return 0;
    }
    if (!options) {
        std::cerr << "lexaro-service: " << error << "\n" << UsageText();
        return 2;
    }

    // Signals go to one waiting thread, so stopping the server happens outside
    // a signal handler; every other thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Pages are held in large buffers: those come from the system and go back
    // to it when freed, instead of staying in the allocator's arenas (whose
    // threshold would otherwise grow to the largest page seen).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::vector<IpNetwork> allowed;
    try {
        std::vector<std::string> networks = lexaro::Settings::load().ServiceAllowedNetworks();
        networks.insert(networks.end(), options->allowedNetworks.begin(),
                        options->allowedNetworks.end());
        for (const std::string& n : networks) {
            const auto net = ParseNetwork(n);
            if (!net)
                throw lexaro::SettingsError("FetchAllowedNetworks: not a network: " + n);
            allowed.push_back(*net);
        }
    } catch (const lexaro::SettingsError& e) {
        std::cerr << "lexaro-service: " << e.what() << "\n";
        curl_global_cleanup();
        return 2;
    }

    const std::unique_ptr<TranslationEngine> engine = makeEngine(*options, error);
    if (!engine) {
        std::cerr << "lexaro-service: " << error << "\n";
        curl_global_cleanup();
        return 2;
    }
    std::fprintf(stderr, "translation engine: %s\n", engine->name().c_str());
    int port = 0;
    MemoryBudget budget(options->memoryBudget);
    std::unique_ptr<AddressGuard> guard;
    FetchLimits limits = options->limits;
    limits.budget = &budget;
    FormServer server(options->server, logLine);
    // Before any route: a page of a foreign name (DNS rebinding) gets nothing.
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string> host;
        const std::size_t hosts = req.get_header_value_count("Host");
        if (hosts > 1)
            host = "";  // two names: neither is trusted
        else if (hosts == 1)
            host = req.get_header_value("Host");
        auto refused = RefuseForeignHost(host, req.version, *guard);
        if (!refused)
            return httplib::Server::HandlerResponse::Unhandled;
        reply(res, std::move(*refused));
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string_view target = req.target;
        const std::string_view query =
            target.find('?') == std::string_view::npos ? "" : target.substr(target.find('?') + 1);
        if (req.path == lexaro::protocol::kRequestPath)
            reply(res, HandleTranslate(req.target, limits, *engine,
                                       serviceBase(req, options->bind, port),
                                       InterfaceLanguage(req.get_header_value("Accept-Language"))));
        else if (req.path == lexaro::protocol::kTextPath)
            reply(res, HandleTextTranslate(query, *engine));
        else if (req.path == lexaro::protocol::kListPairsPath)
            reply(res, HandleListPairs(*engine));
        else
            reply(res, HandleStatic(req.path, options->roots));
    });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        logLine(RequestLogLine(req.method, req.target, res.status));
    });

    port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port(options->bind);
    } else if (!server.bind_to_port(options->bind, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "lexaro-service: cannot listen on " << options->bind << ":" << options->port
                  << "\n";
        curl_global_cleanup();
        return 1;
    }
    guard = std::make_unique<AddressGuard>(options->bind, port, std::move(allowed));
    limits.guard = guard.get();
    std::cout << "listening on " << options->bind << ":" << port << std::endl;

    // English to Spanish, the pair a first try most likely uses, is warm
    // before anyone asks, one pipeline per turn: a large page is cut across
    // the idle ones.
    std::thread warmer([&] {
        if (const auto* apertium = dynamic_cast<const ApertiumEngine*>(engine.get()))
            apertium->warm("en_es", apertium->concurrent());
    });

    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        // stop() does nothing until the accept loop runs; repeat until it ends.
        while (!finished.load()) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    const bool ok = server.listen_after_bind();
    finished = true;
    // Wakes the waiting thread when the server ended on its own.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    warmer.join();
    curl_global_cleanup();
    return ok ? 0 : 1;
}
