#pragma once

// Host side: finds the module of a class in the registry and creates objects
// from it.
//
//   class identifier -> HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (default
//   value: absolute path of the module) -> load the module -> check its ABI
//   version -> DllGetClassObject -> IClassFactory::CreateInstance.
//
// Modules stay loaded until freeUnusedModules() finds that DllCanUnloadNow
// allows it. Every failure is a ComError whose text names the class, the
// key or file and the cause.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/module.h"

namespace lexaro::com {

// One loaded module with its exports.
class LoadedModule {
public:
    // Loads the file and checks its exports and ABI version. Throws ComError:
    // CO_E_DLLNOTFOUND (no such file, or not loadable), CO_E_ERRORINDLL (an
    // export is missing), CO_E_ABIVERSION (built for another runtime version).
    static std::shared_ptr<LoadedModule> Load(const std::filesystem::path& file);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    HRESULT getClassObject(const CLSID& clsid, const IID& iid, void** out) const;
    HRESULT canUnloadNow() const;
    HRESULT registerServer() const;
    HRESULT unregisterServer() const;
    // Forgets the library without unloading it, for modules whose objects
    // outlive their host's interest in them.
    void leaveLoaded() { m_handle = nullptr; }

private:
    explicit LoadedModule(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
    void* m_handle = nullptr;
    DllGetClassObjectFn m_getClassObject = nullptr;
    DllCanUnloadNowFn m_canUnloadNow = nullptr;
    DllRegisterServerFn m_register = nullptr;
    DllUnregisterServerFn m_unregister = nullptr;
};

// The module path registered for a class. Throws REGDB_E_CLASSNOTREG when
// the class or its InprocServer32 key or value is missing, and when the
// value is not an absolute path (a relative one would be looked up wherever
// the host happens to run).
std::filesystem::path InprocServerPath(const CLSID& clsid);

// HKEY_CLASSES_ROOT\<progId>\Clsid; throws REGDB_E_CLASSNOTREG.
CLSID ClsidFromProgId(std::string_view progId);

class Loader {
public:
    Loader() = default;
    // Unloads what may be unloaded; a module that still has objects stays
    // loaded (its code may yet be called).
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // A new object of the class, as interface `iid`. Throws ComError.
    void createInstance(const CLSID& clsid, const IID& iid, void** out);
    template <class T>
    ComPtr<T> create(const CLSID& clsid) {
        ComPtr<T> p;
        createInstance(clsid, T::kIid, p.putVoid());
        return p;
    }

    // Asks each loaded module DllCanUnloadNow and unloads those that answer
    // S_OK; returns how many were unloaded.
    std::size_t freeUnusedModules();
    bool isLoaded(const std::filesystem::path& module) const;
    std::size_t loadedCount() const { return m_modules.size(); }

private:
    std::shared_ptr<LoadedModule> module(const std::filesystem::path& file);
    std::map<std::filesystem::path, std::shared_ptr<LoadedModule>> m_modules;
};

}  // namespace lexaro::com
