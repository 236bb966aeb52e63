#pragma once

// Module side of the runtime: the class factory, the description of the
// classes a module serves, registration of those classes, and the macro
// that defines the module's exports.
//
//   const lexaro::com::ModuleDefinition& MyModule();   // classes + type library
//   LEXARO_COM_MODULE(MyModule)
//
// Registration writes, under HKEY_CLASSES_ROOT, for each class:
//   CLSID\{clsid}                    (default) description
//   CLSID\{clsid}\InprocServer32     (default) module path, ThreadingModel
//   CLSID\{clsid}\ProgID             (default) ProgID        (when there is one)
//   CLSID\{clsid}\Version            (default) version       (when given)
//   CLSID\{clsid}\TypeLib            (default) {libid}       (with a type library)
//   <ProgID>                         (default) description
//   <ProgID>\Clsid                   (default) {clsid}
// and then the type library (typelib.h). Unregistration removes those keys
// and leaves every other key alone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "platform/com/typelib.h"
#include "platform/com/unknown.h"
#include "platform/registry/regvalue.h"

namespace lexaro::com {

struct IClassFactory : IUnknown {
    using Base = IUnknown;
    static constexpr GUID kIid =
        MakeGuid(0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
    // A new object; `outer` must be null (no aggregation).
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    // A non-zero `lock` keeps the module loaded until it is unlocked again.
    virtual HRESULT LockServer(std::int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The factory of one class. It lives as long as the module; references to it
// count as server locks, so a factory in use keeps the module loaded.
class ClassFactory final : public IClassFactory {
public:
    // Creates a new object with one reference (the caller's).
    using Create = std::function<IUnknown*()>;
    explicit ClassFactory(Create create) : m_create(std::move(create)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override;
    HRESULT LockServer(std::int32_t lock) override;

private:
    Create m_create;
};

// Makes a ClassFactory for a class with a default constructor.
template <class T>
ClassFactory::Create CreatorOf() {
    return [] { return static_cast<IUnknown*>(static_cast<typename T::FirstInterface*>(new T())); };
}

struct ClassEntry {
    GUID clsid;
    const char* progId;          // may be null: no ProgID keys
    const char* description;     // default value of the class and ProgID keys
    const char* threadingModel;  // "Apartment"; null or empty writes none
    const char* version;         // "1.0"; null writes none
    ClassFactory* factory;
};

struct ModuleDefinition {
    std::span<const ClassEntry> classes;
    const TypeLibrary* typeLibrary = nullptr;
};

// The shared library that holds `address` (any function or object of it).
std::filesystem::path ModulePathOf(const void* address);

// Runs a registration step as CatchToResult does, with one more cause kept:
// a registry key or value this user may not write (or remove) becomes
// E_ACCESSDENIED instead of E_FAIL, so the caller can say which hive.
template <class Fn>
HRESULT CatchRegistryToResult(Fn&& fn) noexcept {
    return CatchToResult([&] {
        try {
            fn();
        } catch (const reg::RegistryError& e) {
            if (e.code() == reg::kErrorAccessDenied)
                throw ComError(E_ACCESSDENIED, e.what());
            throw;
        }
    });
}

// Throws ComError(E_ACCESSDENIED) naming the key and the hive when the key
// is still there after its removal (a removal this user may not make).
void CheckRemoved(reg::Root root, std::string_view key);

// What the exports do, given the module's definition.
HRESULT ModuleGetClassObject(const ModuleDefinition& def, const CLSID* clsid, const IID* iid,
                             void** out) noexcept;
HRESULT ModuleCanUnloadNow() noexcept;
HRESULT ModuleRegister(const ModuleDefinition& def, const std::filesystem::path& path) noexcept;
HRESULT ModuleUnregister(const ModuleDefinition& def) noexcept;

// Throwing forms, for tools and tests.
void RegisterClasses(const ModuleDefinition& def, const std::filesystem::path& path);
void UnregisterClasses(const ModuleDefinition& def);

}  // namespace lexaro::com

#define LEXARO_COM_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the five exports of a module from a function returning its
// ModuleDefinition. The definition function is called inside the guard, so
// even its construction cannot throw across the boundary.
#define LEXARO_COM_MODULE(definition)                                                             \
    LEXARO_COM_EXPORT std::uint32_t LexaroComAbiVersion(void) {                                   \
        return LEXARO_COM_ABI_VERSION;                                                            \
    }                                                                                             \
    LEXARO_COM_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) { \
        return ::lexaro::com::CatchToResult(                                                      \
            [&] { return ::lexaro::com::ModuleGetClassObject(definition(), clsid, iid, out); });  \
    }                                                                                             \
    LEXARO_COM_EXPORT HRESULT DllCanUnloadNow(void) {                                             \
        return ::lexaro::com::ModuleCanUnloadNow();                                               \
    }                                                                                             \
    LEXARO_COM_EXPORT HRESULT DllRegisterServer(void) {                                           \
        return ::lexaro::com::CatchToResult([&] {                                                 \
            return ::lexaro::com::ModuleRegister(                                                 \
                definition(),                                                                     \
                ::lexaro::com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));  \
        });                                                                                       \
    }                                                                                             \
    LEXARO_COM_EXPORT HRESULT DllUnregisterServer(void) {                                         \
        return ::lexaro::com::CatchToResult(                                                      \
            [&] { return ::lexaro::com::ModuleUnregister(definition()); });                       \
    }
