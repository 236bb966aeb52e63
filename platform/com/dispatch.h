#pragma once

// Late binding: members reached by name. A caller asks GetIDsOfNames for the
// number of a property or method (names compare without regard to ASCII
// case), then calls Invoke with that number, the kind of access and the
// arguments.
//
// Unlike the Windows interface, arguments are passed in their natural order
// (first argument first) and only by position; an optional argument left out
// is Variant::missing().

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace lexaro::com {

using DISPID = std::int32_t;

inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr DISPID DISPID_UNKNOWN = -1;

struct IDispatch : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid =
        MakeGuid(0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    // Fills `ids` (DISPID_UNKNOWN for names it does not know; then
    // DISP_E_UNKNOWNNAME).
    virtual HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count, DISPID* ids) = 0;
    // `result` may be null when the caller does not want one.
    virtual HRESULT Invoke(DISPID id, std::uint16_t flags, const Variant* args,
                           std::uint32_t argCount, Variant* result) = 0;

protected:
    ~IDispatch() = default;
};

// Server side: the members an object offers through IDispatch. Each member
// has a number, a name and up to three handlers (get, put, call).
class DispatchTable {
public:
    using Getter = std::function<Variant()>;
    using Putter = std::function<void(const Variant&)>;
    using Method = std::function<Variant(std::span<const Variant>)>;

    DispatchTable& property(DISPID id, std::string name, Getter get, Putter put = {});
    DispatchTable& method(DISPID id, std::string name, Method call);

    HRESULT getIDsOfNames(const char* const* names, std::uint32_t count,
                          DISPID* ids) const noexcept;
    // Catches what the handlers throw and answers with its result code.
    HRESULT invoke(DISPID id, std::uint16_t flags, const Variant* args, std::uint32_t argCount,
                   Variant* result) const noexcept;

private:
    struct Member {
        DISPID id;
        std::string name;
        Getter get;
        Putter put;
        Method call;
    };
    Member& member(DISPID id, std::string name);
    std::vector<Member> m_members;
};

// An argument a method needs: throws DISP_E_PARAMNOTFOUND when left out.
const Variant& RequiredArg(std::span<const Variant> args, std::size_t index);
// An optional argument: null when left out (past the end or missing).
const Variant* OptionalArg(std::span<const Variant> args, std::size_t index);

// Client side. Each throws ComError naming the member and the result code.
DISPID GetDispId(IDispatch* object, std::string_view name);
Variant GetProperty(IDispatch* object, std::string_view name);
void PutProperty(IDispatch* object, std::string_view name, const Variant& value);
Variant CallMethod(IDispatch* object, std::string_view name, std::vector<Variant> args = {});

}  // namespace lexaro::com
