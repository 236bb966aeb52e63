/*
 * Builds a fixed-size box of absolutely placed child widgets and draws its pictures in code. The
 * constructor reads the product address from the settings and wires both clicks through
 * ConnectGuarded, so an exception in a handler ends as a report. Following the link combines that
 * address with a language, hands it to the shell call and then closes; a throw on the way skips
 * the close. The Band variant carries the delete-on-close attribute, so such a box has to be
 * allocated with new.
 */
#include "widgets/aboutform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include "core/catalogue.h"
#include "core/help.h"
#include "core/settings.h"
#include "widgets/errorreport.h"
#include "widgets/hyperlink.h"

namespace {

constexpr int kClientWidth = 282;
constexpr int kClientHeight = 155;

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed pixel geometry
// whatever the screen's font DPI.
QFont pixelFont(const QString& family, int pixels, bool bold = false) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The parent owns the returned label. The text doubles as the accessible name, so a caller passing
// empty text, as for IconImage, sets that name itself.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                  Qt::Alignment align) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(text);
    label->setGeometry(geometry);
    label->setAlignment(align);
    label->setWordWrap(false);
    return label;
}

// A green tick for the OK button.
QIcon okPicture() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x1e, 0x8c, 0x2e), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF tick[] = {{3.0, 8.5}, {6.5, 12.0}, {13.0, 4.0}};
    p.drawPolyline(tick, 3);
    return QIcon(pm);
}

}  // namespace

QPixmap LexaroProductIcon(int size, qreal dpr) {
    QPixmap pm(QSize(size, size) * dpr);
    // Set before the painter opens, so that it works in logical units; otherwise at ratio 2 the
    // drawing would cover only the top left quarter.
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // Tile: deep blue, lighter towards the top.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x2f, 0x6f, 0xb8));
    tile.setColorAt(1, QColor(0x17, 0x3a, 0x6b));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // Globe: the world the pages come from.
    QPen line(QColor(255, 255, 255, 230), 2.2);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    const QRectF globe(9, 9, 36, 36);
    p.drawEllipse(globe);
    p.drawEllipse(QRectF(19, 9, 16, 36));
    p.drawLine(QPointF(27, 9), QPointF(27, 45));
    p.drawLine(QPointF(9, 27), QPointF(45, 27));
    // The circle has its centre at (27, 27) and radius 18. Nine units off centre its half-width is
    // about 15.6, so these chords, 14.5 to each side, end just inside the outline.
    p.drawLine(QPointF(12.5, 18), QPointF(41.5, 18));
    p.drawLine(QPointF(12.5, 36), QPointF(41.5, 36));

    // Speech bubble: the translation.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(31, 33, 27, 20), 5, 5);
    QPainterPath tail;
    tail.moveTo(36, 52);
    tail.lineTo(34, 59);
    tail.lineTo(43, 52);
    tail.closeSubpath();
    // The tail starts at y 52 and the bubble ends at 53; this overlap lets the union form one
    // outline, with no stroke across the joint.
    bubble = bubble.united(tail);
    p.setPen(QPen(QColor(0x17, 0x3a, 0x6b), 1.5));
    p.setBrush(QColor(0xf5, 0xa6, 0x23));
    p.drawPath(bubble);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(31, 33, 27, 20), Qt::AlignCenter, QStringLiteral("Lx"));
    return pm;
}

