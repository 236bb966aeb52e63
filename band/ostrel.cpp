// Ostrel: the browser band module. TOstrel is the desk band object the host
// drives; its factory registers the band so that the host lists it among
// its toolbars.

#include <QMessageBox>
#include <QPointer>
#include <array>
#include <string>

#include "band/bandform.h"
#include "band/ostrelids.h"
#include "core/settings.h"
#include "platform/com/module.h"
#include "platform/registry/registry.h"
#include "platform/window/shellobjects.h"
#include "widgets/errorreport.h"

using namespace lexaro;
using com::ComPtr;
using namespace lexaro::win;

namespace {

constexpr std::int32_t kTrue = -1;  // a boolean with all bits set

class TOstrel final : public com::Object<IInputObject, IContextMenu, IObjectWithSite,
                                         IPersistStreamInit, IDeskBand> {
public:
    ~TOstrel() override { delete FBandForm.data(); }

    // IObjectWithSite
    HRESULT SetSite(IUnknown* site) override {
        return com::CatchToResult([&]() -> HRESULT {
            if (!site)
                return S_OK;
            ComPtr<IUnknown> s(site);
            ComPtr<IInputObjectSite> inputSite = s.query<IInputObjectSite>();
            ComPtr<IOleWindow> window = s.query<IOleWindow>();
            ComPtr<IOleCommandTarget> target = s.query<IOleCommandTarget>();
            ComPtr<IServiceProvider> services =
                target ? target.query<IServiceProvider>() : ComPtr<IServiceProvider>();
            if (!inputSite || !window || !target || !services)
                return E_NOINTERFACE;
            FSite = inputSite;
            HWND parent = 0;
            window->GetWindow(&parent);
            FParentWindow = parent;
            FCommandTarget = target;
            FBrowser.reset();
            services->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid, FBrowser.putVoid());
            return S_OK;
        });
    }
    HRESULT GetSite(const IID& iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!FSite)
            return E_FAIL;
        return FSite->QueryInterface(iid, out);
    }

    // IOleWindow
    HRESULT GetWindow(HWND* window) override {
        return com::CatchToResult([&] {
            if (!FBandForm) {
                FBandForm = new TBandForm(FParentWindow);
                FBandForm->setBrowser(FBrowser);
                const HWND h = FBandForm->handle();
                FSavedWindowProc =
                    SetWindowProc(h, [this](HWND w, unsigned m, WPARAM wp, LPARAM lp) {
                        return BandWindowProc(w, m, wp, lp);
                    });
            }
            if (window)
                *window = FBandForm->handle();
        });
    }
    HRESULT ContextSensitiveHelp(std::int32_t) override { return E_NOTIMPL; }

    // IDockingWindow
    HRESULT ShowDW(std::int32_t show) override {
        FHasFocus = show != 0;
        NotifyFocusChange(FHasFocus);
        return S_OK;
    }
    HRESULT CloseDW(std::uint32_t) override {
        if (FBandForm) {
            // The window procedure hook refers to this object: gone with the form.
            delete FBandForm.data();
            FBandForm.clear();
            FSavedWindowProc = nullptr;
        }
        return S_OK;
    }
    HRESULT ResizeBorderDW(const RECT*, IUnknown*, std::int32_t) override { return E_NOTIMPL; }

    // IDeskBand
    HRESULT GetBandInfo(std::uint32_t bandId, std::uint32_t, DESKBANDINFO* info) override {
        FBandID = bandId;
        if (!info)
            return S_OK;
        const int width = FBandForm ? FBandForm->width() : 0;
        const int height = FBandForm ? FBandForm->height() : 0;
        info->ptMinSize = {width, 24};
        info->ptMaxSize = {22, 24};
        info->ptIntegral = {1, 1};
        info->ptActual = {width, height};
        info->dwModeFlags = DBIMF_NORMAL;
        info->dwMask &= ~DBIM_BKCOLOR;
        return S_OK;
    }

    // IInputObject
    HRESULT UIActivateIO(std::int32_t activate, MSG*) override {
        FHasFocus = activate != 0;
        if (FHasFocus && FBandForm)
            FBandForm->setFocus(Qt::OtherFocusReason);
        return S_OK;
    }
    HRESULT HasFocusIO() override { return FHasFocus ? S_OK : S_FALSE; }
    HRESULT TranslateAcceleratorIO(MSG* message) override {
        if (!message)
            return S_OK;
        if (message->wParam == VK_TAB)
            return S_FALSE;
        TranslateMessage(*message);
        DispatchMessage(*message);
        return S_OK;
    }

    // IContextMenu
    HRESULT QueryContextMenu(HMENU menu, std::uint32_t index, std::uint32_t firstId, std::uint32_t,
                             std::uint32_t) override {
        // Each insertion at the same position pushes the earlier ones down.
        InsertMenu(menu, index, MF_STRING | MF_BYPOSITION, firstId + 2, "About...");
        InsertMenu(menu, index, MF_STRING | MF_BYPOSITION, firstId + 1, "Lexaro on the Web");
        InsertMenu(menu, index, MF_STRING | MF_BYPOSITION, firstId, "Update Bandinfo");
        FMenuItemCount = 3;
        return 3;
    }
    HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) override {
        return com::CatchToResult([&]() -> HRESULT {
            if (!info)
                return E_INVALIDARG;
            // Anything above the low word means a verb string, not an offset.
            if ((info->verb >> 16) != 0)
                return E_FAIL;
            const std::int32_t n = static_cast<std::int32_t>(info->verb & 0xFFFF);
            if (n > FMenuItemCount - 1)
                return E_FAIL;
            switch (n) {
                case 0:
                    RefreshBandInfo();
                    break;
                case 1:
                    if (FBandForm)
                        FBandForm->NavigateTo(Settings::load().BandMenuUrl());
                    break;
                case 2:
                    QMessageBox::information(FBandForm, ApplicationTitle(),
                                             QStringLiteral("Band Objects ver. 1.1"));
                    break;
            }
            return S_OK;
        });
    }
    HRESULT GetCommandString(std::uintptr_t, std::uint32_t, std::uint32_t*, char*,
                             std::uint32_t) override {
        return S_OK;
    }

    // IPersist, IPersistStreamInit
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = band::kOstrelClsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT Save(IStream*, std::int32_t) override { return S_OK; }
    HRESULT GetSizeMax(std::uint64_t*) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return E_NOTIMPL; }

