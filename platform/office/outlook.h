#pragma once

// Outlook's application object as far as add-ins use it: its name, and the
// application events raised through the connection point for
// ApplicationEvents, by event number.

#include <cstdint>
#include <string>

#include "platform/com/connection.h"

namespace lexaro::office::outlook {

using com::IDispatch;

// Outlook's _Application.
struct Application : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{00063001-0000-0000-C000-000000000046}");
    virtual HRESULT get_Name(std::string* out) = 0;  // Name

protected:
    ~Application() = default;
};

// The Application class and its event interface.
inline constexpr GUID kApplicationClass =
    com::GuidLiteral("{0006F03A-0000-0000-C000-000000000046}");
inline constexpr GUID kApplicationEvents =
    com::GuidLiteral("{0006304E-0000-0000-C000-000000000046}");
// The PropertyPages object handed to OptionsPagesAdd.
inline constexpr GUID kPropertyPages = com::GuidLiteral("{00063080-0000-0000-C000-000000000046}");

// Event numbers of ApplicationEvents, with their arguments.
enum ApplicationEvent : std::int32_t {
    kItemSend = 61442,         // (item, cancel by reference)
    kNewMail = 61443,          // ()
    kReminder = 61444,         // (item)
    kOptionsPagesAdd = 61445,  // (pages)
    kStartup = 61446,          // ()
    kQuit = 61447,             // ()
};

}  // namespace lexaro::office::outlook
