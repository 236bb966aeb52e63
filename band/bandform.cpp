/*
 * The form is a one-row strip that lets the user pick a language pair and sends the hosting
 * browser to a translation request for the page in its address box. The constructor builds and
 * connects the controls, registers `m_handle`, then runs `FormCreate`, which may switch the texts
 * to French. Presses on controls and theme changes are forwarded as messages to `m_handle`, where
 * the owner can hook the window procedure. `GoButtonClick` combines `ReadAddressBar` and
 * `selectedPair` into the address for `NavigateTo`. The browser comes from `setBrowser`, and
 * without it no navigation takes place.
 */
#include "band/bandform.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "core/catalogue.h"
#include "core/phrasebook.h"
#include "core/qtstring.h"
#include "core/settings.h"
#include "platform/com/result.h"
#include "protocol/requestform.h"
#include "widgets/aboutform.h"
#include "widgets/errorreport.h"
#include "widgets/languagepair.h"
#include "widgets/languagepicker.h"

using namespace lexaro;

namespace {

const QColor kWordMarkColour(82, 91, 116);
const QColor kTrademarkColour(61, 68, 86);
const QColor kControlTextColour(78, 85, 100);

const char* const kNoConnection =
    "Could not establish connection with server. Please check your internet connection and try "
    "again.";

// The word mark's faces, with the nearest common faces where they are not
// installed (the look of the desktop window's fall-backs).
QFont WordMarkFont() {
    QFont f;
    f.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Sans Serif")});
    // The size is in pixels, not points, because the labels have fixed pixel rectangles that do
    // not grow with the text.
    f.setPixelSize(13);
    f.setWeight(QFont::Black);
    return f;
}

QFont ArialFont() {
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    f.setPixelSize(13);
    return f;
}

// Three roles are set because widgets differ in the one they draw text with: a label uses
// WindowText, a tool button ButtonText.
void SetTextColour(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    pal.setColor(QPalette::Text, colour);
    w->setPalette(pal);
}

// The Translate picture: a right arrow in a green disc.
QIcon GoPicture() {
    QPixmap pm(16, 16);
    // A new pixmap has undefined content, so it is cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(46, 139, 87));
    p.drawEllipse(1, 1, 14, 14);
    p.setBrush(Qt::white);
    QPainterPath arrow;
    // The shaft runs from x 5 to 8 between y 6 and 10; the head spans y 3.5 to 12.5 with its tip
    // at (12.5, 8). Both are symmetrical about y 8, the centre of the disc.
    arrow.moveTo(5, 6);
    arrow.lineTo(8, 6);
    arrow.lineTo(8, 3.5);
    arrow.lineTo(12.5, 8);
    arrow.lineTo(8, 12.5);
    arrow.lineTo(8, 10);
    arrow.lineTo(5, 10);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return QIcon(pm);
}

// The About picture: an "i" in a blue disc.
QIcon AboutPicture() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 101, 164));
    p.drawEllipse(1, 1, 14, 14);
    p.setBrush(Qt::white);
    // Dot and stem are both 2 wide from x 7, hence centred on x 8. The dot ends at y 5.5 and the
    // stem starts at 6.5, leaving a gap of one pixel.
    p.drawEllipse(QRectF(7, 3.5, 2, 2));
    p.drawRect(QRectF(7, 6.5, 2, 6));
    return QIcon(pm);
}

}  // namespace

