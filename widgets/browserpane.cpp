/*
 * Builds one WebEngine view that serves as both widget and browser.
 */
#include "widgets/browserpane.h"

#include "widgets/webenginebrowser.h"

namespace lexaro {

BrowserPane CreateWebBrowserPane(QWidget* parent) {
    auto* view = new WebEngineBrowser(parent);
    return {view, view};
}

}  // namespace lexaro
