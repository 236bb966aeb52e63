/*
 * Shows a dialog that lists the menu texts of the window in front beside their translations.
 * HotKeyShow calls FormShow, which starts a separate reader process; its output gathers in
 * m_readerOutput until readerDone parses it and snapshotReady fills the list. startTranslation
 * then runs the service call on a worker thread, and translationReady fills the second column on
 * the dialog's own thread. m_reader is set only while a reading is under way, and
 * m_cancelTranslation is the stop flag shared with the worker. Rows, MenuItemList and
 * m_translations match by index.
 */
#include "tray/apptranslate.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "core/catalogue.h"
#include "core/qtstring.h"
#include "core/settings.h"
#include "tray/trayshell.h"
#include "widgets/errorreport.h"
#include "widgets/languagepair.h"
#include "widgets/languagepicker.h"

namespace lexaro::tray {

namespace {

constexpr QSize kClientSize(333, 63);
// With menus to show: room for two columns of menu texts.
constexpr QSize kGrownSize(520, 420);
constexpr QSize kButtonSize(75, 25);

// Texts of the program in front, bounded and shown as they are: a tooltip
// would take markup from them (pictures, forms, links) unless escaped.
QString shown(const QString& text) {
    return lexaro::ToQString(
        lexaro::tray::ShownText(text.toStdString(), lexaro::tray::kShownMenuTextChars));
}
// The p tag makes Qt read the tooltip as rich text, so escaped signs show as the menu has them;
// pre-wrap keeps line breaks and runs of spaces.
QString plainToolTip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>")
        .arg(shown(text).toHtmlEscaped());
}
// A status line of a few sentences, some of them naming other programs.
constexpr std::size_t kShownStatusChars = 600;

}  // namespace

