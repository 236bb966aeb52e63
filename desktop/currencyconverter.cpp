/*
 * Shows an amount in one currency converted into the others and refreshes the rates behind it. A
 * change in the input list or the amount box rebuilds the result lines from EuroRates. TUpDown
 * writes into the amount box, whose textChanged signal then drives the conversion. An update runs
 * on a worker thread that stores the rates file and posts its outcome back; the window's thread
 * then loads that file and converts again. The destructor cancels and joins the worker, which uses
 * members of the window.
 */
#include "desktop/currencyconverter.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "core/catalogue.h"
#include "core/qtstring.h"
#include "core/settings.h"
#include "currency/currency.h"
#include "currency/rates.h"
#include "widgets/errorreport.h"
#include "widgets/languagepicker.h"

namespace lexaro::quorvia {

namespace {

// The two bars split the height of 373: the lower takes 33, the upper the remaining 340.
constexpr QSize kClientSize(472, 373);
constexpr int kRowHeight = 13;

// Turns a caption into an accessible name: "Input value:" gives "Input value". Colons go before
// the trim, so one followed by a space would stay.
QString withoutColon(QString s) {
    while (s.endsWith(QLatin1Char(':'))) s.chop(1);
    return s.trimmed();
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAccessibleName(withoutColon(text));
    l->move(at);
    // No layout manages these labels, so the size has to be fitted to the text here.
    l->adjustSize();
    return l;
}

QListWidget* makeList(QWidget* parent, const char* name, const QRect& geometry) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setGeometry(geometry);
    // The view may measure one row and reuse its size, which holds because addRow gives each row
    // the same height.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

void addRow(QListWidget* list, const QString& text) {
    // Passing the list to the constructor appends the item and hands its ownership to the list.
    auto* item = new QListWidgetItem(text, list);
    item->setSizeHint(QSize(0, kRowHeight));
}

QFrame* makeBar(QWidget* parent, const char* name, const QRect& geometry) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setAccessibleName(QLatin1String(name));
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setFrameShadow(QFrame::Raised);
    bar->setGeometry(geometry);
    return bar;
}

// Two arrows chasing each other round a circle: "fetch again".
QIcon updatePicture() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(0x2E, 0x8B, 0x3A);
    p.setPen(QPen(green, 2, Qt::SolidLine, Qt::FlatCap));
    const QRectF circle(3, 3, 10, 10);
    // Angles are in sixteenths of a degree, counterclockwise from three o'clock. The arcs run from
    // 30 to 170 and from 210 to 350 degrees, leaving two gaps of 40 degrees for the arrow heads.
    p.drawArc(circle, 30 * 16, 140 * 16);
    p.drawArc(circle, 210 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    QPainterPath head1;
    head1.moveTo(1.5, 5.5);
    head1.lineTo(6, 5.5);
    head1.lineTo(3, 9.5);
    head1.closeSubpath();
    QPainterPath head2;
    head2.moveTo(14.5, 10.5);
    head2.lineTo(10, 10.5);
    head2.lineTo(13, 6.5);
    head2.closeSubpath();
    p.drawPath(head1);
    p.drawPath(head2);
    return QIcon(pm);
}

}  // namespace

// ---- TUpDown -------------------------------------------------------------------

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto arrow = [this, column](Qt::ArrowType type, const char* name, const char* accessible,
                                      int delta) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setAccessibleName(QLatin1String(accessible));
        b->setArrowType(type);
        b->setAutoRepeat(true);
        // A click on an arrow leaves the keyboard focus in the edit box.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(b, &QToolButton::clicked, this, [this, delta] { stepBy(delta); });
        column->addWidget(b);
        return b;
    };
    m_up = arrow(Qt::UpArrow, "ConvValueIncDecUp", "Step the input value up", +1);
    m_down = arrow(Qt::DownArrow, "ConvValueIncDecDown", "Step the input value down", -1);
}

// Moves the event filter from the old box to the new one, so the old box's arrow keys stop
// stepping. Null detaches. The box is not owned.
void TUpDown::setBuddy(QLineEdit* buddy) {
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy)
        m_buddy->installEventFilter(this);
}

