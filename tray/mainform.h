#pragma once

// The tray translator's main window: a small stay-on-top window in the
// bottom-right corner of the work area with a text box, a result browser, a
// tool bar and a status bar, and the notification-area icon with its menu.

#include <QMainWindow>
#include <QMessageBox>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tray/autostart.h"
#include "widgets/browserpane.h"
#include "widgets/errorreport.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QTextEdit;
class QToolBar;
class QToolButton;

namespace lexaro {
class LanguagePicker;
class Publisher;
}  // namespace lexaro

namespace lexaro::tray {

class LazyBrowserPane;
class TAppTranslate;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window as designed and runs FormCreate with the program's
    // arguments (the first one may be "/hide"). The window is not shown:
    // show it unless startsHidden().
    explicit TMainForm(const std::vector<std::string>& arguments = {},
                       const lexaro::BrowserFactory& browserFactory = {},
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    bool startsHidden() const { return m_startHidden; }
    // The dialog the hot-key message opens (created by the program after
    // this window).
    void setAppTranslate(TAppTranslate* dialog) { m_appTranslate = dialog; }
    lexaro::tray::LazyBrowserPane& browser() const { return *IE; }
    QString statusText() const;

    // Event handlers; each runs inside the standard error report's guard.
    void FormCreate();
    void TrayClick();
    // Item heights of the tray menu as the menu measures them.
    void Exit1MeasureItem(const QString& caption, int& width, int& height);
    void Exit1Click();
    void ExitButtonClick();
    void AutoRunClick();
    void AlwaysOnTopClick();
    void DovrelClick();
    void NewButtonClick();
    void OpenButtonClick();
    void PasteButtonClick();
    void TranslateButtonClick();
    void SaveButtonClick();
    void IEDocumentComplete();
    // The hot-key message: opens the dialog, or brings it to the front.
    void WMHotKey();

    // The standard message dialog, centred on this window.
    QMessageBox::StandardButton MessageDlg(const QString& text, lexaro::MessageKind type);
    // Saves the document shown in the browser to the file; says "Nothing to
    // save!" or "Operation failed!" instead of raising.
    void SaveBrowserDocument(lexaro::Browser& browser, const QString& fileName);

    // Where the autostart entry goes: the machine-wide folder, or the
    // person's own when they cannot write the machine-wide one.
    void setAutostartFolders(const lexaro::autostart::Folders& folders) {
        m_autostartFolders = folders;
    }
    // Replace the open and save dialogs (tests); "" means cancelled.
    void setFileToOpenAsker(std::function<QString(QWidget*)> ask) {
        m_askFileToOpen = std::move(ask);
    }
    void setFileToSaveAsker(std::function<QString(QWidget*)> ask) {
        m_askFileToSave = std::move(ask);
    }

signals:
    // The window was closed: the program ends.
    void closed();
    // The browser finished loading a document (any frame).
    void documentComplete(const QString& url);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Notification area icon and its menu.
    QSystemTrayIcon* Tray;
    QMenu* popupTray;
    QAction* Exit1;
    QAction* ShowHide1;
    QAction* N1;
    QAction* AutoRun;
    QAction* AlwaysOnTop;
    QAction* Dovrel;

    // Contents.
    QWidget* Panel1;
    QWidget* CoolBar1;
    QToolBar* ToolBar1;
    QToolButton* NewButton;
    QToolButton* OpenButton;
    QToolButton* PasteButton;
    QWidget* panelLanguage;
    lexaro::LanguagePicker* SourceBox;
    QLabel* labelTo;
    lexaro::LanguagePicker* DestinationBox;
    QToolButton* TranslateButton;
    QToolButton* SaveButton;
    QAction* ToolButton5;
    QToolButton* ExitButton;
    QSplitter* Splitter1;
    QTextEdit* memoText;
    lexaro::tray::LazyBrowserPane* IE;
    QStatusBar* Status;
    QLabel* StatusText;

    void createTrayMenu();
    void createToolBar();
    void connectHandlers();
    void placeInWorkArea();
    void placeOnceFramed();
    void applyFrench();
    lexaro::Publisher& publisher();
    void setStatus(const QString& text);

    std::vector<std::string> m_arguments;
    bool m_startHidden = false;
    // Placed by the start, and not yet with its frame counted.
    bool m_stillAtStart = false;
    TAppTranslate* m_appTranslate = nullptr;
    lexaro::Publisher* m_publisher = nullptr;
    lexaro::autostart::Folders m_autostartFolders;
    std::function<QString(QWidget*)> m_askFileToOpen;
    std::function<QString(QWidget*)> m_askFileToSave;
};

}  // namespace lexaro::tray
