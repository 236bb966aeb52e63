#pragma once

// The HTTP server of the service: cpp-httplib's request handling behind a
// front of its own.
//
// - Request heads are gathered by one thread that waits on every new
//   connection at once, so idle and drip-feeding clients hold a socket, not a
//   worker; a head that is not complete within the head time-out is answered
//   408 and closed.
// - Connections are capped in total and per client address; beyond a cap the
//   client gets 503 at once.
// - Complete requests go to one of two worker pools, each with a bounded
//   queue (full: 503): one for the translation form, whose requests wait on
//   far hosts, one for everything else. A translation that fetches a page of
//   this same host therefore always finds a worker for it.
// - The request line is passed through AcceptableRequestLine first, so
//   request-form targets holding a second "?" or raw spaces, and queries
//   longer than the library takes, reach the handlers, with Request::target
//   restored to the target as received. A request line beyond the head limit
//   is answered 414, other heads beyond it 431.
// One request per connection; answers are never compressed.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "service/limits.h"

namespace lexaro::service {

class FormServer : public httplib::Server {
public:
    // `log` receives one line per connection refused by the front (never
    // with raw client bytes).
    explicit FormServer(ServerLimits limits = {}, std::function<void(const std::string&)> log = {});
    ~FormServer() override;

    const ServerLimits& limits() const { return m_limits; }

private:
    class Front;
    friend class Front;

    bool process_and_close_socket(socket_t sock) override;
    void serve(socket_t sock, std::string head, const std::string& rawTarget);

    ServerLimits m_limits;
    std::function<void(const std::string&)> m_log;
    Front* m_front = nullptr;  // owned by the library's task queue while listening
};

}  // namespace lexaro::service