// Needs min <= max, as std::clamp does. A position outside the new range moves to its nearest end,
// but the box's text is not rewritten.
void TUpDown::setRange(int min, int max) {
    m_min = min;
    m_max = max;
    m_position = std::clamp(m_position, m_min, m_max);
}

void TUpDown::setPosition(int position) {
    m_position = std::clamp(position, m_min, m_max);
}

// Takes the box's current text along with the last position, because the user may have typed since
// the last step. The result becomes the new position.
void TUpDown::stepBy(int delta) {
    const std::string text = m_buddy ? m_buddy->text().toStdString() : std::string();
    m_position = lexaro::UpDownStep(text, m_position, delta, m_min, m_max);
    const QString written = QString::number(m_position);
    // setText moves the cursor and drops the undo history, so a box that already shows the number
    // is left alone.
    if (m_buddy && m_buddy->text() != written)
        m_buddy->setText(written);
}

// Returning true swallows the Up or Down key, so the edit box does not see it; other events pass
// on to it.
bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- TCurrencyConverter ------------------------------------------------------------

TCurrencyConverter::TCurrencyConverter(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CurrencyConverter"));
    setWindowTitle(QStringLiteral("Currency Converter"));
    setAccessibleName(windowTitle());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(lexaro::TahomaFont(11));
    setFixedSize(kClientSize);

    // Upper area: one band holding the panel with the lists.
    CoolBar1 =
        makeBar(this, "CoolBar1", QRect(0, 0, kClientSize.width(), kClientSize.height() - 33));
    Main = new QWidget(CoolBar1);
    Main->setObjectName(QStringLiteral("Main"));
    Main->setAccessibleName(QStringLiteral("Main"));
    Main->setGeometry(3, 2, 466, 335);

    InCurrency = makeLabel(Main, "InCurrency", QStringLiteral("Input currency:"), QPoint(16, 16));
    ConvTypes = makeList(Main, "ConvTypes", QRect(16, 32, 153, 289));
    // The row number is later passed on as the input currency, so the rows must keep the order of
    // CurrencyListTexts.
    for (std::string_view text : lexaro::CurrencyListTexts)
        addRow(ConvTypes, lexaro::ToQString(text));
    InCurrency->setBuddy(ConvTypes);

    InValue = makeLabel(Main, "InValue", QStringLiteral("Input value:"), QPoint(184, 16));
    ConvValue = new QLineEdit(QStringLiteral("1"), Main);
    ConvValue->setObjectName(QStringLiteral("ConvValue"));
    ConvValue->setGeometry(184, 32, 251, 21);
    InValue->setBuddy(ConvValue);
    ConvValueIncDec = new TUpDown(Main);
    ConvValueIncDec->setObjectName(QStringLiteral("ConvValueIncDec"));
    ConvValueIncDec->setAccessibleName(QStringLiteral("Input value up-down"));
    // Sits directly against the box: 184 + 251 = 435, and 435 + 16 = 451, which is also the right
    // edge of the result list (184 + 267).
    ConvValueIncDec->setGeometry(184 + 251, 32, 16, 21);
    // The range comes before the position, since setPosition clamps to the range in force.
    ConvValueIncDec->setRange(lexaro::kAmountStepMin, lexaro::kAmountStepMax);
    ConvValueIncDec->setPosition(1);
    ConvValueIncDec->setBuddy(ConvValue);

    OutValue = makeLabel(Main, "OutValue", QStringLiteral("Output values:"), QPoint(184, 56));
    ConvResults = makeList(Main, "ConvResults", QRect(184, 72, 267, 249));
    ConvResults->setFocusPolicy(Qt::ClickFocus);  // not in the Tab order
    QPalette results = ConvResults->palette();
    // The window colour as background sets the output list apart from the input list.
    results.setColor(QPalette::Base, results.color(QPalette::Window));
    ConvResults->setPalette(results);

    // Lower area: the update button and the date label.
    CoolBar2 =
        makeBar(this, "CoolBar2", QRect(0, kClientSize.height() - 33, kClientSize.width(), 33));
    UpdatePanel = new QWidget(CoolBar2);
    UpdatePanel->setObjectName(QStringLiteral("UpdatePanel"));
    UpdatePanel->setAccessibleName(QStringLiteral("UpdatePanel"));
    UpdatePanel->setGeometry(3, 0, 466, 33);
    UpdateButton = new QPushButton(updatePicture(), QStringLiteral("Update rates"), UpdatePanel);
    UpdateButton->setObjectName(QStringLiteral("UpdateButton"));
    UpdateButton->setAccessibleName(UpdateButton->text());
    UpdateButton->setGeometry(8, 4, 185, 25);
    // Enter in the amount box must not start a download.
    UpdateButton->setAutoDefault(false);
    UpdateLabel = makeLabel(UpdatePanel, "UpdateLabel",
                            QString::fromLatin1(lexaro::kDesignUpdateLabel), QPoint(202, 10));

    setTabOrder(ConvTypes, ConvValue);
    setTabOrder(ConvValue, UpdateButton);
    ConvTypes->setAccessibleName(withoutColon(InCurrency->text()));
    ConvValue->setAccessibleName(withoutColon(InValue->text()));
    ConvResults->setAccessibleName(withoutColon(OutValue->text()));

    // Runs before the signals are connected, so the row selected in FormCreate does not set off a
    // second conversion.
    lexaro::Guarded(this, [this] { FormCreate(); });

    connect(ConvTypes, &QListWidget::currentRowChanged, this,
            [this] { lexaro::Guarded(this, [this] { ConvTypesClick(); }); });
    connect(ConvValue, &QLineEdit::textChanged, this,
            [this] { lexaro::Guarded(this, [this] { ConvValueChange(); }); });
    connect(UpdateButton, &QPushButton::clicked, this,
            [this] { lexaro::Guarded(this, [this] { UpdateButtonClick(); }); });
}

