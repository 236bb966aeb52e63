/*
 * Builds a small browser window around a page pane and hosts desk bands in a row below the address
 * bar. The Toolbars menu leads to showBand and hideBand, which keep m_bands, the list that sizing,
 * context menu and key handling work from. Bands call back through their BandSite and the shared
 * browser object, which reach this window as their host. A tree of window handles mirrors the
 * widgets, so that bands can search it as they would the platform browser's.
 */
#include "browserhost/browserwindow.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "platform/com/loader.h"
#include "widgets/errorreport.h"

namespace lexaro::browserhost {

using namespace lexaro;
using namespace lexaro::win;
using browserhost::BandSite;
using browserhost::WebBrowserObject;
using com::ComPtr;

namespace {

// Command ids of the band area's menu: the band's from 1, the host's own
// above what a band may use.
constexpr std::uint32_t kFirstBandCommand = 1;
constexpr std::uint32_t kLastBandCommand = 0x7FFF;
// One above the last id a band may use (32767, then 32768), so the id alone tells whose command
// was chosen.
constexpr std::uint32_t kCloseToolbarCommand = 0x8000;

// Bands are loaded for the program's life: their code may still run (a
// form's last events) after the host lets go of them.
com::Loader& BandLoader() {
    // Only the pointer is static. The loader itself is never deleted, so no destructor runs for it
    // at exit.
    static auto* loader = new com::Loader;
    return *loader;
}

// Qt's codes for digits, letters and space equal the Windows virtual key codes (Key_A is 0x41 in
// both) and pass unchanged. Shift+Tab arrives from Qt as Key_Backtab and must become VK_TAB. Other
// keys rely on the native code in the event.
WPARAM VirtualKey(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab)
        return VK_TAB;
    if ((key.key() >= Qt::Key_0 && key.key() <= Qt::Key_9) ||
        (key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) || key.key() == Qt::Key_Space)
        return static_cast<WPARAM>(key.key());
    return static_cast<WPARAM>(key.nativeVirtualKey());
}

}  // namespace

