#pragma once

// The HTTP server of the service: cpp-httplib, with the request line passed
// through AcceptableRequestLine first, so request-form targets holding a
// second "?" or raw spaces reach the handlers instead of being refused, and
// with Request::target restored to the target exactly as received.
// One request per connection.

#include <httplib.h>

namespace lexaro::service {

class FormServer : public httplib::Server {
public:
    FormServer();

private:
    bool process_and_close_socket(socket_t sock) override;
};

}  // namespace lexaro::service
