#pragma once

// The add-in side of the office host's connection protocol. A host creates
// each registered add-in and calls, in this order: OnConnection (its
// Application object, how the add-in was loaded, an object standing for the
// add-in in the host's list, a custom array), OnStartupComplete when the
// add-in was loaded with the host's start-up, then at quit OnBeginShutdown
// and OnDisconnection; then it releases the object. OnAddInsUpdate tells of
// a change in the host's add-in list.
//
// Every method returns a result code; an add-in catches whatever it raises.

#include <cstdint>

#include "platform/com/dispatch.h"

namespace lexaro::office {

using com::IDispatch;
using com::Variant;

// How the add-in was loaded (OnConnection).
enum ConnectMode : std::int32_t {
    ext_cm_AfterStartup = 0,
    ext_cm_Startup = 1,
    ext_cm_External = 2,
    ext_cm_CommandLine = 3,
};

// Why it is unloaded (OnDisconnection).
enum DisconnectMode : std::int32_t {
    ext_dm_HostShutdown = 0,
    ext_dm_UserClosed = 1,
};

// The host's custom array: extra values, none in this host.
struct CustomArray {
    Variant* items = nullptr;
    std::uint32_t count = 0;
};

struct IDTExtensibility2 : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");

    virtual HRESULT OnConnection(IDispatch* application, ConnectMode mode, IDispatch* addInInst,
                                 CustomArray* custom) = 0;
    virtual HRESULT OnDisconnection(DisconnectMode mode, CustomArray* custom) = 0;
    virtual HRESULT OnAddInsUpdate(CustomArray* custom) = 0;
    virtual HRESULT OnStartupComplete(CustomArray* custom) = 0;
    virtual HRESULT OnBeginShutdown(CustomArray* custom) = 0;

protected:
    ~IDTExtensibility2() = default;
};

// The host's object for one add-in (the addInInst argument): late-bound
// properties ProgId, Description and Connect.
inline constexpr const char* kAddInProgIdProperty = "ProgId";

}  // namespace lexaro::office
