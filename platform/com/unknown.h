#pragma once

// The base interface of every object, the smart pointer that holds one, and
// the implementation helper that answers QueryInterface from the list of
// interfaces a class declares.
//
// Every interface is a struct of pure virtual functions that names its
// identifier (kIid) and the interface it extends (Base); see abi.h for the
// layout rules.

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/result.h"

namespace lexaro::com {

struct IUnknown {
    static constexpr GUID kIid =
        MakeGuid(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    // S_OK and a counted pointer for a supported interface; E_NOINTERFACE and
    // a null pointer for any other; E_POINTER for a null `out`.
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;  // objects go away through Release only
};

// Holds one counted reference.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes an additional reference on `p`.
    explicit ComPtr(T* p) : m_p(p) {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.get())) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }

    // Takes over a reference the caller already owns (a new object, an out
    // parameter).
    static ComPtr adopt(T* p) {
        ComPtr r;
        r.m_p = p;
        return r;
    }
    void reset() {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out parameters: drops the current reference first.
    T** put() {
        reset();
        return &m_p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(m_p, nullptr); }

    // Another interface of the same object; empty when it is not offered.
    template <class U>
    ComPtr<U> query() const {
        ComPtr<U> r;
        if (m_p)
            m_p->QueryInterface(U::kIid, r.putVoid());
        return r;
    }

private:
    T* m_p = nullptr;
};

// Module-wide counts behind DllCanUnloadNow: live objects and server locks.
// Each module carries its own (the runtime is linked into it with hidden
// symbols).
void ModuleObjectCreated() noexcept;
void ModuleObjectDestroyed() noexcept;
void ModuleLock() noexcept;
void ModuleUnlock() noexcept;
long ModuleObjectCount() noexcept;
long ModuleLockCount() noexcept;

namespace detail {
template <class I>
inline bool Extends(const IID& iid) {
    if (iid == I::kIid)
        return true;
    if constexpr (std::is_same_v<I, IUnknown>)
        return false;
    else
        return Extends<typename I::Base>(iid);
}
}  // namespace detail

// Implements IUnknown for a class that derives from `Interfaces...`:
// QueryInterface answers each interface and every interface it extends;
// counts are atomic; the object counts as alive for its module from
// construction to destruction. A new object starts with one reference, held
// by its creator (wrap it with ComPtr::adopt).
template <class First, class... Rest>
class Object : public First, public Rest... {
public:
    using FirstInterface = First;

    Object() { ModuleObjectCreated(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IUnknown::kIid)
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        else if (!(find<First>(iid, out) || (find<Rest>(iid, out) || ...)))
            *out = queryOther(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    IUnknown* unknown() { return static_cast<First*>(this); }
    std::uint32_t Release() override {
        const std::uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~Object() { ModuleObjectDestroyed(); }
    // Interfaces answered by another object (a tear-off, an inner part);
    // returns an uncounted pointer or null.
    virtual void* queryOther(const IID&) { return nullptr; }

private:
    template <class I>
    bool find(const IID& iid, void** out) {
        if (!detail::Extends<I>(iid))
            return false;
        *out = static_cast<I*>(this);
        return true;
    }

    std::atomic<std::uint32_t> m_refs{1};
};

// Creates an object and wraps its first reference.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
    return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace lexaro::com
