#pragma once

// A web host on 127.0.0.1 for tests: answers of the test's choosing
// (statuses, redirects, charsets, echoes) that a folder of files cannot give.
// The port is chosen by the system at bind time; the routes are set before
// the server starts, on a thread of its own, and it is stopped and joined
// when the object goes.

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace lexaro::test {

class HttpPeer {
public:
    using Routes = std::function<void(httplib::Server&)>;

    // Binds, sets the routes and returns once the server accepts requests.
    // Throws std::runtime_error when it cannot bind or does not start.
    explicit HttpPeer(const Routes& routes);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace lexaro::test
