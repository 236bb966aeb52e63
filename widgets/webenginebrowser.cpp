#include "widgets/webenginebrowser.h"

#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringEncoder>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <memory>

#include "core/catalogue.h"
#include "core/phrasebook.h"
#include "core/qtstring.h"
#include "widgets/errorreport.h"

namespace lexaro {

namespace {

// One wait on the engine: a local event loop that ends when finish() is
// called or the limit passes. Callbacks hold it by shared_ptr because the
// engine may still answer after the wait gave up.
class Waiter {
public:
    void finish() {
        m_done = true;
        m_loop.quit();
    }
    // Without a limit it waits for finish() alone.
    bool wait(std::optional<std::chrono::milliseconds> limit) {
        if (m_done)
            return true;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        if (limit)
            timer.start(*limit);
        m_loop.exec();
        return m_done;
    }

private:
    QEventLoop m_loop;
    bool m_done = false;
};

// Print and save hand the engine work that outlives one call; a second one
// started from the nested event loop would be refused by the engine anyway.
class BusyGuard {
public:
    explicit BusyGuard(bool& busy) : m_busy(busy) {
        if (m_busy)
            throw BrowserError("The browser is busy with another print or save");
        m_busy = true;
    }
    ~BusyGuard() { m_busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& m_busy;
};

bool isLoadableScheme(const QString& scheme) {
    static const QStringList builtIn = {QStringLiteral("http"),       QStringLiteral("https"),
                                        QStringLiteral("file"),       QStringLiteral("about"),
                                        QStringLiteral("data"),       QStringLiteral("qrc"),
                                        QStringLiteral("view-source")};
    if (builtIn.contains(scheme, Qt::CaseInsensitive))
        return true;
    return !QWebEngineUrlScheme::schemeByName(scheme.toLower().toUtf8()).name().isEmpty();
}

bool sameAddress(const QUrl& a, const QUrl& b) {
    const auto form = QUrl::StripTrailingSlash | QUrl::NormalizePathSegments;
    return a.adjusted(form) == b.adjusted(form);
}

// A setting that cannot be read leaves the status line in English.
QString say(const Phrase& phrase) {
    try {
        return ToQString(Say(phrase));
    } catch (const std::exception&) {
        return ToQString(phrase.english);
    }
}

QString openingText(const QUrl& url) {
    return say({"Opening page %1...", "Ouverture de la page %1..."}).arg(url.toString());
}

QString doneText() {
    return say({"Done", "Terminé"});
}

}  // namespace

class WebEngineBrowser::Page : public QWebEnginePage {
public:
    explicit Page(WebEngineBrowser* owner) : QWebEnginePage(owner), m_owner(owner) {}

protected:
    // Every request of every frame is reported; none is refused.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        m_owner->onNavigationRequest(url, isMainFrame);
        return true;
    }

private:
    WebEngineBrowser* m_owner;
};

WebEngineBrowser::WebEngineBrowser(QWidget* parent) : QWebEngineView(parent) {
    setPage(new Page(this));
    setAccessibleName(QStringLiteral("Web page"));

    // Pictures, videos and page sounds load and play as the page asks.
    QWebEngineSettings* s = page()->settings();
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

    // Load progress and hovered links become status texts. The page title is
    // deliberately left alone: the window caption is the window's own.
    connect(page(), &QWebEnginePage::loadingChanged, this, &WebEngineBrowser::onLoadingChanged);
    connect(page(), &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        Guarded(this, [&] { fireStatusTextChange(ToUtf8(url)); });
    });

    // A page's own print request goes the way of the Print command.
    connect(this, &QWebEngineView::printRequested, this,
            [this] { Guarded(this, [&] { ExecWB(OleCmdId::Print, OleCmdExecOpt::PromptUser); }); });
}

WebEngineBrowser::~WebEngineBrowser() = default;

QUrl WebEngineBrowser::addressToUrl(const std::string& address) {
    const QString text = QString::fromStdString(address).trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url = QUrl::fromUserInput(text, QDir::currentPath());
    if (!url.isValid() || url.scheme().isEmpty() || !isLoadableScheme(url.scheme()))
        return {};
    // "http://" alone parses, but there is nothing to load.
    const bool network =
        url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (network && url.host().isEmpty())
        return {};
    return url;
}

void WebEngineBrowser::Navigate(const std::string& address) {
    if (QString::fromStdString(address).trimmed().isEmpty())
        throw BrowserError("No address to open");
    const QUrl url = addressToUrl(address);
    if (!url.isValid())
        throw BrowserError("Cannot open the address \"" + address + "\"");
    // Reported here, before loading starts, as the caller may read its
    // effect right after Navigate returns; the engine's own report of the
    // same request is then skipped.
    m_ownNavigation = url;
    Guarded(this, [&] { fireBeforeNavigate2(ToUtf8(url.toString()), true); });
    // Pages the service writes itself (a pair it lacks, say) come in the
    // interface language, which may have changed since the last page.
    int language = 0;
    try {
        language = GetLanguage();
    } catch (const std::exception&) {
    }
    const std::string_view accept = AcceptLanguage(language);
    page()->profile()->setHttpAcceptLanguage(
        QString::fromLatin1(accept.data(), static_cast<qsizetype>(accept.size())));
    load(url);
}