TAppTranslate::TAppTranslate(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AppTranslate"));
    setWindowTitle(QStringLiteral("Interface Translator"));
    setAccessibleName(windowTitle());
    setFont(lexaro::TahomaFont(11));
    setModal(false);

    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    // fitContents counts these 2 pixels when it makes room for the status line.
    fill->setSpacing(2);
    CoolBar1 = new QWidget(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setAccessibleName(QStringLiteral("Languages and buttons"));
    CoolBar1->setFixedHeight(kClientSize.height());
    fill->addWidget(CoolBar1);
    MenuList = new QTreeWidget(this);
    MenuList->setObjectName(QStringLiteral("MenuList"));
    MenuList->setAccessibleName(QStringLiteral("Menu texts and their translations"));
    MenuList->setColumnCount(2);
    MenuList->setHeaderLabels({QStringLiteral("Original"), QStringLiteral("Translation")});
    MenuList->setRootIsDecorated(false);
    MenuList->setUniformRowHeights(true);
    MenuList->header()->setSectionResizeMode(QHeaderView::Stretch);
    MenuList->hide();
    fill->addWidget(MenuList, 1);
    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    // No fixed name: a screen reader reads the status line by its text.
    StatusLine->setTextFormat(Qt::PlainText);  // it quotes other programs
    StatusLine->setWordWrap(true);
    StatusLine->setContentsMargins(4, 0, 4, 2);
    StatusLine->hide();
    fill->addWidget(StatusLine);

    // Fixed places, as designed.
    panelLanguage = new QWidget(CoolBar1);
    panelLanguage->setObjectName(QStringLiteral("panelLanguage"));
    panelLanguage->setAccessibleName(QStringLiteral("Languages"));
    panelLanguage->setGeometry(3, 0, 327, 63);
    const auto start = lexaro::tray::StartSelection(0);
    const auto pair = lexaro::MakeLanguagePair(
        panelLanguage, {.variant = lexaro::PickerVariant::Tray,
                        .source = {"SourceBox", {4, 6, 148, 20}, "Source language"},
                        .arrow = {"labelTo", {154, 8, 16, 16}},
                        .target = {"DestinationBox", {171, 6, 148, 20}, "Target language"},
                        .sourceItem = start.source,
                        .targetItem = start.target});
    SourceBox = pair.source;
    labelTo = pair.arrow;
    DestinationBox = pair.target;

    Buttons = new QDialogButtonBox(panelLanguage);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    Buttons->setAccessibleName(QStringLiteral("Buttons"));
    // The language boxes end at 6 + 20 = 26 and this row starts at 27; with margins of 4 above and
    // below, the 25-pixel buttons need 33 of its 36.
    Buttons->setGeometry(0, 63 - 36, 327, 36);
    Buttons->setContentsMargins(4, 4, 4, 4);
    OKButton = Buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    CancelButton = Buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    HelpButton = Buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
    CopyButton = Buttons->addButton(QStringLiteral("C&opy"), QDialogButtonBox::ActionRole);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    HelpButton->setObjectName(QStringLiteral("HelpButton"));
    CopyButton->setObjectName(QStringLiteral("CopyButton"));
    CopyButton->setEnabled(false);
    for (QPushButton* b : {OKButton, CancelButton, HelpButton, CopyButton}) {
        b->setFixedSize(kButtonSize);
        // text() returns a copy, so only the accessible name loses the mnemonic sign: C&opy is
        // read as Copy.
        b->setAccessibleName(b->text().remove(QLatin1Char('&')));
    }
    HelpButton->hide();
    // OK answers Enter: the dialog stays open and translates again.
    OKButton->setDefault(true);
    lexaro::ConnectGuarded(CancelButton, &QPushButton::clicked, this,
                           &TAppTranslate::ButtonsClickCancel);
    lexaro::ConnectGuarded(OKButton, &QPushButton::clicked, this, &TAppTranslate::ButtonsClickOk);
    lexaro::ConnectGuarded(CopyButton, &QPushButton::clicked, this, &TAppTranslate::CopyClick);
    m_readerDeadline.setSingleShot(true);
    connect(&m_readerDeadline, &QTimer::timeout, this,
            [this] { lexaro::Guarded(this, [this] { readerDone(true); }); });
    connect(&m_translation, &QFutureWatcherBase::finished, this,
            [this] { lexaro::Guarded(this, [this] { translationReady(); }); });

    m_readOptions.ownPid = static_cast<long>(QCoreApplication::applicationPid());
    m_activationLimit.setSingleShot(true);
    connect(&m_activationLimit, &QTimer::timeout, this, &TAppTranslate::activateWhenFrameKnown);
    setFixedSize(kClientSize);
}

TAppTranslate::~TAppTranslate() {
    // Disconnected before the kill, so that the end of the process cannot call back into a dialog
    // being destroyed. The wait is bounded at one second.
    if (m_reader) {
        m_reader->disconnect(this);
        m_reader->kill();
        m_reader->waitForFinished(1000);
    }
    // A running translation ends at its next step; its result goes nowhere.
    if (m_cancelTranslation)
        *m_cancelTranslation = true;
}

void TAppTranslate::HotKeyShow() {
    if (!isVisible()) {
        FormShow();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r(QPoint(), frameGeometry().size());
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
        // Shown at once but not yet active: the program the person was in
        // keeps the focus until the reader has named it (a few milliseconds;
        // at most one call's time-out when that program hangs), so the
        // reader never takes this dialog for the window in front.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        raise();
        m_activationPending = true;
        // The limit is in milliseconds: a callTimeout of 500 lets the dialog wait 1500 before it
        // takes the focus anyway.
        m_activationLimit.start(static_cast<int>(m_readOptions.callTimeout.count() + 1000));
        // Needed when the reader has already ended inside FormShow, as a failed start can do;
        // otherwise only the time limit would still activate the dialog.
        activateWhenFrameKnown();
        return;
    }
    raise();
    activateWindow();
}

// Called right after showing, for each piece of output, at the end of the reading and by the time
// limit; the pending flag lets only the first call that need not wait act.
void TAppTranslate::activateWhenFrameKnown() {
    if (!m_activationPending)
        return;
    const bool reading = m_reader && m_reader->state() != QProcess::NotRunning;
    // The dialog waits while the reader runs, its frame line has not come and the limit has not
    // run out. The whole gathered output is tested, so a line arriving in two pieces is still
    // recognised.
    if (reading && !m_readerOutput.startsWith("frame\n") && m_activationLimit.isActive())
        return;
    m_activationPending = false;
    m_activationLimit.stop();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TAppTranslate::FormShow() {
    MenuItemList.clear();
    m_translations.clear();
    MenuList->clear();
    CopyButton->setEnabled(false);
    m_application.clear();
    if (m_cancelTranslation)
        *m_cancelTranslation = true;
    // An earlier reader is cut off first; otherwise its finished signal would reach readerDone and
    // end the new reading.
    if (m_reader) {
        m_reader->disconnect(this);
        m_reader->kill();
        m_reader->waitForFinished(1000);
        m_reader->deleteLater();
    }
    setStatus({});
    m_readerOutput.clear();
    m_reader = new QProcess(this);
    m_reader->setProcessChannelMode(QProcess::SeparateChannels);
    m_reader->setStandardErrorFile(QProcess::nullDevice());
    connect(m_reader, &QProcess::readyReadStandardOutput, this, &TAppTranslate::readerOutput);
    connect(m_reader, &QProcess::finished, this,
            [this] { lexaro::Guarded(this, [this] { readerDone(false); }); });
    // A process that cannot start sends no finished signal, so this error is handled on its own;
    // after a crash finished still comes.
    connect(m_reader, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            lexaro::Guarded(this, [this] { readerDone(false); });
    });
    // Started before the process, so that a start failing at once finds the timer running and
    // readerDone can stop it.
    m_readerDeadline.start(lexaro::tray::MenuReaderDeadline(m_readOptions));
    m_reader->start(lexaro::tray::MenuReaderProgram(),
                    lexaro::tray::MenuReaderArguments(m_readOptions));
}

void TAppTranslate::readerOutput() {
    m_readerOutput += m_reader->readAllStandardOutput();
    activateWhenFrameKnown();
}

void TAppTranslate::readerDone(bool timedOut) {
    if (!m_reader)
        return;
    // Cleared early, so that whichever comes first of normal end, failed start and deadline does
    // the work, and a later call returns at the test above.
    QProcess* reader = m_reader;
    m_reader = nullptr;
    m_readerDeadline.stop();
    reader->disconnect(this);
    const bool started = reader->error() != QProcess::FailedToStart;
    if (started) {
        if (timedOut) {
            reader->kill();
            reader->waitForFinished(1000);
        }
        // Output not yet fetched is added here, also after a time-out, so what a stopped reader
        // wrote is still parsed.
        m_readerOutput += reader->readAllStandardOutput();
    }
    reader->deleteLater();
    // Comes before snapshotReady, which may open a message: with m_reader cleared there is nothing
    // left to wait for, and the dialog takes the focus.
    activateWhenFrameKnown();
    lexaro::atspi::Snapshot s = lexaro::atspi::ParseSnapshot(std::string_view(
        m_readerOutput.constData(), static_cast<std::size_t>(m_readerOutput.size())));
    if (!started) {
        s.problem = "The menu reader " + lexaro::tray::MenuReaderProgram().toStdString() +
                    " could not be started.";
    } else if (timedOut) {
        s.problem = (s.problem.empty() ? "" : s.problem + " ") +
                    std::string("Reading the menus did not end in time; it was stopped.");
    }
    snapshotReady(s);
}

void TAppTranslate::snapshotReady(const lexaro::atspi::Snapshot& s) {
    using Outcome = lexaro::atspi::Snapshot::Outcome;
    m_application = lexaro::ToQString(s.application);
    // Only Collected goes on to the list; the other outcomes emit listFilled here, since no
    // translation follows that could do it.
    switch (s.outcome) {
        case Outcome::NoActiveWindow:
            // Nothing of another program to read (the hot key was pressed
            // over the desktop or over this program): the dialog stays as
            // it is, its language boxes at hand.
            setStatus({});
            emit listFilled();
            return;
        case Outcome::NoMenuBar:
            setStatus({});
            lexaro::ShowMessage(this, QStringLiteral("The window in front has no menu bar."),
                                lexaro::MessageKind::Information);
            emit listFilled();
            return;
        case Outcome::Unreadable:
            setStatus(QStringLiteral("The menus could not be read. ") +
                      lexaro::ToQString(s.problem));
            emit listFilled();
            return;
        case Outcome::Collected:
            break;
    }
    for (const auto& entry : s.items) MenuItemList << lexaro::ToQString(entry.text);
    QString status;
    if (s.truncated)
        status = QStringLiteral("Only the first %1 menu texts are shown.").arg(MenuItemList.size());
    if (!s.problem.empty())
        status +=
            (status.isEmpty() ? QString() : QStringLiteral(" ")) + lexaro::ToQString(s.problem);
    for (const QString& text : MenuItemList) {
        // Rows keep the order of MenuItemList and show shortened text; the list itself keeps the
        // whole text for translating and copying.
        auto* row = new QTreeWidgetItem(MenuList, {shown(text), QString()});
        row->setToolTip(0, plainToolTip(text));
    }
    CopyButton->setEnabled(!MenuItemList.isEmpty());
    setStatus(status);
    if (MenuItemList.isEmpty()) {
        setStatus(QStringLiteral("The menu bar of the window in front holds no texts."));
        emit listFilled();
        return;
    }
    // Kept for later translations too, so that OK can renew the status without losing what the
    // reading reported.
    m_pendingStatus = status;
    startTranslation();
}

void TAppTranslate::startTranslation() {
    if (m_cancelTranslation)
        *m_cancelTranslation = true;
    // Each run gets its own flag: setting the old one back to false could let a cancelled run go
    // on.
    m_cancelTranslation = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(MenuItemList.size()));
    // The worker gets copies made on this thread, so it touches neither the widgets nor
    // MenuItemList.
    for (const QString& t : MenuItemList) texts.push_back(t.toStdString());
    const std::string source(lexaro::LanguageCode(SourceBox->currentIndex()));
    const std::string target(lexaro::LanguageCode(DestinationBox->currentIndex()));
    const std::string service = lexaro::Settings::load().TranslationServiceUrl();
    // The watcher now follows this future alone, so the end of an older run is no longer reported.
    // The captured shared pointer keeps the flag alive behind the raw one, even when the dialog is
    // gone.
    m_translation.setFuture(QtConcurrent::run(
        [service, texts = std::move(texts), source, target, cancel = m_cancelTranslation] {
            return lexaro::tray::TranslateTexts(service, texts, source, target, cancel.get());
        }));
}

