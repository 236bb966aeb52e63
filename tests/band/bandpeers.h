#pragma once

// What the band tests drive the band with: the real module loaded through
// the runtime, a site that records every call the band makes on it, a
// browser that records navigations, and a watcher that answers the band's
// modal boxes as a person would (reading their text, pressing OK).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "band/ostrelids.h"
#include "platform/com/loader.h"
#include "platform/window/shellobjects.h"

namespace lexaro::test {

using com::ComPtr;
using namespace lexaro::win;

// The module stays loaded for the whole test program: its widgets' code
// must outlive every form it made.
inline ComPtr<com::IClassFactory> OstrelFactory() {
    static std::shared_ptr<com::LoadedModule> module = [] {
        auto m = com::LoadedModule::Load(OSTREL_MODULE);
        m->leaveLoaded();
        return m;
    }();
    ComPtr<com::IClassFactory> factory;
    com::Check(
        module->getClassObject(band::kOstrelClsid, com::IClassFactory::kIid, factory.putVoid()),
        "DllGetClassObject");
    return factory;
}

inline ComPtr<IUnknown> NewBand() {
    ComPtr<IUnknown> band;
    com::Check(OstrelFactory()->CreateInstance(nullptr, IUnknown::kIid, band.putVoid()),
               "CreateInstance");
    return band;
}

class RecordingBrowser final : public com::Object<IWebBrowser2> {
public:
    HRESULT get_HWND(HWND* window) override {
        *window = frame;
        return hwndResult;
    }
    HRESULT Navigate(const char16_t* url, Variant* flags, Variant* target, Variant* post,
                     Variant* headers) override {
        navigations.push_back(QString::fromStdU16String(url).toStdString());
        // The band passes one variant holding 0 for all four.
        sameZeroArguments = flags == target && target == post && post == headers &&
                            flags->type() == com::VarType::Int32 && flags->toInt32() == 0;
        return navigateResult;
    }
    HWND frame = 0;
    HRESULT hwndResult = S_OK;
    HRESULT navigateResult = S_OK;
    std::vector<std::string> navigations;
    bool sameZeroArguments = false;
};

// Which of its four interfaces a site offers.
enum SiteOffers : unsigned {
    kOffersInputSite = 1,
    kOffersWindow = 2,
    kOffersCommandTarget = 4,
    kOffersServices = 8,
    kOffersAll = 15,
};

class RecordingSite final
    : public com::Object<IInputObjectSite, IOleWindow, IOleCommandTarget, IServiceProvider> {
public:
    explicit RecordingSite(unsigned offers = kOffersAll) : m_offers(offers) {
        host = std::make_unique<QWidget>();
        host->resize(800, 40);
        window = CreateWindowHandle("BandSite", "", 0, static_cast<void*>(host.get()));
    }
    ~RecordingSite() override { DestroyWindowHandle(window); }

    HRESULT OnFocusChangeIS(IUnknown* object, std::int32_t focus) override {
        focusChanges.push_back(focus);
        focusObjects.push_back(object);
        return S_OK;
    }
    HRESULT GetWindow(HWND* w) override {
        calls.push_back("GetWindow");
        *w = window;
        return S_OK;
    }
    HRESULT ContextSensitiveHelp(std::int32_t) override { return E_NOTIMPL; }
    HRESULT QueryStatus(const GUID*, std::uint32_t, OLECMD*, void*) override { return E_NOTIMPL; }
    HRESULT Exec(const GUID* group, std::uint32_t command, std::uint32_t options, Variant* in,
                 Variant* out) override {
        ExecCall c;
        c.group = group ? *group : GUID{};
        c.command = command;
        c.options = options;
        c.in = in ? *in : Variant();
        c.outWasEmpty = out && out->isEmpty();
        execs.push_back(c);
        return S_OK;
    }
    HRESULT QueryService(const GUID& service, const IID& iid, void** out) override {
        calls.push_back("QueryService " + com::FormatGuid(service) + " " + com::FormatGuid(iid));
        *out = nullptr;
        if (!(service == SID_SWebBrowserApp) || !browser)
            return E_NOINTERFACE;
        return browser->QueryInterface(iid, out);
    }

    struct ExecCall {
        GUID group{};
        std::uint32_t command = 0;
        std::uint32_t options = 0;
        Variant in;
        bool outWasEmpty = false;
    };

    std::unique_ptr<QWidget> host;  // the widget behind the site's window
    HWND window = 0;
    ComPtr<RecordingBrowser> browser = com::MakeObject<RecordingBrowser>();
    std::vector<std::string> calls;
    std::vector<std::int32_t> focusChanges;
    std::vector<IUnknown*> focusObjects;
    std::vector<ExecCall> execs;

    // Hides the interfaces the site was told not to offer.
    HRESULT QueryInterface(const IID& iid, void** out) override {
        const bool hidden =
            (iid == IInputObjectSite::kIid && !(m_offers & kOffersInputSite)) ||
            (iid == IOleWindow::kIid && !(m_offers & kOffersWindow)) ||
            (iid == IOleCommandTarget::kIid && !(m_offers & kOffersCommandTarget)) ||
            (iid == IServiceProvider::kIid && !(m_offers & kOffersServices));
        if (hidden) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(iid, out);
    }

private:
    unsigned m_offers;
};

// What a modal box showed before the watcher pressed its OK / closed it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Closes every modal box that opens while it lives, noting what it showed.
class ModalWatcher {
public:
    ModalWatcher() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            SeenBox seen;
            seen.title = modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen.text = box->text();
                seen.icon = box->icon();
            }
            boxes.push_back(seen);
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(0);
            else
                modal->close();
        });
        m_timer.start();
    }
    std::vector<SeenBox> boxes;

private:
    QTimer m_timer;
};

}  // namespace lexaro::test
