/*
 * Builds the translator's main window and answers its commands. The constructor makes the widgets,
 * then connects the handlers, then runs FormCreate, which relies on both. A translation takes the
 * text pane's lines and the two language boxes into a publish job, and the publisher works with
 * the browser pane, whose completed pages set the status text. Placement takes two steps: a corner
 * position at creation, then a correction once the window's frame is known. Closing the window
 * emits a signal that main() uses to end the program.
 */
#include "tray/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleOptionMenuItem>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>

#include "core/catalogue.h"
#include "core/help.h"
#include "core/publish.h"
#include "core/qtstring.h"
#include "core/settings.h"
#include "documents/textimport.h"
#include "platform/clients/officeconvert.h"
#include "platform/clients/shell.h"
#include "tray/apptranslate.h"
#include "tray/autostart.h"
#include "tray/frameextents.h"
#include "tray/lazybrowser.h"
#include "tray/pictures.h"
#include "tray/trayshell.h"
#include "widgets/languagepair.h"
#include "widgets/languagepicker.h"
#include "widgets/textpane.h"
#include "widgets/windowpublisher.h"

namespace lexaro::tray {

namespace {

using lexaro::tray::Icon;

constexpr QSize kStartSize(500, 190);
constexpr int kBrowserWidth = 243;
constexpr int kTextWidth = 246;
constexpr int kSplitterWidth = 3;
constexpr int kStatusHeight = 19;

QString title() {
    return lexaro::ToQString(lexaro::tray::kTitle);
}

QString designCaption(const char* control) {
    return lexaro::ToQString(lexaro::tray::Caption(control, 0));
}

// The tray menu measures its items through the window's handler.
class MenuItemStyle : public QProxyStyle {
public:
    // Belongs to one menu and calls back into the form, so it must not outlive either;
    // createTrayMenu sees to that by making it the menu's child.
    explicit MenuItemStyle(TMainForm* form) : m_form(form) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        // Other parts of the menu, such as its scroll arrows and margins, keep the base style's
        // size.
        if (type != CT_MenuItem)
            return s;
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item)
            return s;
        // The handler gets only a text, so a separator is passed as "-" to tell it from an
        // ordinary item.
        const QString caption = item->menuItemType == QStyleOptionMenuItem::Separator
                                    ? QStringLiteral("-")
                                    : item->text;
        // Both start at the base style's values, so whatever the handler leaves alone keeps its
        // usual size.
        int width = s.width();
        int height = s.height();
        lexaro::Guarded(m_form, [&] { m_form->Exit1MeasureItem(caption, width, height); });
        return {width, height};
    }

private:
    TMainForm* m_form;
};

QToolButton* makeToolButton(QWidget* parent, const char* name, const char* hint, Icon picture) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QLatin1String(hint));
    b->setAccessibleName(QLatin1String(hint));
    b->setIcon(lexaro::tray::Picture(picture, 16));
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    return b;
}

// `name` is both the caption's key and the object name. applyFrench looks captions up again by
// object name, so the two must stay the same. A null `picture` makes an item without an icon.
QAction* makeItem(QMenu* menu, const char* name, const Icon* picture) {
    QAction* a = picture ? menu->addAction(lexaro::tray::Picture(*picture, 16), designCaption(name))
                         : menu->addAction(designCaption(name));
    a->setObjectName(QLatin1String(name));
    return a;
}

}  // namespace

