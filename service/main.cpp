// lexaro-service: the local stand-in for the online page translator and for
// the web host of published pages.

#include <curl/curl.h>
#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "core/settings.h"
#include "service/addressguard.h"
#include "service/engine.h"
#include "service/httpserver.h"
#include "service/log.h"
#include "service/requestform.h"
#include "service/service.h"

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
        return 2;
    }

    const MarkingEngine engine;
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
        if (req.path == kRequestPath)
            reply(res, HandleTranslate(req.target, limits, engine));
        else
            reply(res, HandleStatic(req.path, options->root));
    });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        logLine(RequestLogLine(req.method, req.target, res.status));
    });

    int port = options->port;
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
    curl_global_cleanup();
    return ok ? 0 : 1;
}
