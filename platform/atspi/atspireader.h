#pragma once

// The accessibility bus (AT-SPI, through libatspi) as an AccessibleNode tree.
//
// libatspi is not thread-safe: the bus is opened once per process and every
// node must be used on the thread that opened it. The connection is moved
// off the default GLib context, so a Qt event loop on another thread never
// dispatches its messages behind that thread's back.

#include <chrono>
#include <memory>

#include "platform/atspi/atspiwalk.h"

namespace lexaro::atspi {

// The desktop (root of all applications). Sets every method call's time-out
// to `callTimeout` (applications that just started get no longer one).
// Throws AccessError (Failed) when there is no accessibility bus.
std::unique_ptr<AccessibleNode> OpenDesktop(std::chrono::milliseconds callTimeout);

}  // namespace lexaro::atspi
