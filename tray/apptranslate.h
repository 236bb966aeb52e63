#pragma once

// The "Interface Translator" dialog: its own language pair, opened by the
// hot-key message and hidden again by Cancel, Esc or its close button.

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QPushButton;

namespace lexaro {
class LanguagePicker;
}

class TAppTranslate : public QDialog {
    Q_OBJECT
public:
    explicit TAppTranslate(QWidget* parent = nullptr);

    // The hot-key message's part: shows the dialog (not modal) when it is
    // hidden, centred on the desktop, and brings it to the front.
    void HotKeyShow();

    void ButtonsClickCancel();

private:
    QWidget* CoolBar1;
    QWidget* panelLanguage;
    lexaro::LanguagePicker* SourceBox;
    QLabel* labelTo;
    lexaro::LanguagePicker* DestinationBox;
    QDialogButtonBox* Buttons;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QPushButton* HelpButton;
};