TMainForm::TMainForm(const std::vector<std::string>& arguments,
                     const lexaro::BrowserFactory& browserFactory, QWidget* parent)
    : QMainWindow(parent), m_arguments(arguments) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(title());
    setAccessibleName(title());
    setWindowIcon(lexaro::tray::ProgramIcon());
    // A utility window: no task-bar entry; on top of other windows at start.
    setWindowFlags(Qt::Window | Qt::Tool | Qt::WindowStaysOnTopHint);
    setFont(lexaro::TahomaFont(11));
    resize(kStartSize);
    setMinimumWidth(kStartSize.width());

    // The menu needs only the window itself. The tool bar below needs Panel1, its parent, so that
    // call can't move above the panel's creation.
    createTrayMenu();

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAccessibleName(QStringLiteral("Translator"));
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    createToolBar();
    column->addWidget(CoolBar1);

    Splitter1 = new QSplitter(Qt::Horizontal, Panel1);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setAccessibleName(QStringLiteral("Splitter"));
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setChildrenCollapsible(false);

    memoText = new QTextEdit(Splitter1);
    memoText->setObjectName(QStringLiteral("memoText"));
    memoText->setAccessibleName(QStringLiteral("Text to translate"));
    memoText->setAcceptRichText(true);
    memoText->setLineWrapMode(QTextEdit::WidgetWidth);
    memoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoText->setFont(lexaro::TahomaFont(11));
    memoText->document()->setDefaultFont(lexaro::TahomaFont(11));
    memoText->setPlainText(designCaption("memoText"));

    // Creating the pane starts no browser engine, so a window that stays hidden does not pay for
    // one.
    IE = new lexaro::tray::LazyBrowserPane(browserFactory, Splitter1);
    IE->setObjectName(QStringLiteral("IE"));
    IE->setAccessibleName(QStringLiteral("Translation"));
    // Adding the panes explicitly fixes their order, text at index 0 and browser at 1, on which
    // the stretch factors and sizes below depend.
    Splitter1->addWidget(memoText);
    Splitter1->addWidget(IE);
    // Only the text pane stretches: when the window is widened by 100 pixels the text pane takes
    // them and the browser keeps its width.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({kTextWidth, kBrowserWidth});
    column->addWidget(Splitter1, 1);
    setCentralWidget(Panel1);

    Status = new QStatusBar(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setAccessibleName(QStringLiteral("Status bar"));
    Status->setFixedHeight(kStatusHeight);
    Status->setSizeGripEnabled(false);
    StatusText = new QLabel(Status);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setAccessibleName(QStringLiteral("Status text"));
    Status->addWidget(StatusText, 1);
    setStatusBar(Status);
    setStatus(designCaption("Status"));

    // The folders must be set before FormCreate, which reads the start-up mark from them. The
    // handlers are connected before it too, so the blank page it asks for is reported like any
    // other page.
    m_autostartFolders = lexaro::autostart::DefaultFolders();
    connectHandlers();
    lexaro::Guarded(this, [this] { FormCreate(); });
}

// Child widgets are deleted by the base destructor, after this class's own members are gone, so a
// browser event arriving then would run a handler on a half-destroyed window.
TMainForm::~TMainForm() {
    // The browser pane goes with the children; it must not call back here.
    IE->events() = {};
    Tray->hide();
}

void TMainForm::createTrayMenu() {
    popupTray = new QMenu(this);
    popupTray->setObjectName(QStringLiteral("popupTray"));
    popupTray->setAccessibleName(title());
    auto* style = new MenuItemStyle(this);
    // setStyle does not take ownership, so the style is made a child of the menu and goes with it.
    style->setParent(popupTray);
    popupTray->setStyle(style);

    const Icon exitPicture = Icon::Exit;
    const Icon showPicture = Icon::ShowHide;
    const Icon hubPicture = Icon::Dovrel;
    Exit1 = makeItem(popupTray, "Exit1", &exitPicture);
    ShowHide1 = makeItem(popupTray, "ShowHide1", &showPicture);
    N1 = popupTray->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    AutoRun = makeItem(popupTray, "AutoRun", nullptr);
    AutoRun->setCheckable(true);
    AutoRun->setChecked(true);  // the form's mark; FormCreate reads the real one
    AlwaysOnTop = makeItem(popupTray, "AlwaysOnTop", nullptr);
    AlwaysOnTop->setCheckable(true);
    AlwaysOnTop->setChecked(true);
    Dovrel = makeItem(popupTray, "Dovrel", &hubPicture);

    Tray = new QSystemTrayIcon(lexaro::tray::ProgramIcon(), this);
    Tray->setObjectName(QStringLiteral("Tray"));
    Tray->setToolTip(title());
    // The icon does not own its menu either; popupTray stays a child of the window.
    Tray->setContextMenu(popupTray);
    Tray->show();
}

