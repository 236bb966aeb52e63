/*
 * Implements a tagged value that holds a number, a boolean, text, a counted object pointer or a
 * reference to another variant. The type tag decides which field counts. The try conversions
 * report failure as an empty optional, and toInt32 and toBool turn that into a type mismatch
 * error. Object references are counted across copy, move and destruction, while the target of a
 * by-reference variant is only pointed to and must outlive it.
 */
#include "platform/com/variant.h"

#include <charconv>

#include "platform/text/ascii.h"

namespace lexaro::com {

namespace {

[[noreturn]] void mismatch(const char* to) {
    throw ComError(DISP_E_TYPEMISMATCH, std::string("Type mismatch: cannot convert to ") + to);
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    text = ascii::Trim(text);
    // from_chars accepts a leading minus but no plus, so the plus is removed by hand: " +42 "
    // gives 42.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used and the value must fit: "12x" and "2147483648" both give no
    // result.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

// Takes its own reference and leaves the caller's untouched. A null pointer still makes an Object
// variant, not an Empty one.
Variant::Variant(IUnknown* object) : m_type(VarType::Object), m_object(object) {
    if (m_object)
        m_object->AddRef();
}

Variant::Variant(const Variant& o)
    : m_type(o.m_type),
      m_int(o.m_int),
      m_bool(o.m_bool),
      m_text(o.m_text),
      m_object(o.m_object),
      m_ref(o.m_ref) {
    if (m_object)
        m_object->AddRef();
}

// The source is left Empty with its pointers cleared; otherwise both destructors would release the
// same single reference.
Variant::Variant(Variant&& o) noexcept
    : m_type(std::exchange(o.m_type, VarType::Empty)),
      m_int(o.m_int),
      m_bool(o.m_bool),
      m_text(std::move(o.m_text)),
      m_object(std::exchange(o.m_object, nullptr)),
      m_ref(std::exchange(o.m_ref, nullptr)) {}

// The argument is already a separate copy, so self-assignment works, and the old contents are
// released when it goes out of scope.
Variant& Variant::operator=(Variant o) noexcept {
    std::swap(m_type, o.m_type);
    std::swap(m_int, o.m_int);
    std::swap(m_bool, o.m_bool);
    std::swap(m_text, o.m_text);
    std::swap(m_object, o.m_object);
    std::swap(m_ref, o.m_ref);
    return *this;
}

Variant::~Variant() {
    if (m_object)
        m_object->Release();
}

Variant Variant::missing() {
    Variant v;
    v.m_type = VarType::Missing;
    return v;
}

Variant Variant::byRef(Variant* target) {
    Variant v;
    if (!target)
        throw ComError(E_POINTER, "A by-reference variant needs a target.");
    // If b refers to a, a reference to b is stored as a reference to a, and later changes to b's
    // own target do not affect it.
    if (target->isByRef())
        target = target->m_ref;  // one level of reference, as callees expect
    v.m_type = VarType::ByRef;
    v.m_ref = target;
    return v;
}

std::optional<std::int32_t> Variant::tryInt32() const noexcept {
    const Variant& v = value();
    switch (v.m_type) {
        case VarType::Empty:
            return 0;
        case VarType::Int32:
            return v.m_int;
        case VarType::Bool:
            // True is -1, the automation convention, not 1.
            return v.m_bool ? -1 : 0;
        case VarType::String:
            // Numeric text only: "true" gives no result here, although tryBool accepts it.
            return ParseInt32(v.m_text);
        default:
            return std::nullopt;
    }
}

std::optional<bool> Variant::tryBool() const noexcept {
    const Variant& v = value();
    switch (v.m_type) {
        case VarType::Empty:
            return false;
        case VarType::Int32:
            return v.m_int != 0;
        case VarType::Bool:
            return v.m_bool;
        case VarType::String: {
            const std::string_view t = ascii::Trim(v.m_text);
            if (ascii::EqualNoCase(t, "true"))
                return true;
            if (ascii::EqualNoCase(t, "false"))
                return false;
            // Text that is neither word may still be a number: "0" is false, "-1" is true, and
            // "yes" gives no result.
            if (const auto n = ParseInt32(t))
                return *n != 0;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::int32_t Variant::toInt32() const {
    // This tests whether there is a result, not its value, so a converted 0 is returned normally.
    if (const auto v = tryInt32())
        return *v;
    mismatch("an integer");
}

bool Variant::toBool() const {
    if (const auto v = tryBool())
        return *v;
    mismatch("a boolean");
}

std::string Variant::toString() const {
    const Variant& v = value();
    switch (v.m_type) {
        case VarType::Empty:
            return {};
        case VarType::Int32:
            return std::to_string(v.m_int);
        case VarType::Bool:
            return v.m_bool ? "True" : "False";
        case VarType::String:
            return v.m_text;
        default:
            mismatch("a string");
    }
}

// The pointer is borrowed: no reference is added, so a caller that keeps it beyond the variant's
// life must take its own.
IUnknown* Variant::toObject() const {
    const Variant& v = value();
    if (v.m_type == VarType::Object)
        return v.m_object;
    if (v.m_type == VarType::Empty)
        return nullptr;
    mismatch("an object");
}

// Writes through a reference to its target, whereas operator= would replace the reference itself.
void Variant::assign(Variant v) {
    if (isByRef())
        *m_ref = std::move(v);
    else
        *this = std::move(v);
}

// No conversion takes place: the number 1 and the text "1" differ. Objects and references compare
// by address, not by content, and two Empty or two Missing variants are equal.
bool operator==(const Variant& a, const Variant& b) {
    if (a.m_type != b.m_type)
        return false;
    switch (a.m_type) {
        case VarType::Int32:
            return a.m_int == b.m_int;
        case VarType::Bool:
            return a.m_bool == b.m_bool;
        case VarType::String:
            return a.m_text == b.m_text;
        case VarType::Object:
            return a.m_object == b.m_object;
        case VarType::ByRef:
            return a.m_ref == b.m_ref;
        default:
            return true;
    }
}

}  // namespace lexaro::com
