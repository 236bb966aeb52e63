/*
 * Answers the COM calls a desk band makes on its host by passing them to the host window, and
 * lists the bands that are registered. A band holds the site, asks it for the browser object
 * through QueryService, and a Navigate on that object leads back to the same window. Once detach()
 * has cleared the window pointer, calls that need it return E_FAIL.
 */
#include "browserhost/bandhost.h"

#include <QString>

#include "platform/registry/registry.h"

namespace lexaro::browserhost {

HRESULT WebBrowserObject::get_HWND(win::HWND* window) {
    if (!window)
        return E_POINTER;
    *window = 0;
    if (!m_host)
        return E_FAIL;
    *window = m_host->frameWindow();
    return S_OK;
}

HRESULT WebBrowserObject::Navigate(const char16_t* url, com::Variant*, com::Variant*, com::Variant*,
                                   com::Variant*) {
    // The window's navigate() throws on a refused address. An exception must not cross a COM call,
    // so it is turned into a result code here.
    return com::CatchToResult([&]() -> HRESULT {
        if (!url)
            return E_POINTER;
        if (!m_host)
            return E_FAIL;
        m_host->navigate(QString::fromStdU16String(url).toStdString());
        return S_OK;
    });
}

HRESULT BandSite::OnFocusChangeIS(com::IUnknown* object, std::int32_t focus) {
    if (!m_host)
        return E_FAIL;
    m_host->bandFocusChanged(object, focus != 0);
    return S_OK;
}

HRESULT BandSite::GetWindow(win::HWND* window) {
    if (!window)
        return E_POINTER;
    *window = m_host ? m_host->bandSiteWindow() : 0;
    return m_host ? S_OK : E_FAIL;
}

HRESULT BandSite::QueryStatus(const GUID*, std::uint32_t, win::OLECMD*, void*) {
    return E_NOTIMPL;
}

HRESULT BandSite::Exec(const GUID* group, std::uint32_t command, std::uint32_t, com::Variant*,
                       com::Variant*) {
    if (!group || !(*group == win::CGID_DeskBand) || command != win::DBID_BANDINFOCHANGED)
        return E_NOTIMPL;
    if (!m_host)
        return E_FAIL;
    // BandSite has several interface bases, each with its own IUnknown address. The window finds
    // the site by comparing pointers and goes through IOleWindow as well, so both casts must stay
    // the same.
    m_host->bandInfoChanged(static_cast<IOleWindow*>(this));
    return S_OK;
}

HRESULT BandSite::QueryService(const GUID& service, const IID& iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(service == win::SID_SWebBrowserApp) || !m_browser)
        return E_NOINTERFACE;
    return m_browser->QueryInterface(iid, out);
}

std::vector<ToolbarEntry> ListToolbarBands() {
    std::vector<ToolbarEntry> out;
    reg::Registry list(reg::Access::Read);
    list.setRoot(reg::Root::LocalMachine);
    if (!list.openKeyReadOnly(win::kToolbarListKey))
        return out;
    for (const std::string& name : list.valueNames()) {
        const auto clsid = com::ParseGuid(name);
        // A name must both parse as a class identifier and start with a brace; other values under
        // the key are skipped.
        if (!clsid || name.empty() || name.front() != '{')
            continue;
        reg::Registry cls(reg::Access::Read);
        cls.setRoot(reg::Root::ClassesRoot);
        if (!cls.openKeyReadOnly("CLSID\\" + com::FormatGuid(*clsid)) || !cls.valueExists(""))
            continue;
        std::string caption;
        try {
            caption = cls.readString("");
        } catch (const reg::RegistryError&) {
            // A caption that cannot be read as a string costs only this band its place; the rest
            // are still listed.
            continue;
        }
        if (!caption.empty())
            out.push_back({*clsid, caption});
    }
    return out;
}

}  // namespace lexaro::browserhost
