/*
 * Builds typed registry values and translates value types and roots to and from their text names.
 * Each factory fills the one member its type uses and leaves the others at their defaults; the
 * defaulted operator== compares every member, so a stray value in an unused one would make equal
 * values differ. Both type lookups read one table, while the roots are matched in code.
 */
#include "platform/registry/regvalue.h"

#include "platform/text/ascii.h"

namespace lexaro::reg {

RegValue RegValue::sz(std::string s) {
    RegValue v;
    v.type = ValueType::Sz;
    v.text = std::move(s);
    return v;
}
RegValue RegValue::expandSz(std::string s) {
    RegValue v;
    v.type = ValueType::ExpandSz;
    v.text = std::move(s);
    return v;
}
RegValue RegValue::multiSz(std::vector<std::string> list) {
    RegValue v;
    v.type = ValueType::MultiSz;
    v.strings = std::move(list);
    return v;
}
// The number is widened without sign: writeInteger(-1) arrives as 0xFFFFFFFF and is held as
// 4294967295, with the high 32 bits zero.
RegValue RegValue::dword(std::uint32_t n) {
    RegValue v;
    v.type = ValueType::Dword;
    v.number = n;
    return v;
}
RegValue RegValue::qword(std::uint64_t n) {
    RegValue v;
    v.type = ValueType::Qword;
    v.number = n;
    return v;
}
RegValue RegValue::binary(std::vector<std::uint8_t> b) {
    RegValue v;
    v.type = ValueType::Binary;
    v.bytes = std::move(b);
    return v;
}

namespace {

const struct {
    ValueType type;
    const char* name;
} kTypeNames[] = {
    {ValueType::Sz, "REG_SZ"},
    {ValueType::ExpandSz, "REG_EXPAND_SZ"},
    {ValueType::Binary, "REG_BINARY"},
    {ValueType::Dword, "REG_DWORD"},
    {ValueType::MultiSz, "REG_MULTI_SZ"},
    {ValueType::Qword, "REG_QWORD"},
};

}  // namespace

std::string TypeName(ValueType t) {
    for (const auto& e : kTypeNames)
        if (e.type == t)
            return e.name;
    // Reached for a type outside the table. TypeFromName does not accept this name, so it cannot
    // be read back.
    return "REG_NONE";
}

std::optional<ValueType> TypeFromName(std::string_view name) {
    for (const auto& e : kTypeNames)
        if (ascii::EqualNoCase(name, e.name))
            return e.type;
    return std::nullopt;
}

// Accepts long and short names; RootName gives back the long form, so "hkcu" returns as
// "HKEY_CURRENT_USER".
std::optional<Root> RootFromName(std::string_view name) {
    using ascii::EqualNoCase;
    if (EqualNoCase(name, "HKEY_LOCAL_MACHINE") || EqualNoCase(name, "HKLM"))
        return Root::LocalMachine;
    if (EqualNoCase(name, "HKEY_CURRENT_USER") || EqualNoCase(name, "HKCU"))
        return Root::CurrentUser;
    if (EqualNoCase(name, "HKEY_CLASSES_ROOT") || EqualNoCase(name, "HKCR"))
        return Root::ClassesRoot;
    return std::nullopt;
}

std::string RootName(Root r) {
    switch (r) {
        case Root::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case Root::CurrentUser:
            return "HKEY_CURRENT_USER";
        case Root::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
    }
    return {};
}

}  // namespace lexaro::reg