private:
    void NotifyFocusChange(bool hasFocus) {
        if (FSite)
            FSite->OnFocusChangeIS(unknown(), hasFocus ? kTrue : 0);
    }

    LRESULT BandWindowProc(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_PARENTNOTIFY) {
            FHasFocus = true;
            NotifyFocusChange(true);
        }
        return FSavedWindowProc ? FSavedWindowProc(window, message, wParam, lParam) : 0;
    }

    void RefreshBandInfo() {
        if (!FCommandTarget)
            return;
        com::Variant in(static_cast<std::int32_t>(FBandID));
        com::Variant out;
        FCommandTarget->Exec(&CGID_DeskBand, DBID_BANDINFOCHANGED, 0, &in, &out);
    }

    std::int32_t FMenuItemCount = 0;
    bool FHasFocus = false;
    std::uint32_t FBandID = 0;
    WindowProc FSavedWindowProc;
    HWND FParentWindow = 0;
    ComPtr<IInputObjectSite> FSite;
    ComPtr<IOleCommandTarget> FCommandTarget;
    // Guarded: the host may destroy its band area, and the form with it,
    // before it closes the band.
    QPointer<TBandForm> FBandForm;
    ComPtr<IWebBrowser2> FBrowser;
};

// ---- Registration --------------------------------------------------------

const std::string kClsidText = com::FormatGuid(band::kOstrelClsid);
const std::string kClassKey = "CLSID\\" + kClsidText;
const char* const kCategoriesCache =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Discardable\\PostSetup\\Component "
    "Categories\\";

// A delete that finds nothing, or cannot reach the key, is silent.
void DeleteTreeQuietly(reg::Root root, const std::string& path) {
    try {
        reg::Registry r;
        r.setRoot(root);
        if (r.keyExists(path))
            r.deleteTree(path);
    } catch (const reg::RegistryError&) {
    }
}

// Opens (creating) and writes; a key that cannot be opened skips its write.
void WriteIfOpened(reg::Root root, const std::string& path, const char* name, const char* value) {
    reg::Registry r;
    r.setRoot(root);
    if (!r.openKey(path, true))
        return;
    if (name)
        r.writeString(name, value);
    r.closeKey();
}

