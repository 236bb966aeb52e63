#include "mainform.h"

#if __has_include("webenginebrowser.h")
#include "webenginebrowser.h"

BrowserPane CreateWebBrowserPane(QWidget* parent) {
    auto* view = new lexaro::WebEngineBrowser(parent);
    return {view, view};
}
#else
#include <stdexcept>
// TEMPORARY until the WebEngine browser lands in widgets/.
BrowserPane CreateWebBrowserPane(QWidget*) {
    throw std::runtime_error("No web browser available");
}
#endif