TBandForm::TBandForm(win::HWND parentWindow)
    : QWidget(static_cast<QWidget*>(win::WindowNative(parentWindow))) {
    setObjectName(QStringLiteral("TBandForm"));
    setAccessibleName(QStringLiteral("Lexaro"));
    // This matters when no widget stands behind `parentWindow`: the form is then a top-level
    // window and would otherwise get a title bar and borders.
    setWindowFlag(Qt::FramelessWindowHint);
    resize(kBandFormWidth, kBandFormHeight);
    // The height limit of the form's design; the form itself is laid out
    // for 32 rows, which the band site's minimum of 24 leaves room for.
    setMaximumHeight(kBandFormConstraint);
    // A child widget does not fill its own background by default. With filling on, the Window role
    // is what gets painted, so it takes the button colour below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setFont(TahomaFont(11));

    WebLabel = new QLabel(QStringLiteral("Lexaro"), this);
    WebLabel->setObjectName(QStringLiteral("WebLabel"));
    WebLabel->setAccessibleName(QStringLiteral("Lexaro"));
    WebLabel->setGeometry(3, 3, 75, 18);
    WebLabel->setFont(WordMarkFont());
    SetTextColour(WebLabel, kWordMarkColour);

    TranslatorLabel = new QLabel(QStringLiteral("\u2122"), this);
    TranslatorLabel->setObjectName(QStringLiteral("TranslatorLabel"));
    TranslatorLabel->setAccessibleName(QStringLiteral("trade mark"));
    TranslatorLabel->setGeometry(82, 4, 56, 16);
    TranslatorLabel->setFont(ArialFont());
    SetTextColour(TranslatorLabel, kTrademarkColour);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setAccessibleName(QStringLiteral("separator"));
    Bevel1->setGeometry(144, 4, 9, 21);
    // A sunken line on the left edge only: a dark and a light column.
    Bevel1->setStyleSheet(
        QStringLiteral("QFrame#Bevel1 { border: none; border-left: 1px solid "
                       "palette(dark); padding-left: 0; }"));

    // The controls are placed by hand from left to right: the source box ends at 158 + 145 = 303,
    // the arrow starts at 308, the target box at 326 and ends at 471, before Translate at 480.
    // Items 0 and 2 are the same indexes `FormCreate` selects for French, so a change here belongs
    // there too.
    const auto pair =
        MakeLanguagePair(this, {.variant = PickerVariant::Band,
                                .source = {"SourceBox", {158, 2, 145, 20}, "Source language"},
                                .arrow = {"ToLabel", {308, 6, 14, 15}},
                                .target = {"DestinationBox", {326, 2, 145, 20}, "Target language"},
                                .sourceItem = 0,
                                .targetItem = 2,
                                .sizeAdjust = QComboBox::AdjustToMinimumContentsLengthWithIcon});
    SourceBox = pair.source;
    ToLabel = pair.arrow;
    DestinationBox = pair.target;

    GoButton = new QToolButton(this);
    GoButton->setObjectName(QStringLiteral("GoButton"));
    GoButton->setAccessibleName(QStringLiteral("Translate"));
    GoButton->setText(QStringLiteral("Translate"));
    GoButton->setIcon(GoPicture());
    GoButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    GoButton->setAutoRaise(true);
    GoButton->setFont(TahomaFont(11));
    SetTextColour(GoButton, kControlTextColour);
    GoButton->setGeometry(480, 2, 87, 20);

    AboutButton = new QToolButton(this);
    AboutButton->setObjectName(QStringLiteral("AboutButton"));
    AboutButton->setAccessibleName(QStringLiteral("About"));
    AboutButton->setIcon(AboutPicture());
    AboutButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    AboutButton->setAutoRaise(true);
    AboutButton->setGeometry(668, 2, 27, 20);

    // Focus given to the band lands on its first box.
    setFocusProxy(SourceBox);

    // Both boxes share one slot because the state of Translate depends on the pair, not on either
    // box alone. The connections exist before `FormCreate` runs, so index changes made there are
    // seen as well.
    ConnectGuarded(SourceBox, &QComboBox::currentIndexChanged, this, &TBandForm::SourceBoxChange);
    ConnectGuarded(DestinationBox, &QComboBox::currentIndexChanged, this,
                   &TBandForm::SourceBoxChange);
    ConnectGuarded(GoButton, &QToolButton::clicked, this, &TBandForm::GoButtonClick);
    ConnectGuarded(AboutButton, &QToolButton::clicked, this, &TBandForm::AboutButtonClick);

    // This must follow the creation of the controls: one added later would not be watched, and its
    // clicks would not reach the form's window.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        notifyParentOfClicks(control);

    m_handle = win::CreateWindowHandle("TBandForm", "Lexaro", parentWindow, this);
    // Comes last because it changes the boxes and buttons made above.
    Guarded(this, [this] { FormCreate(); });
}

// Qt deletes the child controls with the form, but the window handle is no Qt child and has to be
// given back here.
TBandForm::~TBandForm() {
    win::DestroyWindowHandle(m_handle);
}

void TBandForm::notifyParentOfClicks(QWidget* control) {
    control->installEventFilter(this);
}

bool TBandForm::eventFilter(QObject* watched, QEvent* event) {
    // A click on a control tells the form's window, as the platform sends
    // WM_PARENTNOTIFY to the parent of a clicked child; the band object
    // listens there to claim the keyboard focus.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Any button but the right one is reported as a left press. The band's window procedure
        // reacts to the message itself, whichever button it names.
        const win::WPARAM what =
            mouse->button() == Qt::RightButton ? win::WM_RBUTTONDOWN : win::WM_LBUTTONDOWN;
        // The position is relative to the clicked control and is converted to the form's
        // coordinates, then packed with y in the high word and x in the low one. A press at (10,
        // 5) in Translate, placed at (480, 2), becomes (490, 7), sent as 7 * 65536 + 490 = 459242.
        // The masks keep a negative coordinate from spilling into the other half.
        const QPoint at = static_cast<QWidget*>(watched)->mapTo(this, mouse->position().toPoint());
        const win::LPARAM where =
            (static_cast<win::LPARAM>(at.y() & 0xFFFF) << 16) | (at.x() & 0xFFFF);
        win::SendMessage(m_handle, win::WM_PARENTNOTIFY, what, where);
    }
    // The press is only observed, not consumed, so the control still handles it.
    return QWidget::eventFilter(watched, event);
}

