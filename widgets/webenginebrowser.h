#pragma once

// The browser pane of the windows: Qt WebEngine behind the browser contract.
// Navigation runs in the background and reports back through the contract's
// events; the few operations that must hand back a result (print, save,
// copy) wait for it in a local event loop with a bound.

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <chrono>
#include <optional>

#include "core/browser.h"

class QPrinter;

namespace lexaro {

class WebEngineBrowser : public QWebEngineView, public Browser {
    Q_OBJECT
public:
    explicit WebEngineBrowser(QWidget* parent = nullptr);
    ~WebEngineBrowser() override;

    void Navigate(const std::string& address) override;
    void GoBack() override;
    void GoForward() override;
    void ExecWB(OleCmdId cmd, OleCmdExecOpt opt) override;
    bool HasDocument() const override;
    void DocumentSaveAs() override;
    void SaveDocument(const std::filesystem::path& file) override;
    std::string LocationURL() const override;

    // Prints the page shown on the printer without a dialog and returns when
    // the printer has it. A printer set to PDF output with a file name gets a
    // PDF that keeps the page's text. Throws BrowserError on failure.
    void PrintTo(QPrinter& printer);

    // The current document's markup as the page holds it now.
    QString DocumentHtml();

    // Upper bound for any one wait on the engine (print, save, copy).
    void setWaitLimit(std::chrono::milliseconds limit) { m_waitLimit = limit; }
    std::chrono::milliseconds waitLimit() const { return m_waitLimit; }

    // How Navigate turns an address into a URL: like a browser's address bar,
    // relative file paths against the current directory. Invalid when the
    // address can't be loaded.
    static QUrl addressToUrl(const std::string& address);

protected:
    // Links and scripts that ask for a new window open in this pane.
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

    struct SaveAsTarget {
        QString path;
        QWebEngineDownloadRequest::SavePageFormat format =
            QWebEngineDownloadRequest::CompleteHtmlSaveFormat;
    };
    // The Save As dialog; nullopt when cancelled. Tests replace it.
    virtual std::optional<SaveAsTarget> chooseSaveAsTarget(const QString& suggestedName);
    // The print dialog; false when cancelled. Tests replace it.
    virtual bool choosePrinter(QPrinter& printer);

private:
    class Page;
    friend class Page;

    void onNavigationRequest(const QUrl& url, bool isMainFrame);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    QVariant runScript(const QString& script);
    void printToPdfFile(const QString& file, const QPrinter& printer);
    void printOnPrinter(QPrinter& printer);
    void savePage(const SaveAsTarget& target);
    void selectAll();
    void copySelection();

    std::chrono::milliseconds m_waitLimit{std::chrono::seconds(60)};
    QUrl m_ownNavigation;  // reported by Navigate itself, not again by the engine
    bool m_busy = false;   // a print or save is waiting on the engine
};

}  // namespace lexaro
