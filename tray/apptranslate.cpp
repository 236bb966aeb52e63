#include "tray/apptranslate.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "tray/trayshell.h"
#include "widgets/errorreport.h"
#include "widgets/languagepicker.h"

namespace {

constexpr QSize kClientSize(333, 63);
constexpr QSize kButtonSize(75, 25);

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
    CoolBar1 = new QWidget(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setAccessibleName(QStringLiteral("Languages and buttons"));
    fill->addWidget(CoolBar1);

    // Fixed places, as designed.
    panelLanguage = new QWidget(CoolBar1);
    panelLanguage->setObjectName(QStringLiteral("panelLanguage"));
    panelLanguage->setAccessibleName(QStringLiteral("Languages"));
    panelLanguage->setGeometry(3, 0, 327, 63);
    SourceBox = new lexaro::LanguagePicker(panelLanguage, lexaro::PickerVariant::Tray);
    SourceBox->setObjectName(QStringLiteral("SourceBox"));
    SourceBox->setAccessibleName(QStringLiteral("Source language"));
    SourceBox->setGeometry(4, 6, 148, 20);
    labelTo = new QLabel(panelLanguage);
    labelTo->setObjectName(QStringLiteral("labelTo"));
    lexaro::SetupArrowLabel(labelTo, lexaro::PickerVariant::Tray);
    labelTo->setGeometry(154, 8, 16, 16);
    DestinationBox = new lexaro::LanguagePicker(panelLanguage, lexaro::PickerVariant::Tray);
    DestinationBox->setObjectName(QStringLiteral("DestinationBox"));
    DestinationBox->setAccessibleName(QStringLiteral("Target language"));
    DestinationBox->setGeometry(171, 6, 148, 20);
    const auto start = lexaro::tray::StartSelection(0);
    SourceBox->setCurrentIndex(start.source);
    DestinationBox->setCurrentIndex(start.target);

    Buttons = new QDialogButtonBox(panelLanguage);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    Buttons->setAccessibleName(QStringLiteral("Buttons"));
    Buttons->setGeometry(0, 63 - 36, 327, 36);
    Buttons->setContentsMargins(4, 4, 4, 4);
    OKButton = Buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    CancelButton = Buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    HelpButton = Buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    HelpButton->setObjectName(QStringLiteral("HelpButton"));
    for (QPushButton* b : {OKButton, CancelButton, HelpButton}) {
        b->setFixedSize(kButtonSize);
        b->setAccessibleName(b->text().remove(QLatin1Char('&')));
    }
    HelpButton->hide();
    // OK answers Enter and has no job yet: the dialog stays open.
    OKButton->setDefault(true);
    lexaro::ConnectGuarded(CancelButton, &QPushButton::clicked, this,
                           &TAppTranslate::ButtonsClickCancel);

    setFixedSize(kClientSize);
}

void TAppTranslate::HotKeyShow() {
    if (!isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r(QPoint(), frameGeometry().size());
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
        show();
    }
    raise();
    activateWindow();
}

void TAppTranslate::ButtonsClickCancel() {
    close();
}
