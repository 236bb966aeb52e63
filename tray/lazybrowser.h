#pragma once

// The result browser of a window that may spend its whole life hidden: the
// browser engine starts only when the pane is first shown or when an
// operation needs a real page. Until then the pane keeps the address it was
// asked to show ("about:blank" at start) and shows it as soon as the engine
// is up, so a person sees the same thing as with an engine started at once.

#include <QWidget>
#include <functional>
#include <string>

#include "core/browser.h"
#include "widgets/browserpane.h"

namespace lexaro::tray {

class LazyBrowserPane : public QWidget, public Browser {
    Q_OBJECT
public:
    // `factory` makes the real pane (the WebEngine browser when empty).
    explicit LazyBrowserPane(BrowserFactory factory = {}, QWidget* parent = nullptr);
    ~LazyBrowserPane() override;

    // Addresses the engine would refuse are refused here too, engine or not.
    void Navigate(const std::string& address) override;
    void GoBack() override;
    void GoForward() override;
    void ExecWB(OleCmdId cmd, OleCmdExecOpt opt) override;
    bool HasDocument() const override;
    void DocumentSaveAs() override;
    // Starts the engine when needed and waits for the pending page first.
    void SaveDocument(const std::filesystem::path& file) override;
    std::string LocationURL() const override;

    // Whether the engine has been started.
    bool started() const { return m_engine != nullptr; }
    // The real browser, starting it when needed.
    Browser& engine();
    QWidget* engineWidget() const { return m_engineWidget; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void waitForPendingLoad();

    BrowserFactory m_factory;
    Browser* m_engine = nullptr;
    QWidget* m_engineWidget = nullptr;
    std::string m_pending;   // asked for before the engine was up
    bool m_loading = false;  // the first page of the engine has not completed yet
};

}  // namespace lexaro::tray
