/*
 * Creates a WebEngineBrowser and returns it as both members of the pane.
 */
#include "mainform.h"
#include "webenginebrowser.h"

BrowserPane CreateWebBrowserPane(QWidget* parent) {
    auto* view = new lexaro::WebEngineBrowser(parent);
    return {view, view};
}
