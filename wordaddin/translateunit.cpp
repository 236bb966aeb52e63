/*
 * Builds the fixed-size translation dialog and runs it from the text pane to the paste back into
 * Word. The constructor creates the panes and tool bar, connects their signals and only then runs
 * FormCreate, which may relabel the buttons. Translate hands a job to a publisher made at first
 * use, which reports through the status line; the browser's DocumentComplete event sets the ready
 * text there. Return passes the browser and the global WordApp to ReturnToWord and closes the form
 * after a paste. The destructor removes the publisher and the browser's handlers first, since both
 * refer to the form.
 */
#include "wordaddin/translateunit.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include "core/catalogue.h"
#include "core/publish.h"
#include "core/qtstring.h"
#include "core/settings.h"
#include "platform/com/unknown.h"
#include "widgets/errorreport.h"
#include "widgets/languagepair.h"
#include "widgets/languagepicker.h"
#include "widgets/textpane.h"
#include "widgets/windowpublisher.h"
#include "wordaddin/dialogcore.h"
#include "wordaddin/testit.h"

namespace {

using lexaro::brevant::ReturnOutcome;

// The bands stack without gaps: source 0 to 80, cool bar 80 to 122, browser 122 to 254 and status
// bar 254 to 273. The browser's height is computed as 273 - 122 - 19 = 132, but the tops are plain
// numbers, so a change to kSourceHeight or kCoolBarHeight has to be carried into kCoolBarTop and
// kBrowserTop by hand.
constexpr int kClientWidth = 432;
constexpr int kClientHeight = 273;
constexpr int kSourceHeight = 80;
constexpr int kCoolBarTop = 80;
constexpr int kCoolBarHeight = 42;
constexpr int kToolBarHeight = 38;
constexpr int kBrowserTop = 122;
constexpr int kStatusHeight = 19;
constexpr QSize kButtonSize(52, 36);

// The tool-bar pictures, by image number (Translate 0, Return 3).
QIcon Icon(const QStyle* style, int number) {
    switch (number) {
        case 0:
            return style->standardIcon(QStyle::SP_ArrowRight);
        case 3:
            return style->standardIcon(QStyle::SP_ArrowBack);
        default:
            return {};
    }
}

// A tool-bar button of the designed 52 x 36 pixels with its caption under
// its icon. The platform style asks for more height than that for the same
// content, and would cut the caption off, so the two are placed here; the
// frame (hover, pressed) is still the style's.
class CaptionButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // With text and icon taken out of the option, the style draws just the frame; otherwise it
        // would paint its own copy under the ones placed below.
        option.text.clear();
        option.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        const QSize size = iconSize();
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        painter.drawPixmap((width() - size.width()) / 2, kIconTop,
                           icon().pixmap(size, devicePixelRatio(), mode));
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        // For a 16-pixel icon in a 52 x 36 button, the icon sits at x = 18, y = 3 and the caption
        // starts at 3 + 16 + 1 = 20, which leaves it 16 pixels of height.
        const int top = kIconTop + size.height() + 1;
        painter.drawText(QRect(0, top, width(), height() - top),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, text());
    }

private:
    static constexpr int kIconTop = 3;
};

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int icon) {
    auto* b = new CaptionButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    b->setText(caption);
    b->setIcon(Icon(parent->style(), icon));
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);  // no edges
    b->setFixedSize(kButtonSize);
    return b;
}

}  // namespace