TCurrencyConverter::~TCurrencyConverter() {
    // The flag is raised before the join so that a running transfer can stop early. The join is
    // required: destroying a joinable std::thread ends the program, and the worker still uses this
    // object and m_cancel. An outcome already posted is discarded with the object.
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

// Text, accessible name and size change together; without adjustSize a longer text would be cut
// off at the old width.
void TCurrencyConverter::setLabel(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(withoutColon(text));
    label->adjustSize();
}

// Can be called repeatedly, as it only sets fixed texts. The date label is not touched here;
// LoadCurrencies words it by the language setting.
void TCurrencyConverter::ApplyFrenchCaptions() {
    setWindowTitle(QStringLiteral("Convertisseur de Devises"));
    setAccessibleName(windowTitle());
    UpdateButton->setText(QStringLiteral("Mise \u00E0 jour des Devises"));
    UpdateButton->setAccessibleName(UpdateButton->text());
    setLabel(InCurrency, QStringLiteral("Devise de D\u00E9part"));
    setLabel(InValue, QStringLiteral("Valeur"));
    setLabel(OutValue, QStringLiteral("Conversion"));
    // These French captions have no colon, so they serve as accessible names unchanged.
    ConvTypes->setAccessibleName(InCurrency->text());
    ConvValue->setAccessibleName(InValue->text());
    ConvResults->setAccessibleName(OutValue->text());
}

void TCurrencyConverter::FormCreate() {
    // A rates file that cannot be read is reported; the window still opens
    // with the euro selected.
    lexaro::Guarded(this, [this] { LoadCurrencies(); });
    ConvTypes->setCurrentRow(0);
    ConvertCurrencies();
}

void TCurrencyConverter::LoadCurrencies() {
    // The table argument is left at its default, so the rates go straight into EuroRates.
    const lexaro::RatesLoad load = lexaro::LoadRatesFile(lexaro::RatesFilePath());
    if (!load.fileFound) {
        lexaro::ShowMessage(this, QString::fromLatin1(lexaro::kRatesNotFoundMessage),
                            lexaro::MessageKind::Warning);
        return;
    }
    // The date shown is the file's last-write time, not the day named in the document. Without a
    // day element or a valid time the label keeps its earlier text.
    if (load.dayFound && load.fileDate.isValid())
        setLabel(UpdateLabel,
                 lexaro::ToQString(lexaro::UpdateLabelText(lexaro::GetLanguage(), load.fileDate)));
}

void TCurrencyConverter::ConvertCurrencies() {
    // QLocale() is the system's regional settings: the program never sets
    // another default.
    const std::vector<std::string> lines = lexaro::ConvertCurrencies(
        ConvValue->text().toStdString(), ConvTypes->currentRow(), lexaro::EuroRates, QLocale());
    // The old lines are cleared only once the new ones exist, because the conversion above can
    // throw.
    ConvResults->clear();
    for (const std::string& line : lines) addRow(ConvResults, lexaro::ToQString(line));
}

void TCurrencyConverter::ConvTypesClick() {
    ConvertCurrencies();
}

void TCurrencyConverter::ConvValueChange() {
    ConvertCurrencies();
}

bool TCurrencyConverter::UpdateButtonClick() {
    // m_updating is a plain bool because only the window's thread touches it: it is set here and
    // cleared in finishUpdate, which arrives through the event loop.
    if (m_updating)
        return false;  // one download at a time
    const std::string url = lexaro::RatesDocumentUrl(lexaro::Settings::load().RatesHost());
    const std::filesystem::path file = lexaro::RatesFilePath();
    // A thread that has run to its end stays joinable, and assigning a new std::thread over a
    // joinable one ends the program.
    if (m_worker.joinable())
        m_worker.join();  // the last one has finished
    m_cancel = false;
    m_updating = true;
    lexaro::HttpGetOptions options = lexaro::RatesDownloadOptions();
    // The worker's copy of the options still points at this member, so the window must outlive the
    // thread; the destructor's join ensures that.
    options.cancel = &m_cancel;
    // The transfer runs off the window's thread so the windows keep painting
    // and answering; the outcome comes back through the event loop.
    m_worker = std::thread([this, url, file, options] {
        UpdateOutcome outcome;
        // An exception leaving a thread function ends the program, so errors are turned into an
        // outcome. The specific types must be caught before std::exception, their base, or they
        // would all end as Failed.
        try {
            lexaro::UpdateRatesFile(url, file, options);
            outcome.kind = UpdateOutcome::Stored;
        } catch (const lexaro::RatesDownloadError& e) {
            outcome.kind = e.cancelled() ? UpdateOutcome::Cancelled : UpdateOutcome::DownloadFailed;
            outcome.message = e.what();
        } catch (const lexaro::RatesDocumentError& e) {
            outcome.kind = UpdateOutcome::BadDocument;
            outcome.message = e.what();
        } catch (const std::exception& e) {
            outcome.kind = UpdateOutcome::Failed;
            outcome.message = e.what();
        }
        // Widgets may be used only on the window's thread, so the call is queued there. The
        // outcome is captured by value because the worker's local is gone by the time it runs.
        QMetaObject::invokeMethod(
            this, [this, outcome] { finishUpdate(outcome); }, Qt::QueuedConnection);
    });
    return true;
}

void TCurrencyConverter::finishUpdate(const UpdateOutcome& outcome) {
    // Cleared first, so whichever outcome follows, the next click can start a new download.
    m_updating = false;
    lexaro::Guarded(this, [this, &outcome] {
        switch (outcome.kind) {
            case UpdateOutcome::Stored:
                // The new rates are read back from the stored file here, so EuroRates is filled on
                // the window's thread, not by the worker.
                LoadCurrencies();
                ConvertCurrencies();
                break;
            case UpdateOutcome::DownloadFailed:
                lexaro::ShowMessage(this, QString::fromLatin1(lexaro::kRatesUpdateFailedMessage),
                                    lexaro::MessageKind::Error);
                break;
            case UpdateOutcome::BadDocument:
                lexaro::ShowMessage(this,
                                    QStringLiteral("Could not update currency rates! ") +
                                        lexaro::ToQString(outcome.message),
                                    lexaro::MessageKind::Error);
                break;
            case UpdateOutcome::Failed:
                // Thrown inside the guard, so an unexpected error takes the same route as one from
                // the other handlers.
                throw std::runtime_error(outcome.message);
            // Nothing is reported: the cancel flag is raised only by the destructor.
            case UpdateOutcome::Cancelled:
                break;
        }
    });
    emit updateFinished();
}

// Runs at each show, so a window the user had moved is centred again. On an available area of 1920
// x 1040 at the origin the centres are (959, 519) and (235, 186), which puts the top left corner
// at (724, 333).
void TCurrencyConverter::showEvent(QShowEvent* event) {
    // Centred on the desktop, not over the main window.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

}  // namespace lexaro::quorvia
