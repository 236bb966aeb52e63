#pragma once

// The host side of a desk band: the site a band is given (its window, focus
// notices, band-info refresh, the hosting browser as a service) and the
// browser object that site hands out. Kept free of widgets so that the host
// window only wires them to its controls.

#include <functional>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/window/shellobjects.h"

namespace lexaro::browserhost {

// What a site and its browser object ask of the host window. The window
// clears the site's pointer when it goes, and every call then fails.
class BandHostWindow {
public:
    virtual ~BandHostWindow() = default;
    virtual win::HWND frameWindow() const = 0;     // IEFrame
    virtual win::HWND bandSiteWindow() const = 0;  // parent of the band windows
    // Navigate the host's own page view; throws on a refused address.
    virtual void navigate(const std::string& address) = 0;
    virtual void bandFocusChanged(com::IUnknown* band, bool focus) = 0;
    virtual void bandInfoChanged(com::IUnknown* site) = 0;
};

class WebBrowserObject final : public com::Object<win::IWebBrowser2> {
public:
    explicit WebBrowserObject(BandHostWindow* host) : m_host(host) {}
    void detach() { m_host = nullptr; }

    HRESULT get_HWND(win::HWND* window) override;
    HRESULT Navigate(const char16_t* url, com::Variant* flags, com::Variant* targetFrameName,
                     com::Variant* postData, com::Variant* headers) override;

private:
    BandHostWindow* m_host;
};

class BandSite final : public com::Object<win::IInputObjectSite, win::IOleWindow,
                                          win::IOleCommandTarget, win::IServiceProvider> {
public:
    BandSite(BandHostWindow* host, com::ComPtr<WebBrowserObject> browser)
        : m_host(host), m_browser(std::move(browser)) {}
    void detach() { m_host = nullptr; }

    HRESULT OnFocusChangeIS(com::IUnknown* object, std::int32_t focus) override;
    HRESULT GetWindow(win::HWND* window) override;
    HRESULT ContextSensitiveHelp(std::int32_t) override { return E_NOTIMPL; }
    HRESULT QueryStatus(const GUID* group, std::uint32_t count, win::OLECMD* commands,
                        void* text) override;
    HRESULT Exec(const GUID* group, std::uint32_t command, std::uint32_t options, com::Variant* in,
                 com::Variant* out) override;
    HRESULT QueryService(const GUID& service, const IID& iid, void** out) override;

private:
    BandHostWindow* m_host;
    com::ComPtr<WebBrowserObject> m_browser;
};

// A band the host can offer: the class and its caption ("&" marks the
// accelerator).
struct ToolbarEntry {
    GUID clsid;
    std::string caption;
};

// The bands listed in HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Internet
// Explorer\Toolbar: each value whose name is a class identifier, with the
// class's default value under HKEY_CLASSES_ROOT\CLSID as its caption. Values
// that name no class identifier, and classes without a caption, are left out.
std::vector<ToolbarEntry> ListToolbarBands();

}  // namespace lexaro::browserhost
