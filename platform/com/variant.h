#pragma once

// The value type of late binding and events: empty, 32-bit integer, boolean,
// string (UTF-8), object, an omitted optional argument, or a reference to
// another variant that the callee may write through (the by-reference
// arguments of events, such as a cancel flag).
//
// Conversions follow automation's rules: booleans are -1 and 0 as integers
// and "True"/"False" as text; text converts to a number when it is a whole
// decimal number in range (blanks around it allowed) and to a boolean when it
// is "true"/"false" in any case or a number. Anything else is
// DISP_E_TYPEMISMATCH (ComError), never a guess.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/unknown.h"

namespace lexaro::com {

enum class VarType : std::uint16_t {
    Empty = 0,
    Int32 = 3,
    String = 8,
    Object = 9,
    Missing = 10,  // an optional argument left out
    Bool = 11,
    ByRef = 0x4000,
};

class Variant {
public:
    Variant() = default;
    Variant(std::int32_t v) : m_type(VarType::Int32), m_int(v) {}
    Variant(bool v) : m_type(VarType::Bool), m_bool(v) {}
    Variant(std::string v) : m_type(VarType::String), m_text(std::move(v)) {}
    Variant(const char* v) : Variant(std::string(v)) {}
    Variant(std::string_view v) : Variant(std::string(v)) {}
    // Holds a counted reference to `object` (null gives an empty object).
    Variant(IUnknown* object);
    template <class T>
    Variant(const ComPtr<T>& object) : Variant(static_cast<IUnknown*>(object.get())) {}

    Variant(const Variant& o);
    Variant(Variant&& o) noexcept;
    Variant& operator=(Variant o) noexcept;
    ~Variant();

    static Variant missing();
    // Refers to `target`, which must outlive the variant.
    static Variant byRef(Variant* target);

    VarType type() const { return m_type; }
    bool isEmpty() const { return m_type == VarType::Empty; }
    bool isMissing() const { return m_type == VarType::Missing; }
    bool isByRef() const { return m_type == VarType::ByRef; }
    // The variant itself, or the one it refers to.
    const Variant& value() const { return isByRef() ? *m_ref : *this; }
    Variant* target() const { return m_ref; }

    // Conversions; throw ComError(DISP_E_TYPEMISMATCH) when not possible.
    std::int32_t toInt32() const;
    bool toBool() const;
    std::string toString() const;
    // The object (uncounted); null for an empty object. Type mismatch for
    // anything but an object or Empty.
    IUnknown* toObject() const;
    // The object as interface T (counted); empty when it does not offer T.
    template <class T>
    ComPtr<T> objectAs() const {
        return ComPtr<IUnknown>(toObject()).template query<T>();
    }

    // Non-throwing forms, for code at the module boundary.
    std::optional<std::int32_t> tryInt32() const noexcept;
    std::optional<bool> tryBool() const noexcept;

    // Writes through a reference (or replaces the value when not one).
    void assign(Variant v);

    friend bool operator==(const Variant& a, const Variant& b);

private:
    VarType m_type = VarType::Empty;
    std::int32_t m_int = 0;
    bool m_bool = false;
    std::string m_text;
    IUnknown* m_object = nullptr;
    Variant* m_ref = nullptr;
};

// Parses a whole decimal number in 32-bit range, blanks around it allowed.
std::optional<std::int32_t> ParseInt32(std::string_view text);

}  // namespace lexaro::com
