#pragma once

// Publishing free text: the lines become a page (textpage.h), the page is
// stored by FTP into the web host's upload folder, and the page translator is
// asked for the page at its public address (TranslatePage).
//
// The front-ends differ in page margins, in a "connecting" status text, in
// the moment of navigation and in the transfer type: each passes its
// FrontEndProfile (frontend.h).
//
// Failures end the request at their step and reach the caller: a page that
// cannot be written, a connection or login refused (the local page stays),
// a folder change or store refused (the local page stays), navigation
// refused (the local page was already deleted). Nothing is navigated after a
// failure. The connection is closed whatever happens.

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/frontend.h"
#include "core/settings.h"
#include "platform/clients/ftpclient.h"

namespace lexaro {

class Browser;
class Settings;

// Everything one request needs, as plain values.
struct PublishJob {
    FrontEndProfile profile = kDesktopProfile;
    std::vector<std::string> lines;
    std::string sourceCode;
    std::string targetCode;
    UploadSettings upload;
    std::string serviceUrl;  // TranslationServiceUrl
    // Where the local page is written; empty: the process's current directory.
    std::filesystem::path folder;
    // Interface language for the status texts; GetLanguage() when not set.
    std::optional<int> language;
    // The FTP client's bounded waits (see FtpClient).
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::seconds replyTimeout{30};
    std::chrono::seconds stallTimeout{30};
};

// A job for the window's lines and codes with the configured upload settings
// and service address, writing its page in the WorkingFolder(). Throws
// SettingsError (for one, a password in a file other users can read).
PublishJob MakePublishJob(const FrontEndProfile& profile, std::vector<std::string> lines,
                          std::string sourceCode, std::string targetCode, const Settings& settings);

// "Connecting to server, please wait..." (French when language is 1), for a
// window that shows its own status texts.
std::optional<std::string> ConnectingStatusText(const FrontEndProfile& profile, int language);

// A second request while one is under way.
class PublishBusyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using StatusSink = std::function<void(const std::string&)>;

// The whole request on the calling thread, blocking it for the upload: for
// tools and tests. Throws at the failing step. `published`, when given,
// receives the page's file name as soon as it is chosen.
void FTPTranslate(Browser& browser, const StatusSink& setStatus, const PublishJob& job,
                  const std::atomic<bool>* cancel = nullptr, std::string* published = nullptr);

// The request as a window runs it, one at a time. It lives on the window's
// thread; writing the page and the network part run on a worker thread so the
// window keeps repainting and answering however long the text; the status
// texts, TranslatePage (the browser is the window's) and the outcome come
// back on the window's thread through its event loop, in the order of the
// blocking form. The worker waits for the navigation at the moment the
// profile names (before or after the disconnect).
class Publisher : public QObject {
public:
    // Called on the window's thread when a request has ended: null on
    // success, else the error that ended it.
    using Finished = std::function<void(std::exception_ptr)>;

    Publisher(Browser& browser, StatusSink setStatus, Finished finished, QObject* parent = nullptr);
    // Cancels an upload under way and waits for the worker; no navigation
    // and no callback follow.
    ~Publisher() override;

    // Starts a request. Raises here when one is already under way
    // (PublishBusyError, nothing else happens); every other failure, a page
    // that cannot be written among them, ends the request through Finished.
    // Returns the page's file name.
    std::string FTPTranslate(PublishJob job);

    bool busy() const { return m_busy; }
    // Asks the upload under way to stop; it ends with an FtpError (Cancelled).
    void cancel() { m_cancel = true; }

private:
    struct HandOver;

    void finish(std::exception_ptr error);

    Browser& m_browser;
    StatusSink m_setStatus;
    Finished m_finished;
    bool m_busy = false;
    std::atomic<bool> m_cancel{false};
    std::shared_ptr<HandOver> m_handOver;
    std::thread m_worker;
};

}  // namespace lexaro
