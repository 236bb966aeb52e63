#pragma once

// A browser that records what it is asked to do, for window and core tests.
// Navigate and ExecWB can be told to fail; history is kept like a real browser's so
// GoBack/GoForward fail when there is nowhere to go.

#include <string>
#include <vector>

#include "core/browser.h"

namespace lexaro::test {

class RecordingBrowser : public Browser {
public:
    std::vector<std::string> calls;        // "Navigate <url>", "GoBack", "ExecWB 6 1", ...
    std::vector<std::string> navigations;  // addresses passed to Navigate
    std::vector<std::string> history;
    int position = -1;
    bool refuseNavigate = false;
    std::string execFailure;  // when set, ExecWB raises it (a print that fails)
    bool fireEvents = true;   // BeforeNavigate2 on Navigate, DocumentComplete right after

    void Navigate(const std::string& address) override {
        calls.push_back("Navigate " + address);
        if (refuseNavigate || address.empty())
            throw BrowserError("Navigation refused: " + address);
        navigations.push_back(address);
        if (fireEvents)
            fireBeforeNavigate2(address, true);
        history.resize(static_cast<std::size_t>(position + 1));
        history.push_back(address);
        position = static_cast<int>(history.size()) - 1;
        if (fireEvents)
            fireDocumentComplete(address);
    }
    void GoBack() override {
        calls.push_back("GoBack");
        if (position <= 0)
            throw BrowserError("Unspecified error");
        --position;
    }
    void GoForward() override {
        calls.push_back("GoForward");
        if (position + 1 >= static_cast<int>(history.size()))
            throw BrowserError("Unspecified error");
        ++position;
    }
    void ExecWB(OleCmdId cmd, OleCmdExecOpt opt) override {
        calls.push_back("ExecWB " + std::to_string(static_cast<int>(cmd)) + " " +
                        std::to_string(static_cast<int>(opt)));
        if (!execFailure.empty())
            throw BrowserError(execFailure);
    }
    bool HasDocument() const override { return position >= 0; }
    void DocumentSaveAs() override {
        calls.push_back("DocumentSaveAs");
        if (position < 0)
            throw BrowserError("No document");
    }
    void SaveDocument(const std::filesystem::path& file) override {
        calls.push_back("SaveDocument " + file.string());
        if (position < 0)
            throw BrowserError("No document");
    }
    std::string LocationURL() const override {
        return position >= 0 ? history[static_cast<std::size_t>(position)] : std::string();
    }

    // Lets a test play the browser's side.
    void emitStatusText(const std::string& t) { fireStatusTextChange(t); }
    void emitBeforeNavigate2(const std::string& url, bool top = true) {
        fireBeforeNavigate2(url, top);
    }
    void emitDocumentComplete(const std::string& url) { fireDocumentComplete(url); }
};

}  // namespace lexaro::test
