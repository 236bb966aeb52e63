/*
 * Turns result codes into readable text and failure codes into exceptions. Check is the entry for
 * throwing code: it passes success codes through and builds its message with DescribeResult, which
 * in turn looks the name up with ResultName.
 */
#include "platform/com/result.h"

#include <cstdio>

namespace lexaro::com {

std::string ResultName(HRESULT hr) {
    struct Entry {
        HRESULT code;
        const char* name;
    };
    // CONNECT_E_NOCONNECTION shares its value with SELFREG_E_TYPELIB (and
    // SELFREG_E_CLASS with the advise limit); the first name wins.
    static constexpr Entry kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
        {CO_E_ABIVERSION, "CO_E_ABIVERSION"},
        {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
        {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
        {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
        {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
        {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
        {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
    };
    // A linear scan in table order, which is what lets the earlier of two names with equal values
    // win.
    for (const Entry& e : kNames)
        if (e.code == hr)
            return e.name;
    // Empty is the signal for DescribeResult to fall back to the bare number.
    return {};
}

std::string DescribeResult(HRESULT hr) {
    char hex[16];
    // The cast gives %X the unsigned argument it expects, so a negative code such as E_FAIL prints
    // as 0x80004005. The text takes ten characters and a terminator, which fits the buffer.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
    const std::string name = ResultName(hr);
    return name.empty() ? std::string(hex) : name + " (" + hex + ")";
}

HRESULT Check(HRESULT hr, const std::string& what) {
    // Failure means a negative value, so S_FALSE does not throw and callers can still tell it from
    // S_OK by the returned code.
    if (Failed(hr))
        throw ComError(hr, what + ": " + DescribeResult(hr));
    return hr;
}

}  // namespace lexaro::com