void TMainForm::createToolBar() {
    CoolBar1 = new QWidget(Panel1);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setAccessibleName(QStringLiteral("Tool bar area"));
    CoolBar1->setMinimumHeight(24);
    auto* band = new QHBoxLayout(CoolBar1);
    band->setContentsMargins(0, 0, 0, 0);

    ToolBar1 = new QToolBar(CoolBar1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setAccessibleName(QStringLiteral("Tool bar"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    setContextMenuPolicy(Qt::NoContextMenu);

    NewButton = makeToolButton(ToolBar1, "NewButton", "New", Icon::New);
    OpenButton = makeToolButton(ToolBar1, "OpenButton", "Open", Icon::Open);
    PasteButton = makeToolButton(ToolBar1, "PasteButton", "Paste", Icon::Paste);
    ToolBar1->addWidget(NewButton);
    ToolBar1->addWidget(OpenButton);
    ToolBar1->addWidget(PasteButton);

    // The boxes sit at fixed places in their panel, as designed.
    panelLanguage = new QWidget(ToolBar1);
    panelLanguage->setObjectName(QStringLiteral("panelLanguage"));
    panelLanguage->setAccessibleName(QStringLiteral("Languages"));
    // No layout places the boxes, so their numbers must agree: the source box covers x 10 to 158,
    // the arrow 161 to 177 and the target box 178 to 326, which leaves 6 of the 332 pixels at the
    // right. Widening one box means moving those after it and the panel's width.
    panelLanguage->setFixedSize(332, 22);
    // The selection for language 0 is only a start; applyFrench sets another one when the
    // interface is French.
    const auto start = lexaro::tray::StartSelection(0);
    const auto pair = lexaro::MakeLanguagePair(
        panelLanguage, {.variant = lexaro::PickerVariant::Tray,
                        .source = {"SourceBox", {10, 1, 148, 20}, "Source language"},
                        .arrow = {"labelTo", {161, 1, 16, 20}},
                        .target = {"DestinationBox", {178, 1, 148, 20}, "Target language"},
                        .sourceItem = start.source,
                        .targetItem = start.target});
    SourceBox = pair.source;
    labelTo = pair.arrow;
    DestinationBox = pair.target;
    ToolBar1->addWidget(panelLanguage);

    TranslateButton = makeToolButton(ToolBar1, "TranslateButton", "Translate", Icon::Translate);
    SaveButton = makeToolButton(ToolBar1, "SaveButton", "Save", Icon::Save);
    ToolBar1->addWidget(TranslateButton);
    ToolBar1->addWidget(SaveButton);
    auto* gap = new QWidget(ToolBar1);
    gap->setObjectName(QStringLiteral("ToolButton5Gap"));
    gap->setAccessibleName(QStringLiteral("Separator"));
    gap->setFixedWidth(8);
    // ToolButton5 is the action that addWidget returns, not the gap widget. In a tool bar, an
    // added widget is shown or hidden through its action.
    ToolButton5 = ToolBar1->addWidget(gap);
    ToolButton5->setObjectName(QStringLiteral("ToolButton5"));
    ExitButton = makeToolButton(ToolBar1, "ExitButton", "Exit", Icon::ExitButton);
    ToolBar1->addWidget(ExitButton);
    band->addWidget(ToolBar1);
}

void TMainForm::connectHandlers() {
    // Placement: the frame a window manager adds is known only after mapping.
    connect(new lexaro::tray::FrameExtentsWatch(this), &lexaro::tray::FrameExtentsWatch::frameKnown,
            this, [this] { lexaro::Guarded(this, [this] { placeOnceFramed(); }); });

    using lexaro::ConnectGuarded;
    // Notification area.
    connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Only a plain click toggles the window. A right click arrives as Context and is left to
        // the menu set on the icon.
        if (r == QSystemTrayIcon::Trigger)
            lexaro::Guarded(this, [this] { TrayClick(); });
    });
    ConnectGuarded(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    ConnectGuarded(ShowHide1, &QAction::triggered, this, &TMainForm::TrayClick);
    // `triggered` comes from a person's choice, not from setChecked, so FormCreate can set the
    // mark without this handler rewriting the start-up entry.
    ConnectGuarded(AutoRun, &QAction::triggered, this, &TMainForm::AutoRunClick);
    ConnectGuarded(AlwaysOnTop, &QAction::triggered, this, &TMainForm::AlwaysOnTopClick);
    ConnectGuarded(Dovrel, &QAction::triggered, this, &TMainForm::DovrelClick);

    // Tool bar.
    ConnectGuarded(NewButton, &QToolButton::clicked, this, &TMainForm::NewButtonClick);
    ConnectGuarded(OpenButton, &QToolButton::clicked, this, &TMainForm::OpenButtonClick);
    ConnectGuarded(PasteButton, &QToolButton::clicked, this, &TMainForm::PasteButtonClick);
    ConnectGuarded(TranslateButton, &QToolButton::clicked, this, &TMainForm::TranslateButtonClick);
    ConnectGuarded(SaveButton, &QToolButton::clicked, this, &TMainForm::SaveButtonClick);
    ConnectGuarded(ExitButton, &QToolButton::clicked, this, &TMainForm::ExitButtonClick);

    // Result browser.
    IE->events().DocumentComplete = [this](const std::string& url) {
        // The status is updated before the signal goes out, so whoever listens to documentComplete
        // finds the ready text already in place.
        lexaro::Guarded(this, [this] { IEDocumentComplete(); });
        emit documentComplete(QString::fromStdString(url));
    };
}

void TMainForm::FormCreate() {
    m_startHidden = lexaro::tray::StartsHidden(m_arguments);
    AutoRun->setChecked(lexaro::autostart::GetStartup(m_autostartFolders, lexaro::tray::kTitle));
    placeInWorkArea();
    // The pane only stores this address for now; the blank page loads when the engine starts.
    IE->Navigate("about:blank");
    // Last, because it overwrites the captions and selections that the constructor has set.
    if (lexaro::GetLanguage() == lexaro::kFrench)
        applyFrench();
}

void TMainForm::applyFrench() {
    constexpr int fr = lexaro::kFrench;
    setStatus(lexaro::ToQString(lexaro::tray::Caption("Status", fr)));
    for (QAction* item : {Exit1, AutoRun, ShowHide1, Dovrel, AlwaysOnTop})
        item->setText(
            lexaro::ToQString(lexaro::tray::Caption(item->objectName().toStdString(), fr)));
    memoText->setPlainText(lexaro::ToQString(lexaro::tray::Caption("memoText", fr)));
    // Only the names change. TranslateButtonClick turns a box's row number into a language code
    // without regard to the interface language, so this list must keep the same row order as the
    // one it replaces.
    const QString names = lexaro::ToQString(lexaro::FrenchLanguageNames);
    SourceBox->setItemsText(names);
    DestinationBox->setItemsText(names);
    const auto start = lexaro::tray::StartSelection(fr);
    SourceBox->setCurrentIndex(start.source);
    DestinationBox->setCurrentIndex(start.target);
}

// Runs before the window is mapped, so frameGeometry() has no frame in it yet and the corner is
// worked out from the bare window size. The flag leaves the correction to placeOnceFramed. Without
// a screen neither the position nor the flag is touched.
void TMainForm::placeInWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(lexaro::tray::BottomRightPlacement(screen->availableGeometry(), frameGeometry().size()));
    m_stillAtStart = true;
}

// Called on every show and each time the frame is published. It gives up quietly while the window
// has no screen, is hidden or has no frame margins, and since those exits leave m_stillAtStart
// set, the first placement stays due until a call gets past them.
void TMainForm::placeOnceFramed() {
    const QWindow* window = windowHandle();
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen || !isVisible())
        return;
    const QMargins frame = window->frameMargins();
    if (frame.isNull())
        return;
    // The outer rectangle, not the client area, goes into the corner and
    // stays in the work area; move() places the outer rectangle.
    const QRect outer = geometry().marginsAdded(frame);
    const QPoint at =
        lexaro::tray::PlacementOnceFramed(outer, screen->availableGeometry(), m_stillAtStart);
    // From here on the window counts as placed, and later calls pass false for a window a person
    // may have moved.
    m_stillAtStart = false;
    // An unchanged position causes no move, so a repeated frame event does not disturb the window.
    if (at != outer.topLeft())
        move(at);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A frame already known (a window shown again) counts at once; a new one
    // comes later, from the window manager.
    placeOnceFramed();
}

