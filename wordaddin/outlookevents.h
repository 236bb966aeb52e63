#pragma once

// uOutlookEvents: wrappers of Outlook's application object and its events.
// The add-in creates one when its host is Outlook and assigns no handler.

#include <functional>

#include "wordaddin/officeplugin.h"

namespace lexaro::brevant {

// Attaches to an existing Outlook application object (never starts one).
class TOutlookServer : public TOleServer {
public:
    // Attached to `object` at once, or detached when it is null.
    explicit TOutlookServer(IDispatch* object = nullptr);
    ~TOutlookServer() override;
    ServerData serverData() const override;
};

class TOutlookApplication : public TOutlookServer {
public:
    using TOutlookServer::TOutlookServer;
    ~TOutlookApplication() override;

    // ApplicationEvents, by event number; the cancel flag of ItemSend is
    // written back to Outlook.
    std::function<void(IDispatch* item, Variant& cancel)> OnItemSend;
    std::function<void()> OnNewMail;
    std::function<void(IDispatch* item)> OnReminder;
    std::function<void(IDispatch* pages)> OnOptionsPagesAdd;
    std::function<void()> OnStartup;
    std::function<void()> OnQuit;

protected:
    void InvokeEvent(com::DISPID event, std::span<const Variant> args) override;
};

}  // namespace lexaro::brevant