void TBandForm::changeEvent(QEvent* event) {
    // A theme change reaches the form's window as the platform's message; it
    // is not passed on (the style follows the application by itself here).
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::StyleChange)
        win::SendMessage(m_handle, win::WM_THEMECHANGED, 0, 0);
    QWidget::changeEvent(event);
}

// For any language but French the texts set by the constructor stay. `m_language` is kept for the
// About window.
void TBandForm::FormCreate() {
    m_language = GetLanguage();
    if (m_language == kFrench) {
        const QString names = ToQString(FrenchLanguageNames);
        SourceBox->setItemsText(names);
        DestinationBox->setItemsText(names);
        GoButton->setText(QStringLiteral("Traduire"));
        GoButton->setAccessibleName(QStringLiteral("Traduire"));
        AboutButton->move(kAboutButtonLeftFrench, AboutButton->y());
        // Selected again once the item texts are replaced, so that the French form starts on the
        // same pair.
        SourceBox->setCurrentIndex(0);
        DestinationBox->setCurrentIndex(2);
    }
}

// Codes are found by row number, not by the shown name, so translated names must keep the row
// order that `LanguageCode` expects.
std::string TBandForm::selectedPair() const {
    return PairCode(LanguageCode(SourceBox->currentIndex()),
                    LanguageCode(DestinationBox->currentIndex()));
}

void TBandForm::SourceBoxChange() {
    // A combo box without a selection has index -1, which must not reach `selectedPair`.
    if (SourceBox->currentIndex() < 0 || DestinationBox->currentIndex() < 0) {
        GoButton->setEnabled(false);
        return;
    }
    GoButton->setEnabled(IsPairSupported(selectedPair()));
}

void TBandForm::GoButtonClick() {
    // Filled in by the call but not read; only the returned yes or no counts.
    std::uint32_t state = 0;
    if (!win::InternetGetConnectedState(&state, 0)) {
        ShowMessage(this, std::string(kNoConnection), MessageKind::Warning);
        return;
    }
    const std::string pair = selectedPair();
    if (!FBrowser)
        return;
    win::HWND window = 0;
    // A failing result raises an error here, before the window handle is used.
    com::Check(FBrowser->get_HWND(&window), "IWebBrowser2.HWND");
    const std::string address = ReadAddressBar(window);
    NavigateTo(
        protocol::BuildBandRequestAddress(Settings::load().TranslationServiceUrl(), address, pair));
}

void TBandForm::AboutButtonClick() {
    auto* about = new TAboutForm(nullptr, AboutVariant::Band, m_language);
    // The dialog deletes itself once closed, so the pointer must not be used after `exec`.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowTitle(ToQString(Say({"About", "A Propos"})));
    about->exec();
}

void TBandForm::FormResize() {}

// The window's own title is used to find the browser's top-level frame, and the bars inside it are
// then followed down to the address box.
std::string TBandForm::ReadAddressBar(win::HWND window) {
    // WM_GETTEXT counts the terminating zero in its limit, so at most 254 characters of text
    // arrive in the 256-byte buffers.
    constexpr win::WPARAM kLimit = 255;  // terminating zero included
    char title[256] = {};
    win::SendMessage(window, win::WM_GETTEXT, kLimit, reinterpret_cast<win::LPARAM>(title));
    const win::HWND frame = win::FindWindow("IEFrame", title);
    if (!frame)
        return {};
    const win::HWND worker = win::FindWindowEx(frame, 0, "WorkerW", nullptr);
    // Each step needs the one before it: on the platform, a search with a zero parent would look
    // among the desktop's windows instead of failing.
    const win::HWND rebar = worker ? win::FindWindowEx(worker, 0, "ReBarWindow32", nullptr) : 0;
    const win::HWND combo = rebar ? win::FindWindowEx(rebar, 0, "ComboBoxEx32", nullptr) : 0;
    if (!combo)
        return {};
    char text[256] = {};
    win::SendMessage(combo, win::WM_GETTEXT, kLimit, reinterpret_cast<win::LPARAM>(text));
    return std::string(text);
}

void TBandForm::NavigateTo(const std::string& address) {
    if (!FBrowser)
        return;
    // Kept in a local so that the pointer given to `Navigate` stays valid throughout the call.
    const std::u16string wide = QString::fromStdString(address).toStdU16String();
    // One variant holding 0 for all four optional arguments.
    com::Variant zero(std::int32_t{0});
    com::Check(FBrowser->Navigate(wide.c_str(), &zero, &zero, &zero, &zero),
               "IWebBrowser2.Navigate");
}