void WebEngineBrowser::onNavigationRequest(const QUrl& url, bool isMainFrame) {
    if (isMainFrame) {
        const bool own = !m_ownNavigation.isEmpty() && sameAddress(url, m_ownNavigation);
        m_ownNavigation.clear();
        if (own)
            return;
    }
    Guarded(this, [&] { fireBeforeNavigate2(ToUtf8(url.toString()), isMainFrame); });
}

void WebEngineBrowser::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    Guarded(this, [&] {
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                fireStatusTextChange(ToUtf8(openingText(info.url())));
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
            case QWebEngineLoadingInfo::LoadFailedStatus:
                // A failed load still leaves a document: the engine's error page.
                fireStatusTextChange(ToUtf8(doneText()));
                fireDocumentComplete(ToUtf8(info.url().toString()));
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                break;
        }
    });
}

void WebEngineBrowser::GoBack() {
    if (!history()->canGoBack())
        throw BrowserError("There is no previous page to go back to");
    back();
}

void WebEngineBrowser::GoForward() {
    if (!history()->canGoForward())
        throw BrowserError("There is no next page to go forward to");
    forward();
}

bool WebEngineBrowser::HasDocument() const {
    return !url().isEmpty();
}

std::string WebEngineBrowser::LocationURL() const {
    return ToUtf8(url().toString());
}

QWebEngineView* WebEngineBrowser::createWindow(QWebEnginePage::WebWindowType) {
    return this;
}

void WebEngineBrowser::ExecWB(OleCmdId cmd, OleCmdExecOpt opt) {
    switch (cmd) {
        case OleCmdId::Print: {
            if (!HasDocument())
                throw BrowserError("There is no page to print");
            QPrinter printer(QPrinter::HighResolution);
            if (opt != OleCmdExecOpt::DontPromptUser && !choosePrinter(printer))
                return;
            PrintTo(printer);
            return;
        }
        case OleCmdId::SelectAll:
            selectAll();
            return;
        case OleCmdId::Copy:
            copySelection();
            return;
        case OleCmdId::SaveAs:
            DocumentSaveAs();
            return;
    }
    throw BrowserError("The browser does not support command " +
                       std::to_string(static_cast<int>(cmd)));
}

bool WebEngineBrowser::choosePrinter(QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
}

void WebEngineBrowser::PrintTo(QPrinter& printer) {
    if (!HasDocument())
        throw BrowserError("There is no page to print");
    BusyGuard busy(m_busy);
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        if (printer.outputFileName().isEmpty())
            throw BrowserError("No printer is available");
        printToPdfFile(printer.outputFileName(), printer);
    } else {
        if (!printer.isValid())
            throw BrowserError("The printer \"" + ToUtf8(printer.printerName()) +
                               "\" is not available");
        printOnPrinter(printer);
    }
}

// The engine writes the PDF itself, keeping text as text (printing onto a
// QPrinter would rasterize every page).
void WebEngineBrowser::printToPdfFile(const QString& file, const QPrinter& printer) {
    auto waiter = std::make_shared<Waiter>();
    auto ok = std::make_shared<bool>(false);
    const auto c = connect(page(), &QWebEnginePage::pdfPrintingFinished, this,
                           [waiter, ok, file](const QString& path, bool success) {
                               if (path != file)
                                   return;
                               *ok = success;
                               waiter->finish();
                           });
    page()->printToPdf(file, printer.pageLayout(), printer.pageRanges());
    const bool finished = waiter->wait(m_waitLimit);
    disconnect(c);
    if (!finished)
        throw BrowserError("Printing did not finish in time");
    if (!*ok)
        throw BrowserError("Printing to \"" + ToUtf8(file) + "\" failed");
}

void WebEngineBrowser::printOnPrinter(QPrinter& printer) {
    auto waiter = std::make_shared<Waiter>();
    auto ok = std::make_shared<bool>(false);
    const auto c = connect(this, &QWebEngineView::printFinished, this, [waiter, ok](bool success) {
        *ok = success;
        waiter->finish();
    });
    print(&printer);
    if (!waiter->wait(m_waitLimit)) {
        // The engine draws on the caller's printer until it reports back, so
        // it is stopped and then waited for; returning earlier would leave
        // it drawing on a printer that is gone.
        triggerPageAction(QWebEnginePage::Stop);
        waiter->wait(std::nullopt);
        *ok = false;
    }
    disconnect(c);
    if (!*ok)
        throw BrowserError("Printing failed");
}

QVariant WebEngineBrowser::runScript(const QString& script) {
    auto waiter = std::make_shared<Waiter>();
    auto result = std::make_shared<QVariant>();
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                          [waiter, result](const QVariant& v) {
                              *result = v;
                              waiter->finish();
                          });
    if (!waiter->wait(m_waitLimit))
        throw BrowserError("The page did not answer in time");
    return *result;
}