TAboutForm::TAboutForm(QWidget* parent, AboutVariant variant, int bandLanguage)
    : QDialog(parent),
      m_variant(variant),
      m_bandLanguage(bandLanguage),
      m_execute(lexaro::ShellExecuteResult) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setAccessibleName(QStringLiteral("About"));
    // Dialog border: caption and close button only, fixed size, above other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint |
                   Qt::WindowStaysOnTopHint);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    setFixedSize(kClientWidth, kClientHeight);

    m_webSiteUrl = lexaro::Settings::load().ProductWebSiteUrl();

    IconImage =
        makeLabel(this, "IconImage", {}, QRect(16, 8, 64, 64), Qt::AlignLeft | Qt::AlignTop);
    IconImage->setAccessibleName(QStringLiteral("Lexaro icon"));
    IconImage->setPixmap(LexaroProductIcon(64, devicePixelRatioF()));

    NameLabel = makeLabel(this, "NameLabel", QStringLiteral("Lexaro"), QRect(96, 8, 174, 20),
                          Qt::AlignRight | Qt::AlignTop);
    NameLabel->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 16, true));

    Label2 = makeLabel(this, "Label2", QStringLiteral("v 2.0"), QRect(200, 30, 67, 13),
                       Qt::AlignRight | Qt::AlignTop);

    const QString host = QString::fromStdString(lexaro::LinkCaption(m_webSiteUrl));
    LinkLabel = new lexaro::HyperLink(host, this);
    LinkLabel->setObjectName(QStringLiteral("LinkLabel"));
    LinkLabel->setAccessibleName(host);
    LinkLabel->setAccessibleDescription(QStringLiteral("Product web site"));
    LinkLabel->setGeometry(106, 54, 165, 13);
    LinkLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont linkFont = pixelFont(QStringLiteral("Tahoma"), 11, true);
    linkFont.setUnderline(true);
    LinkLabel->setFont(linkFont);
    QPalette linkPal = LinkLabel->palette();
    linkPal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    LinkLabel->setPalette(linkPal);

    OkButton = new QPushButton(okPicture(), QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setAccessibleName(QStringLiteral("OK"));
    OkButton->setGeometry(104, 118, 75, 25);
    OkButton->setDefault(true);
    // Not in the Tab chain; a click or Enter (default button) still reaches it.
    OkButton->setFocusPolicy(Qt::ClickFocus);
    // bottom() is the last row inside the button, 118 + 25 - 1 = 142, so the gap is 155 - 142 - 1
    // = 12, which resizeEvent() preserves.
    m_okBottomGap = kClientHeight - OkButton->geometry().bottom() - 1;

    lexaro::ConnectGuarded(OkButton, &QPushButton::clicked, this, &TAboutForm::OkButtonClick);
    lexaro::ConnectGuarded(LinkLabel, &lexaro::HyperLink::activated, this,
                           &TAboutForm::LinkLabelClick);

    // done() also deletes a dialog with this attribute, so setting it at construction frees the
    // box after OK without relying on a close event.
    if (m_variant == AboutVariant::Band)
        setAttribute(Qt::WA_DeleteOnClose);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::LinkLabelClick() {
    const int language = m_variant == AboutVariant::Band ? m_bandLanguage : lexaro::GetLanguage();
    const std::string address = lexaro::WebSiteAddress(m_webSiteUrl, language);
    // A listed shell error leaves here before the box closes.
    lexaro::ShellOpen(static_cast<lexaro::WindowHandle>(winId()), address, "", "", m_execute);
    // Goes through closeEvent(); a Band box is then deleted later from the event loop, not inside
    // this call.
    close();
}

void TAboutForm::OkButtonClick() {
    done(QDialog::Accepted);
}

void TAboutForm::FormClose(QCloseEvent*) {
    // The band's boxes are made one per click: closing frees them.
    if (m_variant == AboutVariant::Band)
        setAttribute(Qt::WA_DeleteOnClose);
}

void TAboutForm::showEvent(QShowEvent* event) {
    // Moving before the base handler matters: QDialog positions itself only if it was not moved
    // explicitly. With no primary screen the box is not moved here.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
    // Enter at opening presses OK, as ever; Tab reaches the link.
    OkButton->setFocus(Qt::OtherFocusReason);
}

void TAboutForm::closeEvent(QCloseEvent* event) {
    // The attribute is examined after the close event has been handled, so setting it here still
    // takes effect.
    FormClose(event);
    QDialog::closeEvent(event);
}

void TAboutForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // OkButton is null until the constructor makes it. At height 155 the button's top comes to 155
    // - 12 - 25 = 118, where the constructor put it.
    if (OkButton) {
        const QRect g = OkButton->geometry();
        OkButton->move(g.left(), height() - m_okBottomGap - g.height());
    }
}
