#pragma once

// The "Interface Translator" dialog: its own language pair, opened by the
// hot-key message and hidden again by Cancel, Esc or its close button. Each
// showing reads the menus of the window that was in front (through the
// accessibility bus, off this thread) and lists them with their translations.

#include <QDialog>
#include <QFutureWatcher>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>

#include "tray/menureader.h"

class QDialogButtonBox;
class QLabel;
class QProcess;
class QPushButton;
class QTreeWidget;

namespace lexaro {
class LanguagePicker;
}

namespace lexaro::tray {

class TAppTranslate : public QDialog {
    Q_OBJECT
public:
    explicit TAppTranslate(QWidget* parent = nullptr);
    ~TAppTranslate() override;

    // The hot-key message's part: shows the dialog (not modal) when it is
    // hidden, centred on the desktop, and brings it to the front. When it
    // was hidden, FormShow runs first and the dialog shows once the reader
    // knows the window in front: the menus are that window's, not ours.
    void HotKeyShow();

    // Empties MenuItemList and starts reading the menus in front.
    void FormShow();
    void ButtonsClickCancel();
    // OK (and Enter): translates the list again with the pair now chosen.
    void ButtonsClickOk();
    // Puts "original<TAB>translation" lines on the clipboard.
    void CopyClick();

    // How the menus are read (tests shorten the time-outs).
    void setMenuReadOptions(const lexaro::tray::MenuReadOptions& options) {
        m_readOptions = options;
    }

signals:
    // The list holds the menus and their translations (or what could not be
    // had is in the status line); the dialog is idle.
    void listFilled();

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
    QPushButton* CopyButton;
    QTreeWidget* MenuList;
    QLabel* StatusLine;
    QStringList MenuItemList;

    void readerOutput();
    void activateWhenFrameKnown();
    void readerDone(bool timedOut);
    void snapshotReady(const lexaro::atspi::Snapshot& s);
    void translationReady();
    void startTranslation();
    void setStatus(const QString& text);
    void fitContents();

    lexaro::tray::MenuReadOptions m_readOptions;
    QProcess* m_reader = nullptr;  // the running reader, if any
    QByteArray m_readerOutput;
    QTimer m_readerDeadline;
    QTimer m_activationLimit;  // the longest the dialog waits to take the focus
    bool m_activationPending = false;
    QFutureWatcher<lexaro::tray::TextTranslation> m_translation;
    std::shared_ptr<std::atomic<bool>> m_cancelTranslation;
    QString m_application;
    QStringList m_translations;  // whole, as the service sent them, beside MenuItemList
    QString m_pendingStatus;     // what the reading said, kept beside the translation's
};

}  // namespace lexaro::tray
