#include "core/publish.h"

#include <QMetaObject>
#include <QThread>
#include <system_error>

#include "core/browser.h"
#include "core/catalogue.h"
#include "core/paths.h"
#include "core/phrasebook.h"
#include "core/settings.h"
#include "core/textpage.h"
#include "core/translaterequest.h"

namespace lexaro {

PublishJob MakePublishJob(const FrontEndProfile& profile, std::vector<std::string> lines,
                          std::string sourceCode, std::string targetCode,
                          const Settings& settings) {
    PublishJob job;
    job.profile = profile;
    job.lines = std::move(lines);
    job.sourceCode = std::move(sourceCode);
    job.targetCode = std::move(targetCode);
    job.upload = settings.Upload();
    job.serviceUrl = settings.TranslationServiceUrl();
    // The program folder of an installed copy is not writable.
    job.folder = WorkingFolder();
    return job;
}

std::optional<std::string> ConnectingStatusText(const FrontEndProfile& profile, int language) {
    if (!profile.statusTexts)
        return std::nullopt;
    return std::string(
        Phrase{"Connecting to server, please wait...", "Traduction en cours, veuillez patienter..."}
            .in(language));
}

namespace {

int languageOf(const PublishJob& job) {
    return job.language ? *job.language : GetLanguage();
}

std::string busyText(int language) {
    return std::string(
        Phrase{"A text is already being sent. Please wait until it has been sent.",
               "Un texte est d\xC3\xA9j\xC3\xA0 en cours d'envoi. Veuillez attendre la fin de "
               "l'envoi."}
            .in(language));
}

std::filesystem::path localPage(const PublishJob& job, const std::string& name) {
    return job.folder.empty() ? std::filesystem::path(name) : job.folder / name;
}

void configure(FtpClient& ftp, const PublishJob& job, const std::atomic<bool>* cancel) {
    const UploadSettings& u = job.upload;
    ftp.Host = u.Host;
    ftp.Port = u.Port;
    ftp.Passive = u.Passive;
    ftp.Username = u.Username;
    ftp.Password = u.Password;
    ftp.Tls = u.Tls;
    ftp.TransferType = job.profile.transferType;
    ftp.ConnectTimeout = job.connectTimeout;
    ftp.ReplyTimeout = job.replyTimeout;
    ftp.StallTimeout = job.stallTimeout;
    ftp.Cancel = cancel;
}

// The page, then the connecting status text.
void writePage(const PublishJob& job, const std::string& name, const StatusSink& setStatus) {
    BuildTextPage(job.lines, localPage(job, name), job.profile);
    if (setStatus) {
        if (auto text = ConnectingStatusText(job.profile, languageOf(job)))
            setStatus(*text);
    }
}

// What the translation request needs of a job: small, so that it can travel
// back to the window's thread without the job's text.
struct Request {
    FrontEndProfile profile;
    std::string serviceUrl;
    std::string pageAddress;
    std::string sourceCode;
    std::string targetCode;
    std::optional<int> language;
};

Request requestFor(const PublishJob& job, const std::string& name) {
    return {job.profile,    job.serviceUrl, job.upload.PublicBaseUrl + name,
            job.sourceCode, job.targetCode, job.language};
}

// The request's steps in their one order: connect, change folder, store,
// delete the local copy, disconnect, with `navigate` run where the profile
// puts it. The connection is closed whatever happens; nothing is navigated
// after a failure.
void publishAndNavigate(const PublishJob& job, const std::string& name,
                        const std::atomic<bool>* cancel, const std::function<void()>& navigate) {
    const bool whileConnected = job.profile.navigation == NavigationMoment::WhileConnected;
    FtpClient ftp;
    configure(ftp, job, cancel);
    try {
        ftp.connect();
        ftp.changeDir(job.upload.RemoteFolder);
        ftp.put(localPage(job, name), name);
        std::error_code ignored;  // a copy left behind is no reason to fail a published page
        std::filesystem::remove(localPage(job, name), ignored);
        if (whileConnected)
            navigate();
    } catch (...) {
        ftp.disconnect();
        throw;
    }
    ftp.disconnect();
    if (!whileConnected)
        navigate();
}

void translate(Browser& browser, const StatusSink& setStatus, const Request& r) {
    TranslatePage(browser, r.serviceUrl, r.profile, setStatus, r.pageAddress, r.sourceCode,
                  r.targetCode, r.language);
}

}  // namespace

void FTPTranslate(Browser& browser, const StatusSink& setStatus, const PublishJob& job,
                  const std::atomic<bool>* cancel, std::string* published) {
    const std::string name = NewPageFileName();
    if (published)
        *published = name;
    writePage(job, name, setStatus);
    const Request request = requestFor(job, name);
    publishAndNavigate(job, name, cancel, [&] { translate(browser, setStatus, request); });
}

// The worker's wait for the window's thread to have navigated.
struct Publisher::HandOver {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;  // the publisher is going away: do not wait
    std::exception_ptr error;
};

Publisher::Publisher(Browser& browser, StatusSink setStatus, Finished finished, QObject* parent)
    : QObject(parent),
      m_browser(browser),
      m_setStatus(std::move(setStatus)),
      m_finished(std::move(finished)) {}

Publisher::~Publisher() {
    m_cancel = true;
    if (m_handOver) {
        std::lock_guard lock(m_handOver->mutex);
        m_handOver->abandoned = true;
        m_handOver->changed.notify_all();
    }
    if (m_worker.joinable())
        m_worker.join();
    // Callbacks the worker posted die with this object.
}

std::string Publisher::FTPTranslate(PublishJob job) {
    if (QThread::currentThread() != thread())
        throw std::logic_error("Publisher::FTPTranslate called off the window's thread");
    if (m_busy)
        throw PublishBusyError(busyText(languageOf(job)));
    const std::string name = NewPageFileName();
    const Request request = requestFor(job, name);

    if (m_worker.joinable())
        m_worker.join();  // the last one has posted its outcome and is ending
    m_busy = true;
    m_cancel = false;
    auto handOver = std::make_shared<HandOver>();
    m_handOver = handOver;

    // The job (the whole text) lives and dies on the worker: writing a long
    // page, or freeing it, would stall the window.
    m_worker = std::thread([this, job = std::move(job), name, request, handOver] {
        std::exception_ptr error;
        try {
            writePage(job, name, [this](const std::string& text) {
                QMetaObject::invokeMethod(
                    this,
                    [this, text] {
                        if (m_setStatus)
                            m_setStatus(text);
                    },
                    Qt::QueuedConnection);
            });
            publishAndNavigate(job, name, &m_cancel, [&] {
                // Navigate belongs to the window's thread; the worker (and,
                // before the disconnect, the connection) waits for it there.
                QMetaObject::invokeMethod(
                    this,
                    [this, request, handOver] {
                        std::exception_ptr navError;
                        try {
                            translate(m_browser, m_setStatus, request);
                        } catch (...) {
                            navError = std::current_exception();
                        }
                        std::lock_guard lock(handOver->mutex);
                        handOver->error = navError;
                        handOver->done = true;
                        handOver->changed.notify_all();
                    },
                    Qt::QueuedConnection);
                std::unique_lock lock(handOver->mutex);
                handOver->changed.wait(lock, [&] { return handOver->done || handOver->abandoned; });
                if (handOver->error)
                    std::rethrow_exception(handOver->error);
            });
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this, [this, error] { finish(error); }, Qt::QueuedConnection);
    });
    return name;
}

void Publisher::finish(std::exception_ptr error) {
    if (m_worker.joinable())
        m_worker.join();  // it posted this as its last act
    m_busy = false;
    m_handOver.reset();
    if (m_finished)
        m_finished(error);
}

}  // namespace lexaro
