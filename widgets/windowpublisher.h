#pragma once

// The publisher of a window's translation requests: a request that fails
// ends in the window's standard error report, as a failing handler would.

#include "core/publish.h"

class QWidget;

namespace lexaro {

// Owned by `window`. `setStatus` may be null (the window shows only the
// browser's own status texts).
Publisher* MakeWindowPublisher(QWidget* window, Browser& browser, StatusSink setStatus);

}  // namespace lexaro
