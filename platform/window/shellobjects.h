#pragma once

// The shell and browser interfaces a desk band and its host speak, with the
// identifiers the platform gives them. Only the members the band and the
// host use are declared; each interface keeps its platform order so that a
// band written against the platform reads the same.

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/window/window.h"

namespace lexaro::win {

using com::IUnknown;
using com::Variant;

struct RECT {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct POINTL {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// GetBandInfo's record. The mask says which members the container wants.
inline constexpr std::uint32_t DBIM_MINSIZE = 0x0001;
inline constexpr std::uint32_t DBIM_MAXSIZE = 0x0002;
inline constexpr std::uint32_t DBIM_INTEGRAL = 0x0004;
inline constexpr std::uint32_t DBIM_ACTUAL = 0x0008;
inline constexpr std::uint32_t DBIM_TITLE = 0x0010;
inline constexpr std::uint32_t DBIM_MODEFLAGS = 0x0020;
inline constexpr std::uint32_t DBIM_BKCOLOR = 0x0040;
inline constexpr std::uint32_t DBIMF_NORMAL = 0x0000;

struct DESKBANDINFO {
    std::uint32_t dwMask = 0;
    POINTL ptMinSize;
    POINTL ptMaxSize;
    POINTL ptIntegral;
    POINTL ptActual;
    char16_t wszTitle[256] = {};
    std::uint32_t dwModeFlags = 0;
    std::uint32_t crBkgnd = 0;
};

// The band notification command group is the identifier of IDeskBand.
inline constexpr GUID CGID_DeskBand = com::GuidLiteral("{EB0FE172-1A3A-11D0-89B3-00A0C90A90AC}");
inline constexpr std::uint32_t DBID_BANDINFOCHANGED = 0;

inline constexpr GUID CATID_InfoBand = com::GuidLiteral("{00021493-0000-0000-C000-000000000046}");
inline constexpr GUID CATID_CommBand = com::GuidLiteral("{00021494-0000-0000-C000-000000000046}");

// Where a browser lists the toolbars it offers (under HKEY_LOCAL_MACHINE):
// one value per band, named by its class identifier.
inline constexpr const char* kToolbarListKey = "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";

// The service under which a site hands out the hosting browser.
inline constexpr GUID SID_SWebBrowserApp =
    com::GuidLiteral("{0002DF05-0000-0000-C000-000000000046}");

struct IOleWindow : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{00000114-0000-0000-C000-000000000046}");
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(std::int32_t enterMode) = 0;

protected:
    ~IOleWindow() = default;
};

struct IDockingWindow : IOleWindow {
    using Base = IOleWindow;
    static constexpr GUID kIid = com::GuidLiteral("{012DD920-7B26-11D0-8CA9-00A0C92DBFE8}");
    virtual HRESULT ShowDW(std::int32_t show) = 0;
    virtual HRESULT CloseDW(std::uint32_t reserved) = 0;
    virtual HRESULT ResizeBorderDW(const RECT* border, IUnknown* toolbarSite,
                                   std::int32_t reserved) = 0;

protected:
    ~IDockingWindow() = default;
};

struct IDeskBand : IDockingWindow {
    using Base = IDockingWindow;
    static constexpr GUID kIid = CGID_DeskBand;
    virtual HRESULT GetBandInfo(std::uint32_t bandId, std::uint32_t viewMode,
                                DESKBANDINFO* info) = 0;

protected:
    ~IDeskBand() = default;
};

struct IInputObject : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{68284FAA-6A48-11D0-8C78-00C04FD918B4}");
    virtual HRESULT UIActivateIO(std::int32_t activate, MSG* message) = 0;
    virtual HRESULT HasFocusIO() = 0;
    virtual HRESULT TranslateAcceleratorIO(MSG* message) = 0;

protected:
    ~IInputObject() = default;
};

struct IInputObjectSite : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{F1DB8392-7331-11D0-8C99-00A0C92DBFE8}");
    // `focus`: a boolean, all bits set for true.
    virtual HRESULT OnFocusChangeIS(IUnknown* object, std::int32_t focus) = 0;

protected:
    ~IInputObjectSite() = default;
};

struct IObjectWithSite : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{FC4801A3-2BA9-11CF-A229-00AA003D7352}");
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(const IID& iid, void** out) = 0;

protected:
    ~IObjectWithSite() = default;
};

struct OLECMD {
    std::uint32_t cmdID = 0;
    std::uint32_t cmdf = 0;
};

struct IOleCommandTarget : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{B722BCCB-4E68-101B-A2BC-00AA00404770}");
    virtual HRESULT QueryStatus(const GUID* group, std::uint32_t count, OLECMD* commands,
                                void* text) = 0;
    virtual HRESULT Exec(const GUID* group, std::uint32_t command, std::uint32_t options,
                         Variant* in, Variant* out) = 0;

protected:
    ~IOleCommandTarget() = default;
};

struct IServiceProvider : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{6D5140C1-7436-11CE-8034-00AA006009FA}");
    virtual HRESULT QueryService(const GUID& service, const IID& iid, void** out) = 0;

protected:
    ~IServiceProvider() = default;
};

// InvokeCommand's record. `verb` is a command offset in its low word when
// everything above the low word is zero, else the address of a verb string.
struct CMINVOKECOMMANDINFO {
    std::uint32_t cbSize = sizeof(CMINVOKECOMMANDINFO);
    std::uint32_t fMask = 0;
    HWND hwnd = 0;
    std::uintptr_t verb = 0;
    const char* parameters = nullptr;
    const char* directory = nullptr;
    std::int32_t nShow = 0;
};

inline constexpr std::uint32_t CMF_NORMAL = 0x0000;
inline constexpr std::uint32_t CMF_DEFAULTONLY = 0x0001;

struct IContextMenu : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{000214E4-0000-0000-C000-000000000046}");
    virtual HRESULT QueryContextMenu(HMENU menu, std::uint32_t index, std::uint32_t firstId,
                                     std::uint32_t lastId, std::uint32_t flags) = 0;
    virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) = 0;
    virtual HRESULT GetCommandString(std::uintptr_t command, std::uint32_t type,
                                     std::uint32_t* reserved, char* buffer, std::uint32_t size) = 0;

protected:
    ~IContextMenu() = default;
};

struct IStream : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{0000000C-0000-0000-C000-000000000046}");

protected:
    ~IStream() = default;
};

struct IPersist : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{0000010C-0000-0000-C000-000000000046}");
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStreamInit : IPersist {
    using Base = IPersist;
    static constexpr GUID kIid = com::GuidLiteral("{7FD52380-4E07-101B-AE2D-08002B2EC713}");
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, std::int32_t clearDirty) = 0;
    virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;
    virtual HRESULT InitNew() = 0;

protected:
    ~IPersistStreamInit() = default;
};

// The hosting browser, as far as a band drives it: its top-level window and
// navigation. The address is a wide string; the four optional arguments are
// variants the browser reads (flags, target frame, post data, headers).
struct IWebBrowser2 : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid = com::GuidLiteral("{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}");
    virtual HRESULT get_HWND(HWND* window) = 0;
    virtual HRESULT Navigate(const char16_t* url, Variant* flags, Variant* targetFrameName,
                             Variant* postData, Variant* headers) = 0;

protected:
    ~IWebBrowser2() = default;
};

}  // namespace lexaro::win