void TAppTranslate::translationReady() {
    // A run that ended without a result, as by an exception, has nothing for result() to return.
    if (m_translation.future().resultCount() == 0)
        return;
    const lexaro::tray::TextTranslation t = m_translation.result();
    // FormShow empties the rows while a cancelled run may still report: 12 translations against 0
    // rows stop here, before an index is used.
    if (t.translations.size() != static_cast<std::size_t>(MenuList->topLevelItemCount()))
        return;  // a newer reading replaced the list
    m_translations.clear();
    for (int i = 0; i < MenuList->topLevelItemCount(); ++i) {
        const QString text = lexaro::ToQString(t.translations[static_cast<std::size_t>(i)]);
        m_translations << text;
        MenuList->topLevelItem(i)->setText(1, shown(text));
        MenuList->topLevelItem(i)->setToolTip(1, plainToolTip(text));
    }
    // Built from the reading's status and not from the label, so problems of earlier translations
    // do not pile up.
    QString status = m_pendingStatus;
    if (!t.problem.empty())
        status +=
            (status.isEmpty() ? QString() : QStringLiteral(" ")) + lexaro::ToQString(t.problem);
    setStatus(status);
    emit listFilled();
}

void TAppTranslate::ButtonsClickOk() {
    if (MenuItemList.isEmpty() || m_reader)
        return;
    startTranslation();
}

