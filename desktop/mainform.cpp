/*
 * Builds the translator's main window in code and turns clicks, keys and browser events into calls
 * on the browser, the publisher and the other windows. The constructor creates the controls first,
 * connects them, restores the saved placement, runs FormCreate and only then makes the child
 * windows; each step relies on the ones before it. Object names tie the controls to the caption
 * table, so the French interface is the English one with its texts replaced afterwards. A visit
 * goes from the address box to the browser, whose navigation event writes the address back into
 * the same box. Page translation works on that address, while text translation sends the lines of
 * the text column through a publisher made on first use. Closing the window writes the placement
 * that the next start reads.
 */
#include "desktop/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/catalogue.h"
#include "core/help.h"
#include "core/publish.h"
#include "core/qtstring.h"
#include "core/servicereach.h"
#include "core/settings.h"
#include "core/translaterequest.h"
#include "desktop/addresslist.h"
#include "desktop/currencyconverter.h"
#include "desktop/formplacement.h"
#include "desktop/mainformcaptions.h"
#include "desktop/pictures.h"
#include "documents/textimport.h"
#include "platform/clients/officeconvert.h"
#include "widgets/aboutform.h"
#include "widgets/errorreport.h"
#include "widgets/formactivation.h"
#include "widgets/languagepair.h"
#include "widgets/languagepicker.h"
#include "widgets/textpane.h"
#include "widgets/windowpublisher.h"

namespace lexaro::quorvia {

namespace {

// Serves as window title, accessible name and application title, so a change here reaches all
// three.
const QString kCaption = QStringLiteral("Lexaro Vazu");
// The size handed to DefaultFormPlacement; it counts only when no stored placement exists or the
// stored one lies on no present screen.
constexpr QSize kNormalSize(680, 500);
constexpr int kTextColumnWidth = 240;
// Buttons keep this size whatever their caption; fitToolCaption takes its available width from
// here.
constexpr QSize kToolButtonSize(64, 44);
constexpr QSize kToolPictureSize(24, 24);
constexpr int kMenuPictureSize = 16;

// The caption as the designed (English) form carries it.
QString designCaption(const char* control) {
    // Column 0 of the caption table. Controls are always built with it, and applyCaptions replaces
    // the texts later when the interface is French.
    return lexaro::ToQString(lexaro::MainFormCaption(control, 0));
}

// Tool bar captions stay whole within the button's fixed width: a caption
// wider than the designed font allows (a long French word, a wider
// substitute face) is set a pixel or two smaller instead of being cut.
void fitToolCaption(QToolButton* b) {
    // Starts from the parent's font, not the button's own: the button may already carry a reduced
    // font from an earlier call, and a second fit would then never grow back for a shorter
    // caption.
    QFont f = b->parentWidget() ? b->parentWidget()->font() : b->font();
    // Leaves 4 pixels on either side: 64 - 8 = 56 pixels for the text.
    const int room = kToolButtonSize.width() - 8;
    // Stops at 9 pixels even if the caption is still too wide, so an 11 pixel font is reduced by
    // two steps at most. A font set in points reports a pixel size of -1 and passes through
    // unchanged.
    while (f.pixelSize() > 9 && QFontMetrics(f).horizontalAdvance(b->text()) > room)
        f.setPixelSize(f.pixelSize() - 1);
    b->setFont(f);
}

// The name does double duty: it is the key into the caption table and the object name by which
// applyCaptions finds the button again. The two must stay equal, or the button keeps its English
// text.
QToolButton* makeToolButton(QWidget* parent, const char* name, Picture picture) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(designCaption(name));
    b->setAccessibleName(b->text());
    b->setIcon(MakePicture(picture, kToolPictureSize.width()));
    b->setIconSize(kToolPictureSize);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFixedSize(kToolButtonSize);
    b->setAutoRaise(true);
    // Must follow setText, because the fit measures the caption the button holds at that moment.
    fitToolCaption(b);
    return b;
}

QPushButton* makeFlatButton(QWidget* parent, const char* name) {
    auto* b = new QPushButton(designCaption(name), parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(b->text());
    b->setFlat(true);
    b->setAutoDefault(false);
    return b;
}

QLabel* makeLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(designCaption(name), parent);
    l->setObjectName(QLatin1String(name));
    l->setAccessibleName(l->text());
    return l;
}

// The menu creates the action and owns it. As with the buttons, the name is both caption key and
// object name.
QAction* makeItem(QMenu* menu, const char* name, Picture picture) {
    QAction* a = menu->addAction(MakePicture(picture, kMenuPictureSize), designCaption(name));
    a->setObjectName(QLatin1String(name));
    return a;
}

// Turns a visible caption into a name for screen readers: "Name:" gives "Name", and "Nom :" gives
// "Nom" because the space left behind is trimmed. A colon followed by a space is not at the end
// and stays.
QString withoutColon(QString s) {
    while (s.endsWith(QLatin1Char(':'))) s.chop(1);
    return s.trimmed();
}

}  // namespace