TTranslateForm::TTranslateForm(const lexaro::BrowserFactory& browserFactory, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    lexaro::com::ModuleObjectCreated();
    setObjectName(QStringLiteral("TranslateForm"));
    // A form that gets closed must have been created with new, since Qt deletes it.
    setAttribute(Qt::WA_DeleteOnClose);  // FormClose: the close action frees the window
    setWindowTitle(QStringLiteral("Lexaro"));
    setAccessibleName(QStringLiteral("Lexaro"));
    setFont(lexaro::TahomaFont(11));
    setFixedSize(kClientWidth, kClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    Source = new QTextEdit(this);
    Source->setObjectName(QStringLiteral("Source"));
    Source->setAccessibleName(QStringLiteral("Text to translate"));
    Source->setAcceptRichText(true);
    Source->setFont(lexaro::TahomaFont(11));
    Source->document()->setDefaultFont(lexaro::TahomaFont(11));
    Source->setGeometry(0, 0, kClientWidth, kSourceHeight);

    createToolBar();

    const lexaro::BrowserPane pane =
        browserFactory ? browserFactory(this) : lexaro::CreateWebBrowserPane(this);
    IE = pane.widget;
    m_browser = pane.browser;
    IE->setObjectName(QStringLiteral("IE"));
    IE->setAccessibleName(QStringLiteral("Translation"));
    IE->setGeometry(0, kBrowserTop, kClientWidth, kClientHeight - kBrowserTop - kStatusHeight);

    Status = new QStatusBar(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setAccessibleName(QStringLiteral("Status bar"));
    Status->setSizeGripEnabled(false);
    Status->setGeometry(0, kClientHeight - kStatusHeight, kClientWidth, kStatusHeight);
    StatusText = new QLabel(Status);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setAccessibleName(QStringLiteral("Status text"));
    Status->addWidget(StatusText, 1);
    setStatus(QString::fromLatin1(lexaro::brevant::kCreationStatus));

    setTabOrder(Source, TranslateButton);
    setTabOrder(TranslateButton, ReturnButton);

    using lexaro::ConnectGuarded;
    // A pick by the person only: selections set here do not count.
    ConnectGuarded(FromBox, &QComboBox::activated, this, &TTranslateForm::FromBoxChange);
    // Both boxes share a handler because it judges the pair, whichever half changed.
    ConnectGuarded(ToBox, &QComboBox::activated, this, &TTranslateForm::FromBoxChange);
    ConnectGuarded(TranslateButton, &QToolButton::clicked, this,
                   &TTranslateForm::TranslateButtonClick);
    ConnectGuarded(ReturnButton, &QToolButton::clicked, this, &TTranslateForm::ReturnButtonClick);
    // The status is set before the signal goes out, so a receiver that reads statusText() finds
    // the ready text.
    m_browser->events().DocumentComplete = [this](const std::string& url) {
        lexaro::Guarded(this, [this] { IEDocumentComplete(); });
        emit documentComplete(QString::fromStdString(url));
    };
    lexaro::Guarded(this, [this] { FormCreate(); });
}

TTranslateForm::~TTranslateForm() {
    // The upload under way stops before the browser it would report to goes.
    delete m_publisher;
    m_publisher = nullptr;
    // The handler captures this, and the browser can still be there while the base class deletes
    // the child widgets.
    m_browser->events() = {};
    lexaro::com::ModuleObjectDestroyed();
}

void TTranslateForm::createToolBar() {
    CoolBar1 = new QWidget(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setAccessibleName(QStringLiteral("Tool bar area"));
    CoolBar1->setGeometry(0, kCoolBarTop, kClientWidth, kCoolBarHeight);

    ToolBar = new QToolBar(CoolBar1);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setAccessibleName(QStringLiteral("Tool bar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setContentsMargins(0, 0, 0, 0);
    ToolBar->setMinimumHeight(kToolBarHeight);
    // The band is as high as the bar, so the buttons' captions keep room
    // for the tool bar's own margins.
    ToolBar->setGeometry(0, 0, kClientWidth, kCoolBarHeight);

    TranslatePanel = new QWidget(ToolBar);
    TranslatePanel->setObjectName(QStringLiteral("TranslatePanel"));
    TranslatePanel->setAccessibleName(QStringLiteral("Languages"));
    // The source box ends at 12 + 132 = 144, the arrow spans 150 to 164 and the target box 170 to
    // 302, so all three fit into 309 pixels.
    TranslatePanel->setFixedSize(309, 36);
    const auto pair = lexaro::MakeLanguagePair(
        TranslatePanel, {.variant = lexaro::PickerVariant::WordAddIn,
                         .source = {"FromBox", {12, 8, 132, 20}, "Source language"},
                         .arrow = {"labelTo", {150, 10, 14, 15}},
                         .target = {"ToBox", {170, 8, 132, 20}, "Target language"},
                         .languages = lexaro::brevant::kDialogLanguages,
                         .sourceItem = lexaro::brevant::kStartSourceItem,
                         .targetItem = lexaro::brevant::kStartTargetItem,
                         .sizeAdjust = QComboBox::AdjustToContentsOnFirstShow,
                         .focus = Qt::ClickFocus});  // not a tab stop
    FromBox = pair.source;
    labelTo = pair.arrow;
    ToBox = pair.target;
    ToolBar->addWidget(TranslatePanel);

    auto* gap = new QWidget(ToolBar);
    gap->setObjectName(QStringLiteral("ToolButton2"));
    gap->setAccessibleName(QStringLiteral("Separator"));
    gap->setFixedWidth(8);
    ToolBar->addWidget(gap);

    TranslateButton = MakeButton(ToolBar, "TranslateButton",
                                 lexaro::ToQString(lexaro::brevant::TranslateCaption(0)), 0);
    ReturnButton = MakeButton(ToolBar, "ReturnButton",
                              lexaro::ToQString(lexaro::brevant::ReturnCaption(0)), 3);
    ToolBar->addWidget(TranslateButton);
    ToolBar->addWidget(ReturnButton);
}

void TTranslateForm::setSourceText(const std::string& text) {
    QString shown = lexaro::ToQString(text);
    // Word ends paragraphs with a carriage return and lines with a vertical tab.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A line separator breaks the line inside its paragraph, while a newline starts a new one:
    // "a\rb\vc" shows as two paragraphs, the second with b and c on separate lines.
    shown.replace(QLatin1Char('\v'), QChar::LineSeparator);
    Source->setPlainText(shown);
}

QString TTranslateForm::statusText() const {
    return StatusText->text();
}

void TTranslateForm::setStatus(const QString& text) {
    StatusText->setText(text);
    // The accessible name stays fixed, so the changing message goes into the description for
    // screen readers.
    StatusText->setAccessibleDescription(text);
}

void TTranslateForm::FormCreate() {
    const int language = lexaro::GetLanguage();
    if (language != lexaro::kFrench)
        return;
    TranslateButton->setText(lexaro::ToQString(lexaro::brevant::TranslateCaption(language)));
    TranslateButton->setAccessibleName(TranslateButton->text());
    ReturnButton->setText(lexaro::ToQString(lexaro::brevant::ReturnCaption(language)));
    ReturnButton->setAccessibleName(ReturnButton->text());
}

void TTranslateForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show centres the form; later ones leave it where the person moved it. The
    // frame's rectangle is used, so the title bar counts towards the centring.
    if (!m_centred) {
        m_centred = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // Runs at every show, so the focus goes back to the source pane each time.
    lexaro::Guarded(this, [this] { FormShow(); });
}

void TTranslateForm::FormShow() {
    Source->setFocus();
}

void TTranslateForm::FromBoxChange() {
    // Translate stays disabled while the chosen pair is not supported, and TranslateButtonClick
    // does not check the pair itself. The constructor does not call this, so the two start items
    // have to form a supported pair.
    TranslateButton->setEnabled(
        lexaro::brevant::DialogPairSupported(FromBox->currentIndex(), ToBox->currentIndex()));
}

void TTranslateForm::TranslateButtonClick() {
    // The job is built anew from what the pane, the boxes and the settings hold at this click, so
    // edits to the text and changed settings count from the next click on.
    publisher().FTPTranslate(lexaro::MakePublishJob(
        lexaro::kWordAddInProfile, lexaro::PaneLines(*Source),
        std::string(lexaro::brevant::DialogLanguageCode(FromBox->currentIndex())),
        std::string(lexaro::brevant::DialogLanguageCode(ToBox->currentIndex())),
        lexaro::Settings::load()));
}

lexaro::Publisher& TTranslateForm::publisher() {
    // Made once, at the first translation, and then reused; the destructor deletes it, and a form
    // that never translates has nothing to delete.
    if (!m_publisher) {
        m_publisher = lexaro::MakeWindowPublisher(
            this, *m_browser,
            [this](const std::string& text) { setStatus(lexaro::ToQString(text)); });
    }
    return *m_publisher;
}

void TTranslateForm::IEDocumentComplete() {
    setStatus(lexaro::ToQString(lexaro::brevant::ReadyText(lexaro::GetLanguage())));
}

void TTranslateForm::ReturnButtonClick() {
    // The engine copies from the page that has the keyboard focus; a click
    // on a tool button leaves it where it was.
    if (m_browser->HasDocument())
        IE->setFocus(Qt::OtherFocusReason);
    // WordApp is read at this moment and is shared by all dialogs, so a form opened earlier pastes
    // through the wrapper from the latest click, not through one of its own.
    const ReturnOutcome outcome =
        lexaro::brevant::ReturnToWord(*m_browser, lexaro::brevant::WordApp);
    if (outcome == ReturnOutcome::Pasted) {
        // Closing also frees the form, so this path returns at once and touches no member
        // afterwards.
        close();
        return;
    }
    // An outcome without a text of its own leaves the status line as it was.
    const std::string text = lexaro::brevant::ReturnStatusText(outcome, lexaro::GetLanguage());
    if (!text.empty())
        setStatus(lexaro::ToQString(text));
}
