#pragma once

// What the suite needs from the browser that shows translated pages: the
// operations it calls and the events it listens to. The desktop, tray and
// add-in windows embed an implementation; tests use a recording one.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace lexaro {

// Command numbers of the browser's command interface.
enum class OleCmdId : int { SaveAs = 4, Print = 6, Copy = 12, SelectAll = 17 };
enum class OleCmdExecOpt : int { DoDefault = 0, PromptUser = 1, DontPromptUser = 2 };

class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Browser {
public:
    virtual ~Browser() = default;

    // Starts loading the address and returns at once; throws BrowserError when
    // the address is refused (empty, or not a loadable address).
    virtual void Navigate(const std::string& address) = 0;
    // Move in the history; throw BrowserError when there is nowhere to go.
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    // Print (with the print dialog when PromptUser), SelectAll, Copy.
    virtual void ExecWB(OleCmdId cmd, OleCmdExecOpt opt) = 0;
    // Whether a document is shown (the Document property is not null).
    virtual bool HasDocument() const = 0;
    // The document's Save As (its own dialog); throws BrowserError without a document.
    virtual void DocumentSaveAs() = 0;
    // Writes the current document as HTML into a new file; throws on failure.
    virtual void SaveDocument(const std::filesystem::path& file) = 0;
    // The address of the document shown, empty when none.
    virtual std::string LocationURL() const = 0;

    // Events. BeforeNavigate2 fires for the top page and for frames and never
    // cancels; DocumentComplete fires when a document has finished loading.
    struct Events {
        std::function<void(const std::string& text)> StatusTextChange;
        std::function<void(const std::string& url, bool topLevel)> BeforeNavigate2;
        std::function<void(const std::string& url)> DocumentComplete;
    };
    Events& events() { return m_events; }

protected:
    void fireStatusTextChange(const std::string& text) {
        if (m_events.StatusTextChange)
            m_events.StatusTextChange(text);
    }
    void fireBeforeNavigate2(const std::string& url, bool topLevel) {
        if (m_events.BeforeNavigate2)
            m_events.BeforeNavigate2(url, topLevel);
    }
    void fireDocumentComplete(const std::string& url) {
        if (m_events.DocumentComplete)
            m_events.DocumentComplete(url);
    }

private:
    Events m_events;
};

}  // namespace lexaro
