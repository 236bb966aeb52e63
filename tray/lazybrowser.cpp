/*
 * Stands in for a browser until a real one is needed. Before that, Navigate only checks and stores
 * an address; start() then builds the engine, forwards its events as the pane's own and opens the
 * stored address. Operations that need a page start the engine first, and those that save or run a
 * command also wait for that first page.
 */
#include "tray/lazybrowser.h"

#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/webenginebrowser.h"

namespace lexaro::tray {

LazyBrowserPane::LazyBrowserPane(BrowserFactory factory, QWidget* parent)
    : QWidget(parent), m_factory(std::move(factory)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // White like the blank page it stands for.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

// The engine's widget is a child, deleted by the base destructor after this class's members are
// gone; with its handlers cleared, a late event can't reach them.
LazyBrowserPane::~LazyBrowserPane() {
    if (m_engine)
        m_engine->events() = {};
}

void LazyBrowserPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_engine)
        start();
}

Browser& LazyBrowserPane::engine() {
    if (!m_engine)
        start();
    return *m_engine;
}

void LazyBrowserPane::start() {
    const BrowserPane pane = m_factory ? m_factory(this) : CreateWebBrowserPane(this);
    m_engineWidget = pane.widget;
    m_engine = pane.browser;
    m_engineWidget->setParent(this);
    m_engineWidget->setAccessibleName(accessibleName());
    layout()->addWidget(m_engineWidget);
    m_engineWidget->show();
    // The handlers are in place before Navigate is called, so the first page's completion can't be
    // missed.
    auto& events = m_engine->events();
    events.StatusTextChange = [this](const std::string& text) { fireStatusTextChange(text); };
    events.BeforeNavigate2 = [this](const std::string& url, bool top) {
        fireBeforeNavigate2(url, top);
    };
    events.DocumentComplete = [this](const std::string& url) {
        m_loading = false;
        fireDocumentComplete(url);
    };
    if (!m_pending.empty()) {
        const std::string address = std::exchange(m_pending, {});
        // Set before Navigate, so a completion reported during the call still clears it.
        m_loading = true;
        m_engine->Navigate(address);
    }
}

void LazyBrowserPane::Navigate(const std::string& address) {
    if (m_engine) {
        m_engine->Navigate(address);
        return;
    }
    if (QString::fromStdString(address).trimmed().isEmpty())
        throw BrowserError("No address to open");
    if (!WebEngineBrowser::addressToUrl(address).isValid())
        throw BrowserError("Cannot open the address \"" + address + "\"");
    m_pending = address;
}

void LazyBrowserPane::waitForPendingLoad() {
    if (!m_loading)
        return;
    // The nested loop ends when DocumentComplete clears m_loading or after 30 s. The timer also
    // wakes a loop that has no other events. A timeout is not reported: the caller goes on with
    // the page as it is.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(30000);
    while (m_loading && limit.isActive()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void LazyBrowserPane::GoBack() {
    engine().GoBack();
}

void LazyBrowserPane::GoForward() {
    engine().GoForward();
}

void LazyBrowserPane::ExecWB(OleCmdId cmd, OleCmdExecOpt opt) {
    engine();
    waitForPendingLoad();
    m_engine->ExecWB(cmd, opt);
}

bool LazyBrowserPane::HasDocument() const {
    return m_engine ? m_engine->HasDocument() : !m_pending.empty();
}

void LazyBrowserPane::DocumentSaveAs() {
    engine();
    waitForPendingLoad();
    m_engine->DocumentSaveAs();
}

void LazyBrowserPane::SaveDocument(const std::filesystem::path& file) {
    engine();
    waitForPendingLoad();
    m_engine->SaveDocument(file);
}

std::string LazyBrowserPane::LocationURL() const {
    return m_engine ? m_engine->LocationURL() : m_pending;
}

}  // namespace lexaro::tray
