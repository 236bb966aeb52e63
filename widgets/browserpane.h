#pragma once

// The widget that fills a window's browser pane and the browser behind it
// (often the same object). Windows take a factory so that tests can hand
// them a recording browser instead of the engine.

#include <functional>

#include "core/browser.h"

class QWidget;

namespace lexaro {

struct BrowserPane {
    QWidget* widget = nullptr;
    Browser* browser = nullptr;
};
using BrowserFactory = std::function<BrowserPane(QWidget* parent)>;

// The WebEngine browser the programs themselves show pages with.
BrowserPane CreateWebBrowserPane(QWidget* parent);

}  // namespace lexaro