QString TMainForm::statusText() const {
    return StatusText->text();
}

void TMainForm::setStatus(const QString& text) {
    StatusText->setText(text);
    // Repeated as the description so that assistive tools can read the current status, while the
    // label's accessible name stays fixed.
    StatusText->setAccessibleDescription(text);
}

void TMainForm::TrayClick() {
    if (isVisible()) {
        hide();
        return;
    }
    // show() keeps the window state, so without this a window hidden while minimised would come
    // back minimised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    // show() alone may leave the window behind others or without the keyboard focus.
    raise();
    activateWindow();
}

void TMainForm::Exit1Click() {
    close();
}

void TMainForm::ExitButtonClick() {
    close();
}

void TMainForm::AutoRunClick() {
    // The item has already toggled its mark.
    // The entry starts the `pellisk` command beside this program, as people do.
    const QString command = QCoreApplication::applicationDirPath() + QStringLiteral("/pellisk");
    lexaro::autostart::SetStartup(AutoRun->isChecked(), m_autostartFolders, lexaro::tray::kTitle,
                                  command.toStdString());
}

void TMainForm::AlwaysOnTopClick() {
    // Both values are read before the flag changes, because setWindowFlag hides the window and
    // isVisible() would then be false. A window that was hidden stays hidden.
    const bool visible = isVisible();
    const QPoint at = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, AlwaysOnTop->isChecked());
    // Changing the flags takes the window down; put it back where it was.
    move(at);
    if (visible)
        show();
}

