#include "tests/support/httppeer.h"

#include <chrono>
#include <stdexcept>

#include "tests/support/testsupport.h"

namespace lexaro::test {

HttpPeer::HttpPeer(const Routes& routes) {
    routes(m_server);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test web host cannot bind on 127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // A stop() before the loop runs would be lost, and requests sent before
    // it would wait in the backlog for nothing else to go wrong.
    if (!waitUntil([this] { return m_server.is_running(); }, std::chrono::seconds(10))) {
        m_server.stop();
        m_thread.join();
        throw std::runtime_error("the test web host did not start");
    }
}

HttpPeer::~HttpPeer() {
    m_server.stop();
    m_thread.join();
}

}  // namespace lexaro::test
