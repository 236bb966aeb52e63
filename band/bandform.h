#pragma once

// TBandForm: the band's window inside the hosting browser: the word mark,
// the two language boxes, Translate and About. It is created by the band
// object as a child of the band site's window and navigates the hosting
// browser; it embeds no browser of its own.

#include <QWidget>
#include <string>

#include "platform/com/unknown.h"
#include "platform/window/shellobjects.h"

class QFrame;
class QLabel;
class QToolButton;

namespace lexaro {
class LanguagePicker;
}

// Sizes and places of the form and its controls.
inline constexpr int kBandFormWidth = 711;
inline constexpr int kBandFormHeight = 32;
inline constexpr int kBandFormConstraint = 59;
inline constexpr int kAboutButtonLeftFrench = 688;

class TBandForm : public QWidget {
    Q_OBJECT
public:
    // A child of the window behind `parentWindow` (its host widget; a window
    // of its own when the handle has none). The form registers a handle of
    // its own, a child of `parentWindow`.
    explicit TBandForm(lexaro::win::HWND parentWindow);
    ~TBandForm() override;

    lexaro::win::HWND handle() const { return m_handle; }
    void setBrowser(lexaro::com::ComPtr<lexaro::win::IWebBrowser2> browser) {
        FBrowser = std::move(browser);
    }

    // Makes the hosting browser navigate to the address (UTF-8); nothing
    // without a browser. A failing result raises ComError.
    void NavigateTo(const std::string& address);
    // The address box text of the browser frame titled as `window`; empty
    // when the frame, its bars or its box cannot be found.
    static std::string ReadAddressBar(lexaro::win::HWND window);

    void FormCreate();
    void SourceBoxChange();
    void GoButtonClick();
    void AboutButtonClick();
    void FormResize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::string selectedPair() const;
    void notifyParentOfClicks(QWidget* control);

    QLabel* WebLabel = nullptr;
    QLabel* TranslatorLabel = nullptr;
    QFrame* Bevel1 = nullptr;
    lexaro::LanguagePicker* SourceBox = nullptr;
    QLabel* ToLabel = nullptr;
    lexaro::LanguagePicker* DestinationBox = nullptr;
    QToolButton* GoButton = nullptr;
    QToolButton* AboutButton = nullptr;

    lexaro::com::ComPtr<lexaro::win::IWebBrowser2> FBrowser;
    int m_language = 0;
    lexaro::win::HWND m_handle = 0;
};
