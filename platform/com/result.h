#pragma once

// Result codes (the values are in platform/com/abi.h) and the exception that
// carries one through host-side code. Exceptions stay inside one side of the
// module boundary: CatchToResult turns them into a code at every export and
// interface method.

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/com/abi.h"

namespace lexaro::com {

constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}

// "E_NOINTERFACE" for a known code, else empty.
std::string ResultName(HRESULT hr);
// "E_NOINTERFACE (0x80004002)"; the bare hexadecimal form for unknown codes.
std::string DescribeResult(HRESULT hr);

class ComError : public std::runtime_error {
public:
    ComError(HRESULT code, const std::string& message)
        : std::runtime_error(message), m_code(code) {}
    HRESULT code() const { return m_code; }

private:
    HRESULT m_code;
};

// Throws ComError "what: E_FAIL (0x80004005)" for a failure code; returns a
// success code (S_OK or S_FALSE) unchanged.
HRESULT Check(HRESULT hr, const std::string& what);

// Runs `fn` (returning HRESULT or void) and turns whatever it throws into a
// result code: ComError's own, E_OUTOFMEMORY, else E_FAIL. Used at every
// place where a call crosses the module boundary.
template <class Fn>
HRESULT CatchToResult(Fn&& fn) noexcept {
    try {
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            return S_OK;
        } else {
            return fn();
        }
    } catch (const ComError& e) {
        return Failed(e.code()) ? e.code() : E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace lexaro::com
