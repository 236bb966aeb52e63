#pragma once

// TBrowserWindow: the browser stand-in's window, named as the platform's
// browser names its windows so that bands find their way around it: the
// frame "IEFrame" (its text is the window title) holds "WorkerW" >
// "ReBarWindow32" > "ComboBoxEx32", the address box. Bands listed under the
// Toolbars menu are created through the runtime's loader and shown in the
// band area above the page.

#include <QMainWindow>
#include <memory>
#include <vector>

#include "browserhost/bandhost.h"
#include "widgets/browserpane.h"

class QComboBox;
class QMenu;
class QToolButton;

namespace lexaro::browserhost {

class TBrowserWindow : public QMainWindow, public lexaro::browserhost::BandHostWindow {
    Q_OBJECT
public:
    explicit TBrowserWindow(lexaro::BrowserFactory factory = lexaro::CreateWebBrowserPane,
                            QWidget* parent = nullptr);
    ~TBrowserWindow() override;

    // Loads an address as the address box does.
    void openAddress(const QString& address);

    // Creates the band of that class, gives it its site and shows it; throws
    // ComError when the class cannot be created or refuses the site.
    void showBand(const GUID& clsid);
    // Hides and releases it; nothing when it is not shown.
    void hideBand(const GUID& clsid);
    bool isBandShown(const GUID& clsid) const;
    // The band's window (0 when not shown).
    lexaro::win::HWND bandWindow(const GUID& clsid) const;
    // The band area's context menu for that band: the band's items first,
    // then the host's own. The caller owns the menu.
    QMenu* buildBandContextMenu(const GUID& clsid);

    bool bandHasFocus() const { return m_bandHasFocus; }
    int bandInfoRequests() const { return m_bandInfoRequests; }
    lexaro::Browser* browser() const { return m_pane.browser; }

    // BandHostWindow
    lexaro::win::HWND frameWindow() const override { return m_frame; }
    lexaro::win::HWND bandSiteWindow() const override { return m_bandSite; }
    void navigate(const std::string& address) override;
    void bandFocusChanged(lexaro::com::IUnknown* band, bool focus) override;
    void bandInfoChanged(lexaro::com::IUnknown* site) override;

    // Event handlers.
    void AddressBoxReturn();
    void BackButtonClick();
    void ForwardButtonClick();
    void NewWindowClick();
    void ToolbarsMenuShow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct ShownBand {
        GUID clsid;
        lexaro::com::ComPtr<lexaro::com::IUnknown> band;
        lexaro::com::ComPtr<lexaro::browserhost::BandSite> site;
        lexaro::win::HWND window = 0;
        QWidget* widget = nullptr;
        std::uint32_t id = 0;
    };
    ShownBand* findBand(const GUID& clsid);
    const ShownBand* findBand(const GUID& clsid) const;
    void applyBandInfo(ShownBand& band);
    void closeBand(ShownBand& band);
    void setPageTitle(const QString& title);
    void setAddressText(const QString& text);
    void watchBandKeys(QWidget* widget);

    lexaro::BrowserFactory m_factory;
    lexaro::BrowserPane m_pane;
    QToolButton* BackButton = nullptr;
    QToolButton* ForwardButton = nullptr;
    QComboBox* AddressBox = nullptr;
    QToolButton* GoButton = nullptr;
    QWidget* BandArea = nullptr;
    QMenu* ToolbarsMenu = nullptr;

    lexaro::com::ComPtr<lexaro::browserhost::WebBrowserObject> m_browserObject;
    std::vector<ShownBand> m_bands;
    std::uint32_t m_nextBandId = 1;
    bool m_bandHasFocus = false;
    int m_bandInfoRequests = 0;

    lexaro::win::HWND m_frame = 0;
    lexaro::win::HWND m_worker = 0;
    lexaro::win::HWND m_rebar = 0;
    lexaro::win::HWND m_addressWindow = 0;
    lexaro::win::HWND m_bandSite = 0;
};

inline constexpr const char* kBrowserTitle = "Lexaro Browser";

}  // namespace lexaro::browserhost