// Defined here and only declared in the header, so it can be used from this source file alone.
// Handlers wired with ConnectGuarded do not need it; it is for the browser events, the key filter
// and the calls made by the constructor.
template <class Fn>
void TMainForm::guarded(Fn&& fn) {
    lexaro::Guarded(this, std::forward<Fn>(fn));
}

TMainForm::TMainForm(const lexaro::BrowserFactory& browserFactory, const OtherWindows& others,
                     QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    // Set before any control is made: the menus copy this font and fitToolCaption measures with
    // the font the tool bar takes over from the window.
    setFont(lexaro::TahomaFont(11));

    createMenus();
    createToolBar();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainPanel"));
    central->setAccessibleName(QStringLiteral("Main panel"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(createAddressBar());

    auto* area = new QHBoxLayout;
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(2);
    area->addWidget(createTextPanel());
    // An empty factory selects the built-in web pane. Either way both the widget and the browser
    // must be non-null, since they are used below and in connectHandlers without a check.
    const lexaro::BrowserPane pane =
        browserFactory ? browserFactory(central) : lexaro::CreateWebBrowserPane(central);
    IE = pane.widget;
    m_browser = pane.browser;
    IE->setObjectName(QStringLiteral("IE"));
    IE->setAccessibleName(QStringLiteral("Page"));
    // Makes the central panel the owner even if the factory gave the widget another parent, so the
    // pane is deleted together with the window.
    IE->setParent(central);
    // The only stretch in this row, so the pane takes the width that the fixed text column leaves.
    area->addWidget(IE, 1);
    column->addLayout(area, 1);
    setCentralWidget(central);

    Status = new QStatusBar(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setAccessibleName(QStringLiteral("Status bar"));
    StatusPanel = new QLabel(Status);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setAccessibleName(QStringLiteral("Status text"));
    Status->addWidget(StatusPanel, 1);
    setStatusBar(Status);

    // Needs the browser and all controls in place, and must come before FormCreate so that the
    // events of the first navigation already reach this window.
    connectHandlers();
    new lexaro::FormActivation(this, [this] { guarded([this] { FormActivate(); }); });
    // Done while the window is still hidden; main shows it only after the constructor has
    // returned, so it appears at its final place.
    restorePlacement();
    guarded([this] { FormCreate(); });
    // Without a factory the pointer stays null, and the matching click handler then does nothing.
    if (others.converter)
        CurrencyConverter = others.converter(this);
    if (others.about)
        AboutForm = others.about(this);
}

// main calls this before it builds the main window, so a message box raised during construction
// already carries the title.
void ApplyApplicationTitle() {
    lexaro::SetApplicationTitle(kCaption);
}

TMainForm::~TMainForm() {
    // The pane may outlive this object's members for a moment while QObject
    // tears the children down; it must not call back into them.
    if (m_browser)
        m_browser->events() = {};
}

void TMainForm::createMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    bar->setAccessibleName(QStringLiteral("Menu"));

    auto makeMenu = [&](const char* name) {
        QMenu* m = bar->addMenu(designCaption(name));
        m->setObjectName(QLatin1String(name));
        m->setAccessibleName(m->title());
        // A menu is a popup window of its own, and Qt does not pass a parent's font down to
        // windows, so it has to be set explicitly.
        m->setFont(font());
        return m;
    };
    File1 = makeMenu("File1");
    SaveMenu = makeItem(File1, "SaveMenu", Picture::Save);
    PrintMenu = makeItem(File1, "PrintMenu", Picture::Print);
    File1->addSeparator()->setObjectName(QStringLiteral("N1"));
    Exit1 = makeItem(File1, "Exit1", Picture::Exit);

    Tools1 = makeMenu("Tools1");
    ConvertMenu = makeItem(Tools1, "ConvertMenu", Picture::Convert);
    CenterMenu = makeItem(Tools1, "CenterMenu", Picture::Launch);

    Help1 = makeMenu("Help1");
    Index1 = makeItem(Help1, "Index1", Picture::Index);
    About1 = makeItem(Help1, "About1", Picture::About);
}

void TMainForm::createToolBar() {
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setAccessibleName(QStringLiteral("Tool bar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->toggleViewAction()->setEnabled(false);
    // QMainWindow would otherwise answer a right click with its own menu for hiding and showing
    // tool bars.
    setContextMenuPolicy(Qt::NoContextMenu);

    BackButton = makeToolButton(ToolBar, "BackButton", Picture::Back);
    ForwardButton = makeToolButton(ToolBar, "ForwardButton", Picture::Forward);
    SaveButton = makeToolButton(ToolBar, "SaveButton", Picture::Save);
    ToolBar->addWidget(BackButton);
    ToolBar->addWidget(ForwardButton);
    ToolBar->addWidget(SaveButton);

    LanguagePanel = new QWidget(ToolBar);
    LanguagePanel->setObjectName(QStringLiteral("LanguagePanel"));
    LanguagePanel->setAccessibleName(QStringLiteral("Languages"));
    auto* grid = new QGridLayout(LanguagePanel);
    grid->setContentsMargins(8, 0, 8, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    SourceLabel = makeLabel(LanguagePanel, "SourceLabel");
    TargetLabel = makeLabel(LanguagePanel, "TargetLabel");
    // The designed selection: English to French. The grid places the boxes;
    // they take their names from the caption labels above them.
    const auto pair =
        lexaro::MakeLanguagePair(LanguagePanel, {.variant = lexaro::PickerVariant::Desktop,
                                                 .source = {"SourceBox"},
                                                 .arrow = {"labelTo"},
                                                 .target = {"DestinationBox"},
                                                 .sourceItem = 0,
                                                 .targetItem = 2,
                                                 .arrowLast = true});
    SourceBox = pair.source;
    labelTo = pair.arrow;
    DestinationBox = pair.target;
    // Captions stand in row 0 and boxes in row 1. The arrow sits in column 1 of the lower row
    // only, which puts it between the two boxes.
    grid->addWidget(SourceLabel, 0, 0);
    grid->addWidget(TargetLabel, 0, 2);
    grid->addWidget(SourceBox, 1, 0);
    grid->addWidget(labelTo, 1, 1);
    grid->addWidget(DestinationBox, 1, 2);
    ToolBar->addWidget(LanguagePanel);

    ToolBar->addSeparator()->setObjectName(QStringLiteral("ToolSeparator"));
    CurrencyButton = makeToolButton(ToolBar, "CurrencyButton", Picture::Convert);
    ToolBar->addWidget(CurrencyButton);
    addToolBar(Qt::TopToolBarArea, ToolBar);
}

QWidget* TMainForm::createAddressBar() {
    AddressBar = new QWidget(this);
    AddressBar->setObjectName(QStringLiteral("AddressBar"));
    AddressBar->setAccessibleName(QStringLiteral("Address bar"));
    auto* row = new QHBoxLayout(AddressBar);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(4);
    AddressLabel = makeLabel(AddressBar, "AddressLabel");
    AddressEdit = new QComboBox(AddressBar);
    AddressEdit->setObjectName(QStringLiteral("AddressEdit"));
    AddressEdit->setEditable(true);
    // The list is kept by VisitButtonClick (once per address, sorted); Enter
    // must not add entries on its own.
    AddressEdit->setInsertPolicy(QComboBox::NoInsert);
    // Qt applies this to entries typed by the user only; items inserted by code are not checked,
    // so VisitButtonClick has to keep duplicates out itself.
    AddressEdit->setDuplicatesEnabled(false);
    // Combo box completion ignores case by default, which could swap a typed address for a listed
    // one that differs only in case. The completer exists only once the box is editable, so
    // setEditable must come first.
    AddressEdit->completer()->setCaseSensitivity(Qt::CaseSensitive);
    AddressEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AddressEdit->setAccessibleName(withoutColon(AddressLabel->text()));
    AddressEdit->lineEdit()->setAccessibleName(AddressEdit->accessibleName());
    AddressLabel->setBuddy(AddressEdit);
    VisitButton = makeFlatButton(AddressBar, "VisitButton");
    TranslateBtn = makeFlatButton(AddressBar, "TranslateBtn");
    row->addWidget(AddressLabel);
    row->addWidget(AddressEdit, 1);
    row->addWidget(VisitButton);
    row->addWidget(TranslateBtn);
    return AddressBar;
}

QWidget* TMainForm::createTextPanel() {
    TextPanel = new QWidget(this);
    TextPanel->setObjectName(QStringLiteral("TextPanel"));
    TextPanel->setAccessibleName(QStringLiteral("Text Translator"));
    TextPanel->setFixedWidth(kTextColumnWidth);
    auto* column = new QVBoxLayout(TextPanel);
    column->setContentsMargins(4, 4, 0, 0);
    column->setSpacing(3);

    TitleLabel = new QLabel(QStringLiteral("Text Translator"), TextPanel);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TitleLabel->setAccessibleName(TitleLabel->text());
    TitleLabel->setFont(lexaro::TahomaFont(13, true));
    TitleLine = new QFrame(TextPanel);
    TitleLine->setObjectName(QStringLiteral("TitleLine"));
    TitleLine->setAccessibleName(QStringLiteral("Line"));
    TitleLine->setFrameShape(QFrame::HLine);
    TitleLine->setFrameShadow(QFrame::Sunken);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    OpenBtn = makeFlatButton(TextPanel, "OpenBtn");
    OpenBtn->setIcon(MakePicture(Picture::Open, kMenuPictureSize));
    TranslateTextBtn = makeFlatButton(TextPanel, "TranslateTextBtn");
    TranslateTextBtn->setIcon(MakePicture(Picture::Translate, kMenuPictureSize));
    buttons->addWidget(OpenBtn);
    buttons->addWidget(TranslateTextBtn);
    buttons->addStretch(1);

    Source = new QTextEdit(TextPanel);
    Source->setObjectName(QStringLiteral("Source"));
    Source->setAccessibleName(QStringLiteral("Text to translate"));
    Source->setAcceptRichText(true);
    Source->setLineWrapMode(QTextEdit::WidgetWidth);
    Source->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the wrapping width constant; one that came and went would
    // re-wrap the text as it grew. No horizontal bar is needed because lines wrap at the widget's
    // width.
    Source->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Source->setFont(lexaro::TahomaFont(11));
    Source->document()->setDefaultFont(lexaro::TahomaFont(11));

    column->addWidget(TitleLabel);
    column->addWidget(TitleLine);
    column->addLayout(buttons);
    column->addWidget(Source, 1);
    return TextPanel;
}

// Browser events are plain callbacks that capture this object, which is why the destructor clears
// them; the Qt connections need no such step.
void TMainForm::connectHandlers() {
    // Browser events.
    auto& events = m_browser->events();
    events.StatusTextChange = [this](const std::string& text) {
        guarded([&] { IEStatusTextChange(text); });
    };
    events.BeforeNavigate2 = [this](const std::string& url, bool) {
        guarded([&] { IEBeforeNavigate2(url); });
    };
    // Only passes the address on as a signal; nothing in this window reacts to it.
    events.DocumentComplete = [this](const std::string& url) {
        emit documentComplete(QString::fromStdString(url));
    };

    // Browsing and page translation.
    lexaro::ConnectGuarded(VisitButton, &QPushButton::clicked, this, &TMainForm::VisitButtonClick);
    lexaro::ConnectGuarded(TranslateBtn, &QPushButton::clicked, this,
                           &TMainForm::TranslateBtnClick);
    lexaro::ConnectGuarded(BackButton, &QToolButton::clicked, this, &TMainForm::BackButtonClick);
    lexaro::ConnectGuarded(ForwardButton, &QToolButton::clicked, this,
                           &TMainForm::ForwardButtonClick);
    // A key press can be delivered to the combo box or to the edit field inside it, so both are
    // watched and eventFilter treats them alike.
    AddressEdit->installEventFilter(this);
    AddressEdit->lineEdit()->installEventFilter(this);

    // Language pair: only a pick by the user counts as a change.
    lexaro::ConnectGuarded(SourceBox, &QComboBox::activated, this, &TMainForm::SourceBoxChange);
    // Both boxes share one handler, since whether a pair is supported depends on the two choices
    // together.
    lexaro::ConnectGuarded(DestinationBox, &QComboBox::activated, this,
                           &TMainForm::SourceBoxChange);

    // Text column, saving and printing.
    lexaro::ConnectGuarded(OpenBtn, &QPushButton::clicked, this, &TMainForm::OpenBtnClick);
    lexaro::ConnectGuarded(TranslateTextBtn, &QPushButton::clicked, this,
                           &TMainForm::TranslateTextBtnClick);
    lexaro::ConnectGuarded(SaveButton, &QToolButton::clicked, this, &TMainForm::SaveButtonClick);
    lexaro::ConnectGuarded(SaveMenu, &QAction::triggered, this, &TMainForm::SaveButtonClick);
    lexaro::ConnectGuarded(PrintMenu, &QAction::triggered, this, &TMainForm::PrintMenuClick);

    // Converter, help, about, hub, exit.
    lexaro::ConnectGuarded(CurrencyButton, &QToolButton::clicked, this,
                           &TMainForm::CurrencyButtonClick);
    lexaro::ConnectGuarded(ConvertMenu, &QAction::triggered, this, &TMainForm::CurrencyButtonClick);
    lexaro::ConnectGuarded(Index1, &QAction::triggered, this, &TMainForm::Index1Click);
    lexaro::ConnectGuarded(About1, &QAction::triggered, this, &TMainForm::About1Click);
    lexaro::ConnectGuarded(CenterMenu, &QAction::triggered, this, &TMainForm::CenterMenuClick);
    lexaro::ConnectGuarded(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
}

QString TMainForm::statusText() const {
    return StatusPanel->text();
}

void TMainForm::FormCreate() {
    // Published pages and import files are written beside the program.
    const QString programDir = QCoreApplication::applicationDirPath();
    QDir::setCurrent(programDir);
    // The English start page, in both interface languages.
    m_browser->Navigate(QDir(programDir)
                            .filePath(QStringLiteral("Help/English/core_application.htm"))
                            .toStdString());
    // Nothing is needed for English captions here, because the controls were built with them.
    if (lexaro::GetLanguage() == lexaro::kFrench) {
        applyCaptions(lexaro::kFrench);
        // The names must stand in the same order as the English ones: translation takes the
        // language code from the box's index, not from its text.
        const QString names = lexaro::ToQString(lexaro::FrenchLanguageNames);
        SourceBox->setItemsText(names);
        DestinationBox->setItemsText(names);
        // The reverse of the English default: index 2 to index 0, French to English.
        SourceBox->setCurrentIndex(2);
        DestinationBox->setCurrentIndex(0);
    } else {
        // Setting an index from code does not raise activated, so SourceBoxChange does not run and
        // the translate buttons keep the enabled state they were built with.
        SourceBox->setCurrentIndex(0);
        DestinationBox->setCurrentIndex(2);
    }
}

// Looks up each table row by object name and tries action, menu, button and label in turn, as each
// kind takes its text differently. A row without a matching control is skipped. During
// construction the converter and about box do not exist yet, so the search cannot reach into them.
void TMainForm::applyCaptions(int language) {
    for (const auto& row : lexaro::MainFormCaptions) {
        const QString name = lexaro::ToQString(row.control);
        const QString text = lexaro::ToQString(row.in(language));
        if (auto* action = findChild<QAction*>(name)) {
            action->setText(text);
        } else if (auto* menu = findChild<QMenu*>(name)) {
            menu->setTitle(text);
            menu->setAccessibleName(text);
        } else if (auto* button = findChild<QAbstractButton*>(name)) {
            button->setText(text);
            button->setAccessibleName(text);
            if (auto* tool = qobject_cast<QToolButton*>(button))
                fitToolCaption(tool);
        } else if (auto* label = findChild<QLabel*>(name)) {
            label->setText(text);
            label->setAccessibleName(text);
        }
    }
    // Comes after the loop because these names are derived from the label texts that the loop has
    // just replaced.
    SourceBox->setAccessibleName(withoutColon(SourceLabel->text()));
    DestinationBox->setAccessibleName(withoutColon(TargetLabel->text()));
    AddressEdit->setAccessibleName(withoutColon(AddressLabel->text()));
    AddressEdit->lineEdit()->setAccessibleName(AddressEdit->accessibleName());
}

// Puts the keyboard focus in the address box whenever the activation helper calls it, whichever
// control had the focus before.
void TMainForm::FormActivate() {
    AddressEdit->setFocus(Qt::ActiveWindowFocusReason);
}

// The text goes to a permanent label, not a timed status message, so it stays until the next text
// replaces it.
void TMainForm::IEStatusTextChange(const std::string& text) {
    StatusPanel->setText(QString::fromStdString(text));
}

void TMainForm::IEBeforeNavigate2(const std::string& url) {
    // Every navigation, frames and the program's own requests included.
    AddressEdit->setEditText(QString::fromStdString(url));
}

void TMainForm::VisitButtonClick() {
    // Navigates first: if this throws, the rest is skipped and the address does not enter the
    // list.
    m_browser->Navigate(AddressEdit->currentText().toStdString());
    // Read again: BeforeNavigate2 may have replaced the text meanwhile.
    const QString address = AddressEdit->currentText();
    QStringList entries;
    for (int i = 0; i < AddressEdit->count(); ++i) entries << AddressEdit->itemText(i);
    // A negative result means the address is not to be added; otherwise it is the index that keeps
    // the list in order.
    const qsizetype pos = lexaro::AddressInsertPosition(entries, address);
    if (pos < 0)
        return;
    AddressEdit->insertItem(static_cast<int>(pos), address);
    // Inserting can move the edit text to the new entry's text; keep it as it was.
    AddressEdit->setEditText(address);
}

bool TMainForm::AddressEditKeyDown(int key) {
    // Qt reports the main Enter key as Key_Return and the one on the number pad as Key_Enter.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // Goes through the button, so Enter takes the same guarded path as a click.
    VisitButton->click();
    return true;
}

void TMainForm::TranslateBtnClick() {
    // A service that is not running gets a plain explanation, not the
    // browser engine's error page.
    if (const auto down = lexaro::ServiceUnreachableMessage(serviceUrl(), lexaro::GetLanguage())) {
        // Also left in the status bar, where it can still be read after the message box has been
        // closed.
        StatusPanel->setText(QString::fromStdString(*down));
        lexaro::ShowMessage(this, *down, lexaro::MessageKind::Error);
        return;
    }
    // Translates the address in the box, which is not necessarily the page on show if the user has
    // typed since the last navigation.
    lexaro::TranslatePage(*m_browser, serviceUrl(), lexaro::kDesktopProfile, {},
                          AddressEdit->currentText().toStdString(),
                          lexaro::LanguageCode(SourceBox->currentIndex()),
                          lexaro::LanguageCode(DestinationBox->currentIndex()));
}

// Reads the settings on the first call and keeps the result, so a later change takes effect only
// after a restart. If loading throws, nothing is stored and the next call tries again.
const std::string& TMainForm::serviceUrl() {
    // A configuration value that holds for the whole run.
    if (!m_serviceUrl)
        m_serviceUrl = lexaro::Settings::load().TranslationServiceUrl();
    return *m_serviceUrl;
}

void TMainForm::BackButtonClick() {
    try {
        m_browser->GoBack();
    } catch (const std::exception&) {
        // Nothing to go back to: nothing to say either.
    }
}

// Works like BackButtonClick: the exception is swallowed here so that it never reaches the error
// report.
void TMainForm::ForwardButtonClick() {
    try {
        m_browser->GoForward();
    } catch (const std::exception&) {
    }
}

void TMainForm::SourceBoxChange() {
    const int source = SourceBox->currentIndex();
    const int target = DestinationBox->currentIndex();
    // An index of -1 means nothing is selected. It is ruled out first, so that LanguageCode is
    // called only with real indexes.
    const bool supported = source >= 0 && target >= 0 &&
                           lexaro::IsPairSupported(lexaro::PairCode(lexaro::LanguageCode(source),
                                                                    lexaro::LanguageCode(target)));
    TranslateBtn->setEnabled(supported);
    TranslateTextBtn->setEnabled(TranslateBtn->isEnabled());
}

// Text translation, saving and printing.
void TMainForm::OpenBtnClick() {
    const QString path = m_askFileToOpen ? m_askFileToOpen(this) : lexaro::AskFileToOpen(this);
    // An empty path means the dialog was cancelled; the text in the pane stays as it is.
    if (path.isEmpty())
        return;
    try {
        // The file is read completely before the pane is touched, so a failed load leaves the
        // present text alone. Exceptions other than the missing converter go on to the guard
        // around the handler.
        const lexaro::LoadedText loaded =
            lexaro::LoadTextFile(path.toStdString(), lexaro::WorkingFolder());
        lexaro::LoadIntoPane(*Source, loaded);
    } catch (const lexaro::office::NoConverterError& e) {
        // Our own message, in the standard dialog rather than as an error report.
        lexaro::ShowMessage(this, std::string(e.what()), lexaro::MessageKind::Error);
    }
}

// Unlike serviceUrl, this loads the settings at each click, so changed publishing settings apply
// to the next job.
void TMainForm::TranslateTextBtnClick() {
    publisher().FTPTranslate(
        lexaro::MakePublishJob(lexaro::kDesktopProfile, lexaro::PaneLines(*Source),
                               std::string(lexaro::LanguageCode(SourceBox->currentIndex())),
                               std::string(lexaro::LanguageCode(DestinationBox->currentIndex())),
                               lexaro::Settings::load()));
}

// Made on first use and then reused for later jobs. The window owns it as a child, so it must not
// be deleted here.
lexaro::Publisher& TMainForm::publisher() {
    if (!m_publisher) {
        // The desktop window shows only the browser's own status texts.
        m_publisher = lexaro::MakeWindowPublisher(this, *m_browser, nullptr);
    }
    return *m_publisher;
}

void TMainForm::SaveButtonClick() {
    // The browser's own Save As; nothing to report when there is no page or the save fails.
    try {
        m_browser->DocumentSaveAs();
    } catch (const std::exception&) {
    }
}

// In contrast to SaveButtonClick, a failure is not swallowed but reaches the guard around the
// handler.
void TMainForm::PrintMenuClick() {
    m_browser->ExecWB(lexaro::OleCmdId::Print, lexaro::OleCmdExecOpt::PromptUser);
}

// Currency converter, help, about box and hub program.
void TMainForm::CurrencyButtonClick() {
    if (!CurrencyConverter)
        return;
    if (lexaro::GetLanguage() == lexaro::kFrench)
        CurrencyConverter->ApplyFrenchCaptions();
    // Modal: the call returns when the converter is closed. The same object is shown each time, so
    // it is hidden, not destroyed, between uses.
    CurrencyConverter->exec();
}

void TMainForm::Index1Click() {
    // A missing page or opener shows nothing.
    lexaro::OpenHelpIndex(static_cast<lexaro::WindowHandle>(winId()), lexaro::GetLanguage());
}

void TMainForm::About1Click() {
    if (AboutForm)
        AboutForm->exec();
}

void TMainForm::CenterMenuClick() {
    lexaro::LaunchHub(static_cast<lexaro::WindowHandle>(winId()));
}

void TMainForm::Exit1Click() {
    // Closing the main window ends the program.
    close();
}

// Runs for the Exit item as well as for the window's own close button, since Exit1Click goes
// through close().
void TMainForm::closeEvent(QCloseEvent* event) {
    savePlacement();
    QMainWindow::closeEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == AddressEdit || watched == AddressEdit->lineEdit()) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        bool taken = false;
        // The result comes back through the captured variable. If the handler throws, taken stays
        // false and the key goes on to the box as usual.
        guarded([&] { taken = AddressEditKeyDown(key); });
        if (taken)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::restorePlacement() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The fixed rectangle stands in when Qt reports no primary screen, so there is always an area
    // to place the window in.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    lexaro::FormPlacement placement = lexaro::DefaultFormPlacement(available, kNormalSize);
    // A stored rectangle is used only if at least one present screen can reach it. If it was saved
    // on a second monitor that is now unplugged, the default rectangle replaces it, but a
    // maximized window still opens maximized.
    if (auto stored = lexaro::LoadFormPlacement(lexaro::FormIniPath())) {
        bool reachable = false;
        for (const QScreen* s : QGuiApplication::screens())
            reachable =
                reachable || lexaro::PlacementReachable(stored->normal, s->availableGeometry());
        if (reachable)
            placement = *stored;
        else
            placement.maximized = stored->maximized;
    }
    // The normal rectangle is set before the maximized state, so that un-maximizing returns the
    // window to it.
    setGeometry(placement.normal);
    if (placement.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::savePlacement() const {
    lexaro::FormPlacement placement;
    placement.maximized = isMaximized();
    // While the window is maximized, geometry() is the enlarged rectangle; normalGeometry() is the
    // one it returns to. A 680 by 500 window closed while maximized is thus saved as 680 by 500
    // plus the flag. If Qt has no valid normal rectangle, the current one is used.
    placement.normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    lexaro::SaveFormPlacement(lexaro::FormIniPath(), placement);
}

}  // namespace lexaro::quorvia