// The search gets this program's folder and PATH. When it finds nothing, the bare program name is
// launched instead, which leaves the lookup to the launch itself.
void TMainForm::DovrelClick() {
    // getenv gives null when PATH is unset; a null pointer can't be made into a string, so an
    // empty one is passed.
    const char* path = std::getenv("PATH");
    const std::filesystem::path hub = lexaro::tray::FindHubProgram(
        QCoreApplication::applicationDirPath().toStdString(), path ? path : "");
    // A failed launch is silent.
    lexaro::ShellExecuteResult(static_cast<lexaro::WindowHandle>(winId()),
                               hub.empty() ? std::string(lexaro::kHubProgram) : hub.string(), "",
                               "");
}

// Called by MenuItemStyle for each menu item it measures. The width parameter is unnamed because
// it is left as it came; only the height is replaced.
void TMainForm::Exit1MeasureItem(const QString& caption, int&, int& height) {
    height = lexaro::tray::MenuItemHeight(caption.toStdString());
}

// Clears the text pane only; the browser keeps the last page, which can still be saved.
void TMainForm::NewButtonClick() {
    memoText->clear();
}

void TMainForm::PasteButtonClick() {
    memoText->paste();
}

void TMainForm::OpenButtonClick() {
    QString path;
    // A callback, when set, takes the place of the dialog. Either way an empty path means that
    // nothing was chosen, and the text pane stays as it is.
    if (m_askFileToOpen) {
        path = m_askFileToOpen(this);
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"),
                               QStringLiteral("Word Documents (*.doc)"),
                               QStringLiteral("All Files (*)")});
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setOption(QFileDialog::ReadOnly, false);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.isEmpty())
        return;
    // Only a missing converter is handled here. Other exceptions leave this method and reach the
    // guarded connection that called it. The pane is filled after loading has succeeded, so a
    // failed load leaves its text alone.
    try {
        // Word documents go through the same import as the desktop window's.
        const lexaro::LoadedText loaded =
            lexaro::LoadTextFile(path.toStdString(), lexaro::WorkingFolder());
        lexaro::LoadIntoPane(*memoText, loaded);
    } catch (const lexaro::office::NoConverterError& e) {
        MessageDlg(QString::fromUtf8(e.what()), lexaro::MessageKind::Error);
    }
}

