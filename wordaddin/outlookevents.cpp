/*
 * Attaches to an Outlook application object and turns its numbered events into calls of the
 * matching handler fields. Events come in through the sink that ConnectTo sets up; those without a
 * handler or with an unlisted number are dropped.
 */
#include "wordaddin/outlookevents.h"

#include "platform/office/outlook.h"

namespace lexaro::brevant {

namespace outlook = office::outlook;

TOutlookServer::TOutlookServer(IDispatch* object) {
    // During construction the virtual serverData resolves to this class's version, so an override
    // in a derived class has no effect on this attachment.
    if (object)
        ConnectTo(object);
}

TOutlookServer::~TOutlookServer() {
    Disconnect();
}

TOleServer::ServerData TOutlookServer::serverData() const {
    return {outlook::kApplicationClass, outlook::Application::kIid, outlook::kApplicationEvents};
}

TOutlookApplication::~TOutlookApplication() {
    Disconnect();
}

namespace {

// Gives null for an argument the host left out, so handlers must expect a null object.
ComPtr<IDispatch> ObjectArg(std::span<const Variant> args, std::size_t i) {
    return i < args.size() ? args[i].objectAs<IDispatch>() : nullptr;
}

}  // namespace

void TOutlookApplication::InvokeEvent(com::DISPID event, std::span<const Variant> args) {
    switch (event) {
        case outlook::kItemSend:
            if (OnItemSend) {
                Variant unused(false);
                // Without a by-reference second argument, the handler's answer stays in the local
                // flag.
                Variant& cancel = args.size() > 1 && args[1].isByRef() ? *args[1].target() : unused;
                OnItemSend(ObjectArg(args, 0).get(), cancel);
            }
            break;
        case outlook::kNewMail:
            if (OnNewMail)
                OnNewMail();
            break;
        case outlook::kReminder:
            if (OnReminder)
                OnReminder(ObjectArg(args, 0).get());
            break;
        case outlook::kOptionsPagesAdd:
            if (OnOptionsPagesAdd) {
                const ComPtr<IUnknown> pages(args.empty() ? nullptr : args[0].toObject());
                OnOptionsPagesAdd(pages.query<IDispatch>().get());
            }
            break;
        case outlook::kStartup:
            if (OnStartup)
                OnStartup();
            break;
        case outlook::kQuit:
            if (OnQuit)
                OnQuit();
            break;
        default:
            break;
    }
}

}  // namespace lexaro::brevant