void RegisterBand() {
    DeleteTreeQuietly(reg::Root::CurrentUser,
                      std::string(kCategoriesCache) + com::FormatGuid(CATID_InfoBand) + "\\Enum");
    DeleteTreeQuietly(reg::Root::CurrentUser,
                      std::string(kCategoriesCache) + com::FormatGuid(CATID_CommBand) + "\\Enum");
    WriteIfOpened(reg::Root::ClassesRoot, kClassKey, "", "&Lexaro");
    WriteIfOpened(reg::Root::ClassesRoot, kClassKey + "\\InProcServer32", "ThreadingModel",
                  "Apartment");
    WriteIfOpened(reg::Root::ClassesRoot,
                  kClassKey + "\\Implemented Categories\\" + com::FormatGuid(CATID_CommBand),
                  nullptr, nullptr);
    WriteIfOpened(reg::Root::LocalMachine, win::kToolbarListKey, kClsidText.c_str(), "");
}

void UnregisterBand() {
    DeleteTreeQuietly(reg::Root::ClassesRoot,
                      kClassKey + "\\Implemented Categories\\" + com::FormatGuid(CATID_CommBand));
    DeleteTreeQuietly(reg::Root::ClassesRoot, kClassKey + "\\InProcServer32");
    DeleteTreeQuietly(reg::Root::ClassesRoot, kClassKey);
    try {
        reg::Registry r;
        r.setRoot(reg::Root::LocalMachine);
        if (r.openKey(win::kToolbarListKey, false))
            r.deleteValue(kClsidText);
    } catch (const reg::RegistryError&) {
    }
}

// The base unregistration: the server key, then the class key, each alone
// (a key that still has subkeys stays); errors are ignored.
void UnregisterBaseKeys() {
    for (const std::string& key : {kClassKey + "\\InprocServer32", kClassKey}) {
        try {
            reg::Registry r;
            r.setRoot(reg::Root::ClassesRoot);
            r.deleteKey(key);
        } catch (const reg::RegistryError&) {
        }
    }
}

// The embedded type library: it describes no types and exists to be registered.
const com::TypeLibrary kTypeLibrary{
    "Ostrel", band::kOstrelLibid, 1, 0, 1033, "Ostrel Library", {}, {}, {}};

com::ClassFactory& Factory() {
    // One factory for the module's life, made at first use; every
    // CreateInstance makes a new band.
    static com::ClassFactory factory(com::CreatorOf<TOstrel>());
    return factory;
}

const com::ModuleDefinition& OstrelModule() {
    // No ProgID; no threading model from the base step (the band's own step
    // writes "Apartment"); the type library is registered apart, before the
    // classes, so the class key carries no TypeLib subkey.
    static const std::array<com::ClassEntry, 1> classes{
        com::ClassEntry{band::kOstrelClsid, nullptr, "Lexaro", nullptr, nullptr, &Factory()}};
    static const com::ModuleDefinition def{classes, nullptr};
    return def;
}

std::filesystem::path ThisModule();

}  // namespace

LEXARO_COM_EXPORT std::uint32_t LexaroComAbiVersion(void) {
    return LEXARO_COM_ABI_VERSION;
}

LEXARO_COM_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) {
    return com::CatchToResult([&] {
        // Message boxes of the band carry the product's name.
        if (ApplicationTitle().isEmpty())
            SetApplicationTitle(QStringLiteral("Lexaro"));
        return com::ModuleGetClassObject(OstrelModule(), clsid, iid, out);
    });
}

LEXARO_COM_EXPORT HRESULT DllCanUnloadNow(void) {
    return com::ModuleCanUnloadNow();
}

LEXARO_COM_EXPORT HRESULT DllRegisterServer(void) {
    return com::CatchRegistryToResult([&] {
        const std::filesystem::path path = ThisModule();
        com::RegisterTypeLib(kTypeLibrary, path);
        com::RegisterClasses(OstrelModule(), path);
        RegisterBand();
    });
}

LEXARO_COM_EXPORT HRESULT DllUnregisterServer(void) {
    return com::CatchRegistryToResult([&] {
        com::UnregisterTypeLib(kTypeLibrary);
        UnregisterBaseKeys();
        UnregisterBand();
        // The steps above pass over what they cannot remove; what is left
        // is reported, not called a success.
        com::CheckRemoved(reg::Root::ClassesRoot, kClassKey);
    });
}

namespace {
std::filesystem::path ThisModule() {
    return com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
}
}  // namespace
