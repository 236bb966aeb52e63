#pragma once

// The error every client of the service raises when the service answered,
// but with an error: the front ends, the command line and the service itself
// (when it relays another server's text form) alike.

#include <stdexcept>

namespace lexaro::protocol {

// The translation service answered with an error. The text is what the user
// reads: the service's own explanation where it gave one.
class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lexaro::protocol
