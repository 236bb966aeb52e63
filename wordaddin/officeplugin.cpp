/*
 * Attaches wrappers to objects of an office host, brings their events back and answers the host's
 * connection calls. OnConnection reads the application's name and makes a Word or an Outlook
 * wrapper; ConnectTo then holds the object and connects a sink, whose events pass through a Route
 * to InvokeEvent. Bars and buttons are looked up first and added only on request. Initialize has
 * to run before FindOrAddButton, because it sets the factory that makes the button wrappers.
 */
#include "wordaddin/officeplugin.h"

#include "platform/com/dispatch.h"
#include "platform/office/word.h"
#include "platform/text/ascii.h"
#include "wordaddin/outlookevents.h"

namespace lexaro::brevant {

using com::CallMethod;
using com::CatchToResult;
using com::ComError;
using com::GetProperty;
using com::PutProperty;

TOleServer::~TOleServer() {
    // Derived parts are gone by now; only the sink is left to cut off.
    if (m_route)
        m_route->owner = nullptr;
    m_events.disconnect();
}

// Detaches before anything can fail, so a call that throws leaves this wrapper without an object
// instead of on its former one.
void TOleServer::ConnectTo(IDispatch* object) {
    Disconnect();
    if (!object)
        throw ComError(E_POINTER, "There is no object to attach to.");
    const ServerData data = serverData();
    ComPtr<IUnknown> held;
    com::Check(object->QueryInterface(data.iid, held.putVoid()),
               "The object does not offer " + com::FormatGuid(data.iid));
    // Every interface here is dual: the wrapper talks to it through IDispatch.
    m_object = held.query<IDispatch>();
    if (!m_object)
        throw ComError(E_NOINTERFACE, "The object is not dispatchable.");
    // The sink's handler holds the route weakly, and the route holds a plain pointer to the
    // wrapper. If the host keeps the sink longer than the wrapper lives, the handler finds no
    // route or no owner and drops the event.
    m_route = std::make_shared<Route>(Route{this});
    m_sink = com::MakeObject<com::EventSink>(
        data.eventIid,
        [route = std::weak_ptr<Route>(m_route)](com::DISPID event, std::span<const Variant> args) {
            const auto r = route.lock();
            if (r && r->owner)
                r->owner->InvokeEvent(event, args);
        });
    try {
        m_events.connect(m_object.get(), data.eventIid, m_sink.get());
    } catch (const ComError&) {
        // As attaching does: an object without these events is held anyway.
    }
}

void TOleServer::Disconnect() {
    // Resetting the route alone isn't enough: a handler that is just running may hold it through
    // its lock, so the owner is cleared as well.
    if (m_route)
        m_route->owner = nullptr;
    m_route.reset();
    m_events.disconnect();
    m_sink.reset();
    m_object.reset();
}

// Disconnects while this class's InvokeEvent can still be called. In the base destructor the
// derived part is already gone, and an event would meet a pure virtual method.
TOfficeButton::~TOfficeButton() {
    Disconnect();
}

TOleServer::ServerData TOfficeButton::serverData() const {
    // A plain button wrapper attaches to Office's button class.
    return {office::CommandBarButton::kIid, office::CommandBarButton::kIid,
            office::kCommandBarButtonEvents};
}

void TOfficeButton::InvokeEvent(com::DISPID event, std::span<const Variant> args) {
    if (event != office::kClickEvent || !OnClick)
        return;
    ComPtr<IDispatch> ctrl;
    if (!args.empty())
        ctrl = args[0].objectAs<IDispatch>();
    Variant unused(false);
    // The handler gets a flag to write to in either case: the host's own variable when the second
    // argument is by reference, otherwise a local one whose value is dropped.
    Variant& cancel = args.size() > 1 && args[1].isByRef() ? *args[1].target() : unused;
    OnClick(ctrl.get(), cancel);
}

TWordApplication::~TWordApplication() {
    Disconnect();
}

TOleServer::ServerData TWordApplication::serverData() const {
    return {com::GuidLiteral("{000209FF-0000-0000-C000-000000000046}"),
            office::word::Application::kIid, office::word::kApplicationEvents};
}

// Looks for a part of the name, so "Microsoft Word" gives Word, while a name with both "outlook"
// and "word" in it gives Outlook.
HostKind DetectHost(std::string_view applicationName) {
    const std::string name = ascii::ToLowerCopy(applicationName);
    if (name.find("outlook") != std::string::npos)
        return HostKind::Outlook;
    if (name.find("word") != std::string::npos)
        return HostKind::Word;
    if (name.find("excel") != std::string::npos)
        return HostKind::Excel;
    return HostKind::Other;
}

TOfficeAddIn::TOfficeAddIn() = default;

TOfficeAddIn::~TOfficeAddIn() = default;

void TOfficeAddIn::Initialize() {
    FButtonClass = [] { return std::make_unique<TOfficeButton>(); };
    FOutlookApp.reset();
    FWordApp.reset();
}

HRESULT TOfficeAddIn::OnConnection(IDispatch* application, office::ConnectMode, IDispatch*,
                                   office::CustomArray*) {
    return CatchToResult([&] { doConnection(application); });
}

HRESULT TOfficeAddIn::OnDisconnection(office::DisconnectMode mode, office::CustomArray*) {
    return CatchToResult([&] { doDisconnection(mode); });
}

HRESULT TOfficeAddIn::OnAddInsUpdate(office::CustomArray*) {
    return S_OK;
}

HRESULT TOfficeAddIn::OnStartupComplete(office::CustomArray*) {
    return CatchToResult([&] { doStartupComplete(); });
}

HRESULT TOfficeAddIn::OnBeginShutdown(office::CustomArray*) {
    return CatchToResult([&] { doBeginShutdown(); });
}

void TOfficeAddIn::doConnection(IDispatch* application) {
    const std::string name = GetProperty(application, "Name").toString();
    switch (DetectHost(name)) {
        case HostKind::Outlook:
            FOutlookApp = std::make_unique<TOutlookApplication>(nullptr);
            FOutlookApp->ConnectTo(application);
            break;
        case HostKind::Word: {
            auto word = std::make_shared<TWordApplication>();
            // Stored before it is attached: if ConnectTo throws, wordApp() is non-null but its
            // dispatch() is null.
            FWordApp = word;
            word->ConnectTo(application);
            break;
        }
        // Not an error: the connection succeeds, just without an application wrapper.
        case HostKind::Excel:
        case HostKind::Other:
            break;
    }
}

void TOfficeAddIn::doDisconnection(office::DisconnectMode) {
    FOutlookApp.reset();
    FWordApp.reset();
}

ComPtr<IDispatch> TOfficeAddIn::FindOrAddCommandBar(IDispatch* commandBars, std::string_view name,
                                                    bool create, std::int32_t position) {
    if (!commandBars)
        return nullptr;
    ComPtr<IDispatch> bar;
    try {
        bar = CallMethod(commandBars, "Item", {Variant(name)}).objectAs<IDispatch>();
    } catch (const std::exception&) {
        bar.reset();  // no such bar
    }
    // A lookup that threw and one that gave no object both end up here. An error from Add isn't
    // caught and reaches the caller.
    if (!bar && create)
        bar = CallMethod(commandBars, "Add",
                         {Variant(name), Variant(position), Variant::missing(), Variant::missing()})
                  .objectAs<IDispatch>();
    return bar;
}

std::unique_ptr<TOfficeButton> TOfficeAddIn::FindOrAddButton(
    IDispatch* bar, std::string_view tag, bool create, TOfficeButton::ClickHandler onClick,
    std::string_view caption, std::int32_t style, bool visible, std::int32_t controlType) {
    if (!bar)
        return nullptr;
    const Variant missing = Variant::missing();
    // FindControl takes type, id, tag, visible and recursive in that order, so the tag alone
    // decides the match.
    ComPtr<IDispatch> control =
        CallMethod(bar, "FindControl", {missing, missing, Variant(tag), missing, missing})
            .objectAs<IDispatch>();
    if (control) {
        std::unique_ptr<TOfficeButton> button = FButtonClass();
        button->ConnectTo(control.get());
        button->OnClick = std::move(onClick);
        return button;
    }
    if (!create)
        return nullptr;
    const ComPtr<IDispatch> controls = GetProperty(bar, "Controls").objectAs<IDispatch>();
    control = CallMethod(controls.get(), "Add",
                         {Variant(controlType), missing, missing, missing, missing})
                  .objectAs<IDispatch>();
    if (!control)
        throw ComError(E_FAIL, "The command bar gave no new control.");
    std::unique_ptr<TOfficeButton> button = FButtonClass();
    button->ConnectTo(control.get());
    IDispatch* b = button->dispatch();
    // The tag is what the FindControl call above searches for; without it, a later call for the
    // same button would add another one.
    PutProperty(b, "Tag", Variant(tag));
    PutProperty(b, "Caption", Variant(caption));
    PutProperty(b, "Style", Variant(style));
    PutProperty(b, "Visible", Variant(visible));
    // Assigned last, so a click that arrives while the button is still being set up finds no
    // handler and is ignored.
    button->OnClick = std::move(onClick);
    return button;
}

}  // namespace lexaro::brevant