void TAppTranslate::CopyClick() {
    // The whole texts, not their shortened display.
    QString lines;
    // Until translations arrive the part after the tab is empty; while OK translates again, the
    // earlier ones are still copied.
    for (qsizetype i = 0; i < MenuItemList.size(); ++i)
        lines += MenuItemList[i] + QLatin1Char('\t') +
                 (i < m_translations.size() ? m_translations[i] : QString()) + QLatin1Char('\n');
    QGuiApplication::clipboard()->setText(lines);
}

void TAppTranslate::setStatus(const QString& text) {
    StatusLine->setText(
        lexaro::ToQString(lexaro::tray::ShownText(text.toStdString(), kShownStatusChars)));
    StatusLine->setVisible(!text.isEmpty());
    // Comes last, because the size depends on whether the status line is visible.
    fitContents();
}

void TAppTranslate::fitContents() {
    const bool hasList = MenuList->topLevelItemCount() > 0;
    MenuList->setVisible(hasList);
    if (hasList) {
        setFixedSize(kGrownSize);
    } else if (StatusLine->isVisible()) {
        // Height of the wrapped text at the dialog's width: 30 pixels of status give 63 + 2 + 30 =
        // 95.
        const int h = std::max(StatusLine->heightForWidth(kClientSize.width()),
                               StatusLine->sizeHint().height());
        setFixedSize(kClientSize.width(), kClientSize.height() + 2 + h);
    } else {
        setFixedSize(kClientSize);
    }
}

// Hides the dialog but stops no reading or translation; the next FormShow or the destructor does
// that.
void TAppTranslate::ButtonsClickCancel() {
    close();
}

}  // namespace lexaro::tray
