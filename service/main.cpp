// lexaro-service: the local stand-in for the online page translator and for
// the web host of published pages.

#include <curl/curl.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "service/engine.h"
#include "service/httpserver.h"
#include "service/requestform.h"
#include "service/service.h"

using namespace lexaro::service;

namespace {

void reply(httplib::Response& res, const ServiceResponse& r) {
    res.status = r.status;
    res.set_content(r.body, r.contentType.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    bool help = false;
    const auto options =
        parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error, help);
    if (help) {
        std::cout << usageText();
        return 0;
    }
    if (!options) {
        std::cerr << "lexaro-service: " << error << "\n" << usageText();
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

    curl_global_init(CURL_GLOBAL_DEFAULT);

    const MarkingEngine engine;
    FormServer server;
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == kRequestPath)
            reply(res, handleTranslate(req.target, options->limits, engine));
        else
            reply(res, handleStatic(req.path, options->root));
    });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::string target = req.target.substr(0, 300);
        std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), target.c_str(), res.status);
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
