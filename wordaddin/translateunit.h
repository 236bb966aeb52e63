#pragma once

// TranslateUnit: the dialog a click on the add-in's button opens. It holds
// the text taken from Word in an editable pane, publishes it for
// translation with the shared core, shows the translated page, and on
// Return pastes that page into Word in place of the current selection.
//
// Modeless, always on top, and it frees itself when closed. While it
// exists it counts as a live object of the module, so the host does not
// unload the code it runs on.

#include <QWidget>
#include <string>

#include "widgets/browserpane.h"

class QLabel;
class QStatusBar;
class QTextEdit;
class QToolBar;
class QToolButton;

namespace lexaro {
class LanguagePicker;
class Publisher;
}  // namespace lexaro

class TTranslateForm : public QWidget {
    Q_OBJECT
public:
    // `browserFactory` makes the browser pane (the WebEngine one when empty).
    explicit TTranslateForm(const lexaro::BrowserFactory& browserFactory = {},
                            QWidget* parent = nullptr);
    ~TTranslateForm() override;

    // The text from Word, paragraph marks as paragraphs.
    void setSourceText(const std::string& text);
    QString statusText() const;
    lexaro::Browser& browser() const { return *m_browser; }

    // Event handlers; each runs inside the standard error report's guard.
    void FormCreate();
    void FormShow();
    void FromBoxChange();
    void TranslateButtonClick();
    void IEDocumentComplete();
    void ReturnButtonClick();

signals:
    // The browser finished loading a document (any frame).
    void documentComplete(const QString& url);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createToolBar();
    void setStatus(const QString& text);
    lexaro::Publisher& publisher();

    QTextEdit* Source;
    QWidget* CoolBar1;
    QToolBar* ToolBar;
    QWidget* TranslatePanel;
    lexaro::LanguagePicker* FromBox;
    QLabel* labelTo;
    lexaro::LanguagePicker* ToBox;
    QToolButton* TranslateButton;
    QToolButton* ReturnButton;
    QWidget* IE;
    lexaro::Browser* m_browser;
    QStatusBar* Status;
    QLabel* StatusText;

    lexaro::Publisher* m_publisher = nullptr;
    bool m_centred = false;
};