// Done by script so that the selection exists when this returns: the
// engine's own Select All action completes at some later moment.
void WebEngineBrowser::selectAll() {
    runScript(QStringLiteral("document.execCommand('selectAll'); null"));
}

void WebEngineBrowser::copySelection() {
    // Without a selection the engine leaves the clipboard alone, so there
    // would be no change to wait for.
    if (!runScript(QStringLiteral("!window.getSelection().isCollapsed")).toBool())
        return;
    auto waiter = std::make_shared<Waiter>();
    const auto c = connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                           [waiter] { waiter->finish(); });
    triggerPageAction(QWebEnginePage::Copy);
    const bool copied = waiter->wait(m_waitLimit);
    disconnect(c);
    if (!copied)
        throw BrowserError("Copying the page did not finish in time");
}

QString WebEngineBrowser::DocumentHtml() {
    auto waiter = std::make_shared<Waiter>();
    auto html = std::make_shared<QString>();
    page()->toHtml([waiter, html](const QString& h) {
        *html = h;
        waiter->finish();
    });
    if (!waiter->wait(m_waitLimit))
        throw BrowserError("The page did not hand over its markup in time");
    return *html;
}

void WebEngineBrowser::SaveDocument(const std::filesystem::path& file) {
    if (!HasDocument())
        throw BrowserError("There is no document to save");
    BusyGuard busy(m_busy);
    QFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw BrowserError("Cannot create \"" + file.string() + "\": " + ToUtf8(out.errorString()));
    const QString html = DocumentHtml();
    // Written in the document's own character set so that its charset
    // declaration stays true; UTF-8 when that set can't hold the text.
    const QString charset = runScript(QStringLiteral("document.characterSet")).toString();
    QByteArray bytes;
    QStringEncoder encoder(charset.isEmpty() ? "UTF-8" : charset.toUtf8().constData());
    if (encoder.isValid()) {
        bytes = encoder.encode(html);
        if (encoder.hasError())
            bytes.clear();
    }
    if (bytes.isEmpty() && !html.isEmpty())
        bytes = html.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.flush())
        throw BrowserError("Cannot write \"" + file.string() + "\": " + ToUtf8(out.errorString()));
}

std::optional<WebEngineBrowser::SaveAsTarget> WebEngineBrowser::chooseSaveAsTarget(
    const QString& suggestedName) {
    const QString complete = QStringLiteral("Web Page, complete (*.htm *.html)");
    const QString archive = QStringLiteral("Web Archive, single file (*.mht *.mhtml)");
    const QString htmlOnly = QStringLiteral("Web Page, HTML only (*.htm *.html)");
    QString filter = complete;
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Web Page"), suggestedName,
        complete + QStringLiteral(";;") + archive + QStringLiteral(";;") + htmlOnly, &filter);
    if (path.isEmpty())
        return std::nullopt;
    SaveAsTarget target;
    if (filter == archive) {
        target.format = QWebEngineDownloadRequest::MimeHtmlSaveFormat;
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".mht");
    } else {
        target.format = filter == htmlOnly ? QWebEngineDownloadRequest::SingleHtmlSaveFormat
                                           : QWebEngineDownloadRequest::CompleteHtmlSaveFormat;
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".html");
    }
    target.path = path;
    return target;
}

void WebEngineBrowser::DocumentSaveAs() {
    if (!HasDocument())
        throw BrowserError("There is no document to save");
    QString name = url().fileName();
    if (name.isEmpty())
        name = QStringLiteral("page.html");
    const auto target = chooseSaveAsTarget(name);
    if (!target)
        return;
    savePage(*target);
}

void WebEngineBrowser::savePage(const SaveAsTarget& target) {
    BusyGuard busy(m_busy);
    auto waiter = std::make_shared<Waiter>();
    auto ok = std::make_shared<bool>(false);
    auto error = std::make_shared<QString>();
    // The page's save goes through the profile as a download that is
    // already accepted; its end is watched there.
    const auto c = connect(
        page()->profile(), &QWebEngineProfile::downloadRequested, this,
        [this, waiter, ok, error](QWebEngineDownloadRequest* download) {
            if (!download->isSavePageDownload() || download->page() != page())
                return;
            auto check = [download, waiter, ok, error] {
                if (!download->isFinished())
                    return;
                *ok = download->state() == QWebEngineDownloadRequest::DownloadCompleted;
                *error = download->interruptReasonString();
                waiter->finish();
            };
            connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, check);
            check();
        });
    page()->save(target.path, target.format);
    const bool finished = waiter->wait(m_waitLimit);
    disconnect(c);
    if (!finished)
        throw BrowserError("Saving the page did not finish in time");
    if (!*ok)
        throw BrowserError("Saving the page to \"" + ToUtf8(target.path) +
                           "\" failed: " + ToUtf8(*error));
}

}  // namespace lexaro