TBrowserWindow::TBrowserWindow(BrowserFactory factory, QWidget* parent)
    : QMainWindow(parent), m_factory(std::move(factory)) {
    setObjectName(QStringLiteral("TBrowserWindow"));
    setAccessibleName(QString::fromLatin1(kBrowserTitle));
    resize(1000, 700);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(central);
    bar->setObjectName(QStringLiteral("NavigationBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 3, 4, 3);
    BackButton = new QToolButton(bar);
    BackButton->setObjectName(QStringLiteral("BackButton"));
    BackButton->setAccessibleName(QStringLiteral("Back"));
    BackButton->setArrowType(Qt::LeftArrow);
    ForwardButton = new QToolButton(bar);
    ForwardButton->setObjectName(QStringLiteral("ForwardButton"));
    ForwardButton->setAccessibleName(QStringLiteral("Forward"));
    ForwardButton->setArrowType(Qt::RightArrow);
    AddressBox = new QComboBox(bar);
    AddressBox->setObjectName(QStringLiteral("AddressBox"));
    AddressBox->setAccessibleName(QStringLiteral("Address"));
    AddressBox->setEditable(true);
    // Without this, Return would add the typed text to the drop-down list.
    AddressBox->setInsertPolicy(QComboBox::NoInsert);
    AddressBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    GoButton = new QToolButton(bar);
    GoButton->setObjectName(QStringLiteral("AddressGoButton"));
    GoButton->setAccessibleName(QStringLiteral("Go"));
    GoButton->setText(QStringLiteral("Go"));
    row->addWidget(BackButton);
    row->addWidget(ForwardButton);
    row->addWidget(AddressBox);
    row->addWidget(GoButton);
    column->addWidget(bar);

    BandArea = new QWidget(central);
    BandArea->setObjectName(QStringLiteral("BandArea"));
    BandArea->setAccessibleName(QStringLiteral("Toolbars"));
    auto* bands = new QHBoxLayout(BandArea);
    bands->setContentsMargins(2, 0, 2, 0);
    bands->setSpacing(2);
    // The stretch stays the last item of the row and keeps the bands to the left; showBand counts
    // on it when it works out where to insert.
    bands->addStretch(1);
    BandArea->hide();
    column->addWidget(BandArea);

    // The factory is also kept in the member, because NewWindowClick passes it on to the next
    // window.
    m_pane = m_factory(central);
    m_pane.widget->setObjectName(QStringLiteral("Page"));
    m_pane.widget->setAccessibleName(QStringLiteral("Page"));
    column->addWidget(m_pane.widget, 1);
    setCentralWidget(central);
    statusBar()->setObjectName(QStringLiteral("Status"));

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* newWindow = file->addAction(QStringLiteral("&New Window"));
    newWindow->setObjectName(QStringLiteral("NewWindow"));
    newWindow->setShortcut(QKeySequence::New);
    QAction* close = file->addAction(QStringLiteral("&Close"));
    close->setShortcut(QKeySequence::Close);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    ToolbarsMenu = view->addMenu(QStringLiteral("&Toolbars"));
    ToolbarsMenu->setObjectName(QStringLiteral("ToolbarsMenu"));

    // The window tree bands search, named as the platform's browser does.
    m_frame = CreateWindowHandle("IEFrame", "", 0, static_cast<QWidget*>(this));
    // The parents form the chain IEFrame, WorkerW, ReBarWindow32, with the address box and the
    // band site side by side under the last. Each parent must therefore be made before its
    // children.
    m_worker = CreateWindowHandle("WorkerW", "", m_frame, static_cast<QWidget*>(central));
    m_rebar = CreateWindowHandle("ReBarWindow32", "", m_worker, static_cast<QWidget*>(bar));
    m_addressWindow =
        CreateWindowHandle("ComboBoxEx32", "", m_rebar, static_cast<QWidget*>(AddressBox));
    m_bandSite = CreateWindowHandle("BandSite", "", m_rebar, static_cast<QWidget*>(BandArea));
    // Writes to m_frame as well as to the widget, so it cannot come before the frame handle is
    // made.
    setPageTitle(QString());

    // One object serves all bands of this window: showBand gives it to each new site.
    m_browserObject = com::MakeObject<WebBrowserObject>(this);

    connect(AddressBox->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { Guarded(this, [this] { AddressBoxReturn(); }); });
    // Bands read the address from the window handle, so typed text is copied there too.
    connect(AddressBox, &QComboBox::editTextChanged, this,
            [this](const QString& text) { SetWindowText(m_addressWindow, text.toStdString()); });
    ConnectGuarded(GoButton, &QToolButton::clicked, this, &TBrowserWindow::AddressBoxReturn);
    ConnectGuarded(BackButton, &QToolButton::clicked, this, &TBrowserWindow::BackButtonClick);
    ConnectGuarded(ForwardButton, &QToolButton::clicked, this, &TBrowserWindow::ForwardButtonClick);
    ConnectGuarded(newWindow, &QAction::triggered, this, &TBrowserWindow::NewWindowClick);
    connect(close, &QAction::triggered, this, &QWidget::close);
    ConnectGuarded(ToolbarsMenu, &QMenu::aboutToShow, this, &TBrowserWindow::ToolbarsMenuShow);
    AddressBox->lineEdit()->installEventFilter(this);

    m_pane.browser->events().BeforeNavigate2 = [this](const std::string& url, bool topLevel) {
        // Navigation inside a frame of the page must not replace the address of the page itself.
        if (topLevel)
            setAddressText(QString::fromStdString(url));
    };
    // Title and URL changes come only from a web engine view. With another kind of pane the
    // address still follows BeforeNavigate2, but the title stays as it was set above.
    if (auto* view = qobject_cast<QWebEngineView*>(m_pane.widget)) {
        connect(view, &QWebEngineView::titleChanged, this, &TBrowserWindow::setPageTitle);
        connect(view, &QWebEngineView::urlChanged, this,
                [this](const QUrl& url) { setAddressText(url.toString()); });
    }
    m_pane.browser->events().StatusTextChange = [this](const std::string& text) {
        statusBar()->showMessage(QString::fromStdString(text));
    };
}

// Bands are closed first, while the frame and the browser object are still usable. A band's code
// may keep a reference to the browser object, so that is detached next and fails its calls from
// then on instead of reaching a destroyed window.
TBrowserWindow::~TBrowserWindow() {
    while (!m_bands.empty()) hideBand(m_bands.back().clsid);
    m_browserObject->detach();
    DestroyWindowHandle(m_frame);
}

void TBrowserWindow::setPageTitle(const QString& title) {
    // With the title "News" the caption is "News - " followed by the browser's name; with an empty
    // title it is the name alone.
    const QString full = title.isEmpty()
                             ? QString::fromLatin1(kBrowserTitle)
                             : title + QStringLiteral(" - ") + QString::fromLatin1(kBrowserTitle);
    setWindowTitle(full);
    SetWindowText(m_frame, full.toStdString());
}

void TBrowserWindow::setAddressText(const QString& text) {
    // Setting the same text again would disturb the cursor of someone typing, so the box is left
    // alone when nothing changes.
    if (AddressBox->currentText() != text)
        AddressBox->setEditText(text);
    SetWindowText(m_addressWindow, text.toStdString());
}

void TBrowserWindow::openAddress(const QString& address) {
    setAddressText(address);
    m_pane.browser->Navigate(address.toStdString());
}

// The way in for bands, through the browser object. It leaves the address box alone, which follows
// when BeforeNavigate2 reports the top-level page.
void TBrowserWindow::navigate(const std::string& address) {
    m_pane.browser->Navigate(address);
}

void TBrowserWindow::AddressBoxReturn() {
    openAddress(AddressBox->currentText().trimmed());
}

void TBrowserWindow::BackButtonClick() {
    m_pane.browser->GoBack();
}

void TBrowserWindow::ForwardButtonClick() {
    m_pane.browser->GoForward();
}

void TBrowserWindow::NewWindowClick() {
    // Has no parent and no pointer is kept to it; WA_DeleteOnClose is what frees it.
    auto* other = new TBrowserWindow(m_factory);
    other->setAttribute(Qt::WA_DeleteOnClose);
    other->show();
}

void TBrowserWindow::ToolbarsMenuShow() {
    // Rebuilt at each opening, so newly registered bands and the current ticks show up.
    ToolbarsMenu->clear();
    const auto entries = browserhost::ListToolbarBands();
    if (entries.empty()) {
        ToolbarsMenu->addAction(QStringLiteral("(none registered)"))->setEnabled(false);
        return;
    }
    for (const auto& entry : entries) {
        QAction* a = ToolbarsMenu->addAction(QString::fromStdString(entry.caption));
        a->setObjectName(QString::fromStdString(com::FormatGuid(entry.clsid)));
        a->setCheckable(true);
        // The tick is set before toggled is connected; the other way round, filling the menu would
        // itself call showBand.
        a->setChecked(isBandShown(entry.clsid));
        // Copied for the lambda, since entries is gone by the time the user picks an item.
        const GUID clsid = entry.clsid;
        connect(a, &QAction::toggled, this, [this, clsid](bool on) {
            Guarded(this, [&] {
                if (on)
                    showBand(clsid);
                else
                    hideBand(clsid);
            });
        });
    }
}

// The result points into m_bands, so do not keep it across a call that shows or hides a band.
TBrowserWindow::ShownBand* TBrowserWindow::findBand(const GUID& clsid) {
    for (ShownBand& b : m_bands)
        if (b.clsid == clsid)
            return &b;
    return nullptr;
}

const TBrowserWindow::ShownBand* TBrowserWindow::findBand(const GUID& clsid) const {
    for (const ShownBand& b : m_bands)
        if (b.clsid == clsid)
            return &b;
    return nullptr;
}

bool TBrowserWindow::isBandShown(const GUID& clsid) const {
    return findBand(clsid) != nullptr;
}

HWND TBrowserWindow::bandWindow(const GUID& clsid) const {
    const ShownBand* b = findBand(clsid);
    return b ? b->window : 0;
}

// Creates the band, gives it its site, fetches its window and only then adds it to m_bands. A
// throw before that point leaves the list and the row as they were. A band already shown is left
// alone.
void TBrowserWindow::showBand(const GUID& clsid) {
    if (isBandShown(clsid))
        return;
    ShownBand b;
    b.clsid = clsid;
    b.id = m_nextBandId++;
    b.band = BandLoader().create<com::IUnknown>(clsid);
    b.site = com::MakeObject<BandSite>(this, m_browserObject);
    auto withSite = b.band.query<IObjectWithSite>();
    auto deskBand = b.band.query<IDeskBand>();
    if (!withSite || !deskBand)
        throw com::ComError(E_NOINTERFACE,
                            "The toolbar " + com::FormatGuid(clsid) + " is not a desk band.");
    // The site must come before GetWindow: a desk band normally asks its site for the parent and
    // makes its window during SetSite.
    com::Check(withSite->SetSite(b.site->unknown()), "SetSite");
    com::Check(deskBand->GetWindow(&b.window), "GetWindow");
    b.widget = static_cast<QWidget*>(WindowNative(b.window));
    if (!b.widget) {
        // The band may hold the site, so it is told to let go before both are dropped.
        withSite->SetSite(nullptr);
        throw com::ComError(E_FAIL,
                            "The toolbar " + com::FormatGuid(clsid) + " gave no window to show.");
    }
    auto* layout = static_cast<QHBoxLayout*>(BandArea->layout());
    // Inserts just before the stretch. With no band yet the count is 1 and the index 0; with one
    // band it is 2 and the index 1, to the right of that band.
    layout->insertWidget(layout->count() - 1, b.widget);
    m_bands.push_back(std::move(b));
    // b has been moved from, so the rest works on the stored entry.
    ShownBand& shown = m_bands.back();
    applyBandInfo(shown);
    watchBandKeys(shown.widget);
    deskBand->ShowDW(1);
    shown.widget->show();
    BandArea->show();
}

void TBrowserWindow::applyBandInfo(ShownBand& band) {
    DESKBANDINFO info;
    // On the way in the mask says which fields are wanted; on return it says which ones the band
    // supports. That is why the colour bit is tested again below.
    info.dwMask = DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_ACTUAL | DBIM_TITLE |
                  DBIM_MODEFLAGS | DBIM_BKCOLOR;
    auto deskBand = band.band.query<IDeskBand>();
    if (!deskBand || com::Failed(deskBand->GetBandInfo(band.id, 0, &info)))
        return;
    // The band row is as high as the band's ideal height, never below its
    // minimum; the width is the ideal one, never below the minimum.
    const int height = std::max(info.ptMinSize.y, info.ptActual.y);
    // Example: a minimum of 100 by 24 and an ideal size of 300 by 22 give a band of 300 by 24.
    const int width = std::max(info.ptMinSize.x, info.ptActual.x);
    band.widget->setFixedSize(width, height);
    if (info.dwMask & DBIM_BKCOLOR) {
        QPalette pal = BandArea->palette();
        // Red is in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF. The
        // colour goes to the whole band area, so the band applied last decides it.
        const std::uint32_t c = info.crBkgnd;
        pal.setColor(QPalette::Window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        BandArea->setPalette(pal);
        BandArea->setAutoFillBackground(true);
    }
}

// Hides and closes the band while it still has its site, then takes the site away, and drops the
// reference last. The site is detached as well, because the band may still hold it and call it
// later.
void TBrowserWindow::closeBand(ShownBand& b) {
    if (auto deskBand = b.band.query<IDeskBand>()) {
        deskBand->ShowDW(0);
        deskBand->CloseDW(0);
    }
    if (auto withSite = b.band.query<IObjectWithSite>())
        withSite->SetSite(nullptr);
    b.site->detach();
    b.band.reset();
}

void TBrowserWindow::hideBand(const GUID& clsid) {
    for (auto it = m_bands.begin(); it != m_bands.end(); ++it) {
        if (!(it->clsid == clsid))
            continue;
        ShownBand b = std::move(*it);
        // Taken out of the list before it is closed, so calls the band makes while closing no
        // longer find it there. The clsid argument may refer to the erased entry, as it does from
        // the destructor, so it must not be read after this.
        m_bands.erase(it);
        closeBand(b);
        if (m_bands.empty())
            BandArea->hide();
        if (m_bands.empty() || !m_bandHasFocus)
            m_bandHasFocus = false;
        return;
    }
}

void TBrowserWindow::bandFocusChanged(com::IUnknown*, bool focus) {
    m_bandHasFocus = focus;
}

void TBrowserWindow::bandInfoChanged(com::IUnknown* site) {
    ++m_bandInfoRequests;
    // The site pointer has to be compared through IOleWindow, the same base BandSite::Exec used to
    // send it; another base would give another address and no match.
    for (ShownBand& b : m_bands)
        if (static_cast<com::IUnknown*>(static_cast<IOleWindow*>(b.site.get())) == site)
            applyBandInfo(b);
}

// Collects the items in a native menu, which is what IContextMenu can fill, and copies them into a
// QMenu. Returns null if the band is not shown; otherwise the caller should delete the menu.
QMenu* TBrowserWindow::buildBandContextMenu(const GUID& clsid) {
    ShownBand* b = findBand(clsid);
    if (!b)
        return nullptr;
    const HMENU menu = CreatePopupMenu();
    // The host's items go in first and the band then inserts its own from position 0, so they end
    // up above. A band adding "Options" gives Options, a separator and Close Toolbar.
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, kCloseToolbarCommand, "&Close Toolbar");
    if (auto cm = b->band.query<IContextMenu>())
        cm->QueryContextMenu(menu, 0, kFirstBandCommand, kLastBandCommand, CMF_NORMAL);
    auto* qmenu = new QMenu(this);
    qmenu->setObjectName(QStringLiteral("BandMenu"));
    for (const MenuItem& item : GetMenuItems(menu)) {
        if (item.separator) {
            // A separator right at the top (the band added nothing) is left out.
            if (!qmenu->actions().isEmpty())
                qmenu->addSeparator();
            continue;
        }
        QAction* a = qmenu->addAction(QString::fromStdString(item.text));
        const unsigned id = item.id;
        // Captures the class and the id, not a pointer to the entry, and looks the band up again
        // when triggered, as it may be gone by then.
        connect(a, &QAction::triggered, this, [this, clsid, id] {
            Guarded(this, [&] {
                if (id == kCloseToolbarCommand) {
                    hideBand(clsid);
                    return;
                }
                ShownBand* shown = findBand(clsid);
                if (!shown)
                    return;
                if (auto cm = shown->band.query<IContextMenu>()) {
                    CMINVOKECOMMANDINFO info;
                    info.hwnd = m_frame;
                    // The band expects an offset from the first id it was given, not the id
                    // itself: id 3 becomes verb 2.
                    info.verb = id - kFirstBandCommand;
                    com::Check(cm->InvokeCommand(&info), "InvokeCommand");
                }
            });
        });
    }
    // The native menu is no longer needed, as the actions hold their own copies of text and id.
    DestroyMenu(menu);
    return qmenu;
}

void TBrowserWindow::contextMenuEvent(QContextMenuEvent* event) {
    for (const ShownBand& b : m_bands) {
        // The event position is in window coordinates and has to be mapped into the band's own
        // before the test.
        if (!b.widget->rect().contains(b.widget->mapFrom(this, event->pos())))
            continue;
        std::unique_ptr<QMenu> menu(buildBandContextMenu(b.clsid));
        if (menu)
            menu->exec(event->globalPos());
        // Must leave the loop here: the chosen command may have hidden the band and so changed
        // m_bands.
        return;
    }
    QMainWindow::contextMenuEvent(event);
}

void TBrowserWindow::watchBandKeys(QWidget* widget) {
    widget->installEventFilter(this);
    // An event filter does not extend to child widgets, so it is installed on the children too,
    // those that exist at this moment.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Handles key presses from the address box and from inside the bands. Returning true swallows the
// key; returning false lets the widget have it as usual.
bool TBrowserWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Tab from the address box moves into the first band.
    if (watched == AddressBox->lineEdit()) {
        if (key->key() == Qt::Key_Tab && !m_bands.empty()) {
            if (auto input = m_bands.front().band.query<IInputObject>()) {
                MSG msg{m_addressWindow, WM_KEYDOWN, VK_TAB, 0, 0, {}};
                input->UIActivateIO(1, &msg);
                // Swallowed, or Qt would also move the focus by its own tab order.
                return true;
            }
        }
        return false;
    }
    // Keys inside a band go through the band first; what it leaves to the
    // host (Tab) moves the focus back to the address box.
    for (ShownBand& b : m_bands) {
        auto* w = qobject_cast<QWidget*>(watched);
        // The key counts for a band if it went to the band's widget or to anything inside it.
        if (!w || (w != b.widget && !b.widget->isAncestorOf(w)))
            continue;
        auto input = b.band.query<IInputObject>();
        if (!input)
            return false;
        MSG msg{b.window, WM_KEYDOWN, VirtualKey(*key), 0, 0, {}};
        // S_FALSE means the band did not take the key: it is deactivated first and the address box
        // then gets the focus. On other results the key goes on to the widget it was meant for.
        if (input->TranslateAcceleratorIO(&msg) == S_FALSE) {
            input->UIActivateIO(0, nullptr);
            m_bandHasFocus = false;
            AddressBox->setFocus(Qt::TabFocusReason);
            return true;
        }
        return false;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace lexaro::browserhost