// The job is put together anew on each click from the current text, both boxes and a fresh call to
// Settings::load(); nothing is kept from the previous translation.
void TMainForm::TranslateButtonClick() {
    publisher().FTPTranslate(
        lexaro::MakePublishJob(lexaro::kTrayProfile, lexaro::PaneLines(*memoText),
                               std::string(lexaro::LanguageCode(SourceBox->currentIndex())),
                               std::string(lexaro::LanguageCode(DestinationBox->currentIndex())),
                               lexaro::Settings::load()));
}

// Made on first use and then kept. It is given the lazy pane, not the engine inside it, so making
// the publisher does not start the engine. Its callback uses this window, so the publisher must
// not be used after the window is gone.
lexaro::Publisher& TMainForm::publisher() {
    if (!m_publisher) {
        m_publisher = lexaro::MakeWindowPublisher(this, *IE, [this](const std::string& text) {
            setStatus(QString::fromStdString(text));
        });
    }
    return *m_publisher;
}

void TMainForm::SaveButtonClick() {
    QString path;
    if (m_askFileToSave) {
        path = m_askFileToSave(this);
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(
            {QStringLiteral("HTML Files (*.html)"), QStringLiteral("All Files (*)")});
        // Added to a name typed without a suffix: "page" becomes "page.html".
        dialog.setDefaultSuffix(QStringLiteral("html"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.isEmpty())
        return;
    SaveBrowserDocument(*IE, path);
}

void TMainForm::SaveBrowserDocument(lexaro::Browser& browser, const QString& fileName) {
    // The lazy pane counts a stored address as a document, so this check passes even before the
    // engine runs; SaveDocument then starts the engine and waits for the page, which can take a
    // while.
    if (!browser.HasDocument()) {
        MessageDlg(QStringLiteral("Nothing to save!"), lexaro::MessageKind::Error);
        return;
    }
    // Any standard exception ends in the same short message; its own text is not shown.
    try {
        browser.SaveDocument(fileName.toStdString());
    } catch (const std::exception&) {
        MessageDlg(QStringLiteral("Operation failed!"), lexaro::MessageKind::Error);
    }
}

QMessageBox::StandardButton TMainForm::MessageDlg(const QString& text, lexaro::MessageKind type) {
    // Parented to this window: centred on it and above it, even while the
    // window stays on top.
    lexaro::ShowMessage(this, text, type);
    // Always Ok, whatever closed the message, so callers can't use the result to ask a question.
    return QMessageBox::Ok;
}

// Runs for each completed page, the first blank one included, so the ready text replaces the start
// caption as soon as the engine has loaded that page.
void TMainForm::IEDocumentComplete() {
    setStatus(lexaro::ToQString(lexaro::tray::ReadyText(lexaro::GetLanguage())));
}

// Until main() has handed over the dialog the pointer is null and a hot key does nothing.
void TMainForm::WMHotKey() {
    // The main window keeps its own visibility.
    if (m_appTranslate)
        m_appTranslate->HotKeyShow();
}

// The base class may refuse the close, so the icon goes and `closed` is emitted only for an
// accepted event. main() has turned off quitting on the last closed window and connects `closed`
// to quit, so without this signal the program would run on with no window or icon.
void TMainForm::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        Tray->hide();
        emit closed();
    }
}

}  // namespace lexaro::tray
