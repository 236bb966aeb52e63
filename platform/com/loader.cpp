/*
 * Creates objects from shared libraries that are found through the registry.
 * Loader::createInstance resolves the class to a file, takes the module from its map or loads it,
 * and asks the module's factory for the object. LoadedModule owns the library handle and the
 * export pointers, which are valid only while the library stays loaded. A module leaves the map
 * when it reports that it can be unloaded, or when the Loader is destroyed.
 */
#include "platform/com/loader.h"

#include <dlfcn.h>

#include "platform/registry/registry.h"

namespace lexaro::com {

namespace fs = std::filesystem;

namespace {

// Reads through HKEY_CLASSES_ROOT. `found` is false when the key or value does not exist and also
// when reading it as a string throws, so callers report all three cases as not registered. An
// empty string with `found` true means the value exists but is empty.
std::string readClassesDefault(std::string_view key, bool& found) {
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::ClassesRoot);
    found = r.openKeyReadOnly(key) && r.valueExists("");
    if (!found)
        return {};
    try {
        return r.readString("");
    } catch (const reg::RegistryError&) {
        found = false;
        return {};
    }
}

// A missing export throws only if it is required. For an optional one the result is null, which
// registerServer() and unregisterServer() test before calling.
template <class Fn>
Fn symbol(void* handle, const char* name, const fs::path& file, bool required) {
    dlerror();
    void* p = dlsym(handle, name);
    if (!p && required)
        throw ComError(CO_E_ERRORINDLL,
                       "The module \"" + file.string() + "\" does not export " + name + ".");
    return reinterpret_cast<Fn>(p);
}

}  // namespace

std::shared_ptr<LoadedModule> LoadedModule::Load(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw ComError(CO_E_DLLNOTFOUND, "The module \"" + file.string() + "\" does not exist.");
    // The object exists before the library is opened, so when a later check throws, its destructor
    // closes the handle.
    std::shared_ptr<LoadedModule> m(new LoadedModule(file));
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call.
    // RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded after
    // it, which matters because modules export the same names.
    m->m_handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m->m_handle) {
        // Read once and kept, because dlerror() clears the message it returns.
        const char* why = dlerror();
        throw ComError(CO_E_DLLNOTFOUND, "The module \"" + file.string() +
                                             "\" cannot be loaded: " + (why ? why : "unknown"));
    }
    // The version first: nothing else of a module of another version may be
    // called, its interfaces would be misread.
    const auto version =
        symbol<LexaroComAbiVersionFn>(m->m_handle, LEXARO_COM_EXPORT_VERSION, file, true);
    const std::uint32_t v = version();
    if (v != LEXARO_COM_ABI_VERSION)
        throw ComError(CO_E_ABIVERSION,
                       "The module \"" + file.string() + "\" was built for runtime ABI version " +
                           std::to_string(v) + "; this program uses version " +
                           std::to_string(LEXARO_COM_ABI_VERSION) + ". Rebuild the module.");
    m->m_getClassObject =
        symbol<DllGetClassObjectFn>(m->m_handle, LEXARO_COM_EXPORT_GETCLASSOBJECT, file, true);
    m->m_canUnloadNow =
        symbol<DllCanUnloadNowFn>(m->m_handle, LEXARO_COM_EXPORT_CANUNLOADNOW, file, true);
    // Registration exports are optional, since creating objects does not need them.
    m->m_register =
        symbol<DllRegisterServerFn>(m->m_handle, LEXARO_COM_EXPORT_REGISTER, file, false);
    m->m_unregister =
        symbol<DllUnregisterServerFn>(m->m_handle, LEXARO_COM_EXPORT_UNREGISTER, file, false);
    return m;
}

// The handle is null if opening failed or after leaveLoaded(); then nothing is closed.
LoadedModule::~LoadedModule() {
    if (m_handle)
        dlclose(m_handle);
}

HRESULT LoadedModule::getClassObject(const CLSID& clsid, const IID& iid, void** out) const {
    return m_getClassObject(&clsid, &iid, out);
}

HRESULT LoadedModule::canUnloadNow() const {
    return m_canUnloadNow();
}

HRESULT LoadedModule::registerServer() const {
    if (!m_register)
        throw ComError(CO_E_ERRORINDLL,
                       "The module \"" + m_path.string() + "\" does not export DllRegisterServer.");
    return m_register();
}

