/*
 * Implements calls by name on both sides. On the object's side, DispatchTable maps names to
 * numbers and numbers to handlers, and turns what handlers throw into result codes. On the
 * caller's side, the free functions look up the number with GetDispId, call Invoke and turn
 * failure codes back into ComError. RequiredArg and OptionalArg help handlers read their
 * positional arguments.
 */
#include "platform/com/dispatch.h"

#include "platform/text/ascii.h"

namespace lexaro::com {

// Finds or adds the entry for a number. An existing entry keeps its first name and the new one is
// dropped. The reference is good only until the next entry is added, since the vector may move its
// elements.
DispatchTable::Member& DispatchTable::member(DISPID id, std::string name) {
    for (Member& m : m_members)
        if (m.id == id)
            return m;
    m_members.push_back(Member{id, std::move(name), {}, {}, {}});
    return m_members.back();
}

// Replaces both accessors but leaves a call handler under the same number alone. With no putter
// given, a put is answered with DISP_E_MEMBERNOTFOUND.
DispatchTable& DispatchTable::property(DISPID id, std::string name, Getter get, Putter put) {
    Member& m = member(id, std::move(name));
    m.get = std::move(get);
    m.put = std::move(put);
    return *this;
}

DispatchTable& DispatchTable::method(DISPID id, std::string name, Method call) {
    member(id, std::move(name)).call = std::move(call);
    return *this;
}

HRESULT DispatchTable::getIDsOfNames(const char* const* names, std::uint32_t count,
                                     DISPID* ids) const noexcept {
    if ((!names || !ids) && count)
        return E_POINTER;
    HRESULT hr = S_OK;
    // One unknown name does not stop the loop: for three names with the second unknown, the first
    // and third still get their numbers while the result is DISP_E_UNKNOWNNAME.
    for (std::uint32_t i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (!names[i]) {
            hr = DISP_E_UNKNOWNNAME;
            continue;
        }
        // The search runs to the end, so if two members share a name the one added last wins.
        for (const Member& m : m_members)
            if (ascii::EqualNoCase(m.name, names[i]))
                ids[i] = m.id;
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Picks the handler by flags in a fixed order: call, get, put, then call again for a plain read.
// With flags 3 (method and get), a member with a call handler is called; one with only a getter is
// read, and any argument gives DISP_E_BADPARAMCOUNT.
HRESULT DispatchTable::invoke(DISPID id, std::uint16_t flags, const Variant* args,
                              std::uint32_t argCount, Variant* result) const noexcept {
    if (!args && argCount)
        return E_POINTER;
    const Member* found = nullptr;
    for (const Member& m : m_members)
        if (m.id == id)
            found = &m;
    if (!found)
        return DISP_E_MEMBERNOTFOUND;
    const std::span<const Variant> list(args, argCount);
    return CatchToResult([&]() -> HRESULT {
        Variant answer;
        // A read of a property is also how callers ask for a method's value
        // without arguments, so both flags may come together.
        if ((flags & DISPATCH_METHOD) && found->call)
            answer = found->call(list);
        else if ((flags & DISPATCH_PROPERTYGET) && found->get) {
            if (argCount)
                return DISP_E_BADPARAMCOUNT;
            answer = found->get();
        } else if ((flags & DISPATCH_PROPERTYPUT) && found->put) {
            if (argCount != 1)
                return DISP_E_BADPARAMCOUNT;
            found->put(list[0]);
        } else if ((flags & DISPATCH_PROPERTYGET) && found->call)
            answer = found->call(list);
        else
            return DISP_E_MEMBERNOTFOUND;
        // Written only after the handler has succeeded, so a failed call leaves the caller's
        // variant untouched. After a put it receives an empty Variant.
        if (result)
            *result = std::move(answer);
        return S_OK;
    });
}

// The result refers to the argument rather than a copy, so it must not be used after the arguments
// are gone.
const Variant& RequiredArg(std::span<const Variant> args, std::size_t index) {
    if (index >= args.size() || args[index].isMissing())
        throw ComError(DISP_E_PARAMNOTFOUND, "A required argument is missing.");
    return args[index].value();
}

const Variant* OptionalArg(std::span<const Variant> args, std::size_t index) {
    if (index >= args.size() || args[index].isMissing())
        return nullptr;
    return &args[index].value();
}

DISPID GetDispId(IDispatch* object, std::string_view name) {
    if (!object)
        throw ComError(E_POINTER, "No object to ask for \"" + std::string(name) + "\".");
    // The copy supplies the terminating null that c_str() promises and a string_view does not.
    const std::string text(name);
    const char* names[] = {text.c_str()};
    DISPID id = DISPID_UNKNOWN;
    Check(object->GetIDsOfNames(names, 1, &id), "Unknown member \"" + text + "\"");
    return id;
}

Variant GetProperty(IDispatch* object, std::string_view name) {
    const DISPID id = GetDispId(object, name);
    Variant result;
    Check(object->Invoke(id, DISPATCH_PROPERTYGET, nullptr, 0, &result),
          "Reading \"" + std::string(name) + "\" failed");
    return result;
}

void PutProperty(IDispatch* object, std::string_view name, const Variant& value) {
    const DISPID id = GetDispId(object, name);
    // The value is passed as an array of one, the exact count DispatchTable::invoke demands for a
    // put.
    Check(object->Invoke(id, DISPATCH_PROPERTYPUT, &value, 1, nullptr),
          "Setting \"" + std::string(name) + "\" failed");
}

Variant CallMethod(IDispatch* object, std::string_view name, std::vector<Variant> args) {
    const DISPID id = GetDispId(object, name);
    Variant result;
    // Both flags are sent because the caller cannot tell whether the name is a method or a
    // property; a property without a call handler is then read through its getter.
    Check(object->Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args.data(),
                         static_cast<std::uint32_t>(args.size()), &result),
          "Calling \"" + std::string(name) + "\" failed");
    return result;
}

}  // namespace lexaro::com
