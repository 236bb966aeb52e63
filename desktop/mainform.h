#pragma once

// The desktop translator's main window: tool bar with the language boxes,
// address bar, text column, browser pane and status bar.

#include <QMainWindow>
#include <functional>
#include <optional>
#include <string>

#include "core/browser.h"
#include "widgets/browserpane.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class QToolBar;
class QToolButton;
class TAboutForm;

namespace lexaro {
class LanguagePicker;
class Publisher;
}  // namespace lexaro

// The program's other windows, created by the main window right after its
// own start-up (the described order: main window, converter, about box) as
// its children. A missing factory leaves that window out (tests).
namespace lexaro::quorvia {

class TCurrencyConverter;

struct OtherWindows {
    std::function<TCurrencyConverter*(QWidget* parent)> converter;
    std::function<TAboutForm*(QWidget* parent)> about;
};

// The program's title, carried by its message boxes; each window keeps its
// own caption exactly.
void ApplyApplicationTitle();

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window as designed, restores its placement, runs FormCreate,
    // then creates the other windows.
    explicit TMainForm(const lexaro::BrowserFactory& browserFactory = {},
                       const OtherWindows& others = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    lexaro::Browser& browser() const { return *m_browser; }
    QString statusText() const;

    // Event handlers; each runs inside the standard error report's guard.
    void FormCreate();
    void FormActivate();
    void IEStatusTextChange(const std::string& text);
    void IEBeforeNavigate2(const std::string& url);
    void VisitButtonClick();
    // Returns whether the key was taken (Enter); other keys stay with the box.
    bool AddressEditKeyDown(int key);
    void TranslateBtnClick();
    void BackButtonClick();
    void ForwardButtonClick();
    void SourceBoxChange();
    void OpenBtnClick();
    void TranslateTextBtnClick();
    void SaveButtonClick();
    void PrintMenuClick();
    void CurrencyButtonClick();
    void Index1Click();
    void About1Click();
    void CenterMenuClick();
    void Exit1Click();

    // Replaces the open dialog (tests); returns the chosen path or "" for cancel.
    void setFileToOpenAsker(std::function<QString(QWidget*)> ask) {
        m_askFileToOpen = std::move(ask);
    }

signals:
    // The browser finished loading a document (any frame).
    void documentComplete(const QString& url);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Menus and items.
    QMenu* File1;
    QAction* SaveMenu;
    QAction* PrintMenu;
    QAction* Exit1;
    QMenu* Tools1;
    QAction* ConvertMenu;
    QAction* CenterMenu;
    QMenu* Help1;
    QAction* Index1;
    QAction* About1;

    // Tool bar.
    QToolBar* ToolBar;
    QToolButton* BackButton;
    QToolButton* ForwardButton;
    QToolButton* SaveButton;
    QWidget* LanguagePanel;
    QLabel* SourceLabel;
    lexaro::LanguagePicker* SourceBox;
    QLabel* labelTo;
    QLabel* TargetLabel;
    lexaro::LanguagePicker* DestinationBox;
    QToolButton* CurrencyButton;

    // Address bar.
    QWidget* AddressBar;
    QLabel* AddressLabel;
    QComboBox* AddressEdit;
    QPushButton* VisitButton;
    QPushButton* TranslateBtn;

    // Text column and browser pane.
    QWidget* TextPanel;
    QLabel* TitleLabel;
    QFrame* TitleLine;
    QPushButton* OpenBtn;
    QPushButton* TranslateTextBtn;
    QTextEdit* Source;
    QWidget* IE;

    QStatusBar* Status;
    QLabel* StatusPanel;

    void createMenus();
    void createToolBar();
    QWidget* createAddressBar();
    QWidget* createTextPanel();
    void connectHandlers();
    void restorePlacement();
    void savePlacement() const;
    void applyCaptions(int language);
    const std::string& serviceUrl();

    // Runs a handler inside the error report's guard.
    template <class Fn>
    void guarded(Fn&& fn);

    lexaro::Browser* m_browser = nullptr;
    // The program's other windows: children of this one, null where a test
    // builds this window alone.
    TCurrencyConverter* CurrencyConverter = nullptr;
    TAboutForm* AboutForm = nullptr;
    std::function<QString(QWidget*)> m_askFileToOpen;
    lexaro::Publisher* m_publisher = nullptr;  // one upload at a time, child of the window
    lexaro::Publisher& publisher();
    std::optional<std::string> m_serviceUrl;
};

}  // namespace lexaro::quorvia
