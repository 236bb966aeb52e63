#pragma once

// uOfficePlugin: the reusable parts of an office add-in. TOleServer attaches
// a wrapper to an object of the host and receives its events; TOfficeButton
// wraps one command-bar button; TOfficeAddIn answers the host's connection
// protocol, tells Word from Outlook and finds or adds command bars and
// buttons.
//
// Everything reaches the host through the office interfaces and late
// binding only, so any host that offers the members named below by
// IDispatch will do (lexaro-office, the Writer bridge).

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/connection.h"
#include "platform/office/addin.h"
#include "platform/office/commandbars.h"

namespace lexaro::brevant {

using com::ComPtr;
using com::IDispatch;
using com::IUnknown;
using com::Variant;

class TOutlookApplication;
class TWordApplication;

// Base of the wrappers: holds the attached object and an event sink
// connected to its connection point for the wrapper's event interface.
// The sink outlives nothing it points at: disconnecting (or destroying the
// wrapper) cuts it off, so an event the host still sends to it goes nowhere.
class TOleServer {
public:
    struct ServerData {
        GUID classId;
        GUID iid;       // the interface the wrapper holds
        GUID eventIid;  // the events it receives
    };

    TOleServer() = default;
    virtual ~TOleServer();
    TOleServer(const TOleServer&) = delete;
    TOleServer& operator=(const TOleServer&) = delete;

    // Disconnect, hold `object` as the wrapper's interface (E_NOINTERFACE
    // when it offers none) and connect the event sink. An object that
    // raises no such events is held all the same, as attaching does.
    void ConnectTo(IDispatch* object);
    // Disconnects the sink and lets the object go; nothing when detached.
    virtual void Disconnect();

    bool connected() const { return static_cast<bool>(m_object); }
    bool eventsConnected() const { return m_events.connected(); }
    // The attached object, for late-bound calls.
    IDispatch* dispatch() const { return m_object.get(); }
    virtual ServerData serverData() const = 0;

protected:
    // Event routing, by event number.
    virtual void InvokeEvent(com::DISPID event, std::span<const Variant> args) = 0;

private:
    struct Route {
        TOleServer* owner;
    };
    ComPtr<IDispatch> m_object;
    std::shared_ptr<Route> m_route;
    ComPtr<com::EventSink> m_sink;
    com::EventConnection m_events;
};

// One command-bar button and its Click event.
class TOfficeButton : public TOleServer {
public:
    // Click(Ctrl, CancelDefault): the clicked control and the by-reference
    // cancel-default flag.
    using ClickHandler = std::function<void(IDispatch* ctrl, Variant& cancelDefault)>;

    ~TOfficeButton() override;
    ServerData serverData() const override;
    ClickHandler OnClick;

protected:
    void InvokeEvent(com::DISPID event, std::span<const Variant> args) override;
};

// What FindOrAddButton instantiates: the class reference of the original.
using ButtonClass = std::function<std::unique_ptr<TOfficeButton>()>;

// The add-in's side of the connection protocol. A derived class adds the
// COM identity (com::Object) and its own behaviour; every method here
// catches whatever it raises and answers with a failure result.
class TOfficeAddIn : public office::IDTExtensibility2 {
public:
    using Base = office::IDTExtensibility2;
    static constexpr GUID kIid = office::IDTExtensibility2::kIid;

    HRESULT OnConnection(IDispatch* application, office::ConnectMode mode, IDispatch* addInInst,
                         office::CustomArray* custom) override;
    HRESULT OnDisconnection(office::DisconnectMode mode, office::CustomArray* custom) override;
    HRESULT OnAddInsUpdate(office::CustomArray* custom) override;
    HRESULT OnStartupComplete(office::CustomArray* custom) override;
    HRESULT OnBeginShutdown(office::CustomArray* custom) override;

    // A bar of the collection by name; with `create`, added at `position`
    // when missing. None without a collection. A failing lookup is "not
    // found", never an error.
    ComPtr<IDispatch> FindOrAddCommandBar(IDispatch* commandBars, std::string_view name,
                                          bool create, std::int32_t position);
    // The button tagged `tag` on `bar`, wrapped and with `onClick`; with
    // `create`, a new control of `controlType` given tag, caption, style and
    // visibility. A button found keeps its own caption, style and visibility.
    std::unique_ptr<TOfficeButton> FindOrAddButton(IDispatch* bar, std::string_view tag,
                                                   bool create, TOfficeButton::ClickHandler onClick,
                                                   std::string_view caption, std::int32_t style,
                                                   bool visible, std::int32_t controlType);

    TOutlookApplication* outlookApp() const { return FOutlookApp.get(); }
    const std::shared_ptr<TWordApplication>& wordApp() const { return FWordApp; }

protected:
    TOfficeAddIn();
    ~TOfficeAddIn();
    // Sets the fields to their start values; the final class's constructor
    // calls it (a base constructor would not reach the override).
    virtual void Initialize();

    // The bodies of the protocol calls; they may throw.
    virtual void doConnection(IDispatch* application);
    virtual void doDisconnection(office::DisconnectMode mode);
    virtual void doStartupComplete() {}
    virtual void doBeginShutdown() {}

    ButtonClass FButtonClass;
    std::unique_ptr<TOutlookApplication> FOutlookApp;
    // Shared so that dialogs can tell when it is gone (see WordApp).
    std::shared_ptr<TWordApplication> FWordApp;
};

// Word's application wrapper: Word's _Application with its event sink
// connected to Word's application events (no handler is assigned).
class TWordApplication : public TOleServer {
public:
    ~TWordApplication() override;
    ServerData serverData() const override;

protected:
    void InvokeEvent(com::DISPID, std::span<const Variant>) override {}
};

// Which host the add-in runs in, from Application.Name: ASCII letters
// compared without case, Outlook before Word before Excel.
enum class HostKind { Other, Outlook, Word, Excel };
HostKind DetectHost(std::string_view applicationName);

}  // namespace lexaro::brevant