HRESULT LoadedModule::unregisterServer() const {
    if (!m_unregister)
        throw ComError(CO_E_ERRORINDLL, "The module \"" + m_path.string() +
                                            "\" does not export DllUnregisterServer.");
    return m_unregister();
}

fs::path InprocServerPath(const CLSID& clsid) {
    const std::string key = "CLSID\\" + FormatGuid(clsid) + "\\InprocServer32";
    bool found = false;
    const std::string value = readClassesDefault(key, found);
    if (!found)
        throw ComError(REGDB_E_CLASSNOTREG, "Class " + FormatGuid(clsid) +
                                                " is not registered: HKEY_CLASSES_ROOT\\" + key +
                                                " has no module path.");
    const fs::path path(value);
    // The value must be a full path to the file; "libfoo.so" is refused, while
    // "/opt/x/../libfoo.so" is accepted and returned as "/opt/libfoo.so".
    if (value.empty() || !path.is_absolute())
        throw ComError(REGDB_E_CLASSNOTREG, "Class " + FormatGuid(clsid) + ": HKEY_CLASSES_ROOT\\" +
                                                key + " holds \"" + value +
                                                "\", which is not an absolute module path.");
    // This form is the key of the Loader's map, so different spellings of one path share an entry.
    // The work is on the text alone: symbolic links are not resolved.
    return path.lexically_normal();
}

CLSID ClsidFromProgId(std::string_view progId) {
    const std::string key = std::string(progId) + "\\Clsid";
    bool found = false;
    const std::string value = readClassesDefault(key, found);
    if (!found)
        throw ComError(REGDB_E_CLASSNOTREG,
                       "\"" + std::string(progId) + "\" is not a registered class name.");
    // ParseGuid also accepts the identifier without braces. Text it cannot read is reported with
    // the same code as a missing class, but the message quotes the value.
    if (auto g = ParseGuid(value))
        return *g;
    throw ComError(REGDB_E_CLASSNOTREG, "HKEY_CLASSES_ROOT\\" + key + " holds \"" + value +
                                            "\", which is not a class identifier.");
}

Loader::~Loader() {
    freeUnusedModules();
    // Modules still in use are deliberately left loaded: unloading code that
    // live objects point into would crash later instead of now.
    for (auto& entry : m_modules) entry.second->leaveLoaded();
}

// Expects a path already normalized, as InprocServerPath returns it. If loading throws, nothing is
// added, so the next request tries again.
std::shared_ptr<LoadedModule> Loader::module(const fs::path& file) {
    auto it = m_modules.find(file);
    if (it != m_modules.end())
        return it->second;
    auto m = LoadedModule::Load(file);
    m_modules.emplace(file, m);
    return m;
}

void Loader::createInstance(const CLSID& clsid, const IID& iid, void** out) {
    if (!out)
        throw ComError(E_POINTER, "No place for the new object.");
    *out = nullptr;
    const fs::path file = InprocServerPath(clsid);
    const auto m = module(file);
    // Declared after `m`, so it is released first, while the module that holds its code is still
    // referenced.
    ComPtr<IClassFactory> factory;
    Check(m->getClassObject(clsid, IClassFactory::kIid, factory.putVoid()),
          "The module \"" + file.string() + "\" has no class factory for " + FormatGuid(clsid));
    // A module may report success and still leave the pointer null; this is caught before the
    // factory is used.
    if (!factory)
        throw ComError(E_POINTER, "The module \"" + file.string() + "\" returned no factory.");
    Check(factory->CreateInstance(nullptr, iid, out),
          "Creating an object of class " + FormatGuid(clsid) + " as " + FormatGuid(iid));
}

std::size_t Loader::freeUnusedModules() {
    std::size_t freed = 0;
    for (auto it = m_modules.begin(); it != m_modules.end();) {
        // Only S_OK allows unloading; S_FALSE or an error code keeps the module. Erasing drops the
        // map's reference, and the library is closed when the last reference goes.
        if (it->second->canUnloadNow() == S_OK) {
            it = m_modules.erase(it);
            ++freed;
        } else {
            ++it;
        }
    }
    return freed;
}

bool Loader::isLoaded(const fs::path& module) const {
    // Normalized to match the keys that createInstance() stores.
    return m_modules.count(module.lexically_normal()) != 0;
}

}  // namespace lexaro::com
