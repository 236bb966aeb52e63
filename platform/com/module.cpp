/*
 * Does the work behind a module's exports: handing out class factories, answering whether the
 * module may unload, and writing or removing its registry keys. A request for a class goes through
 * the definition's class table to a ClassFactory, which then creates the objects. Two counters
 * shared by the whole module, live objects and server locks, decide the unload answer, and
 * references to factories count as locks. Registration handles the classes first and the type
 * library last. The throwing functions do the registry work; the noexcept ones wrap them and
 * return a result code.
 */
#include "platform/com/module.h"

#include <dlfcn.h>

#include "platform/registry/registry.h"
#include "platform/text/ascii.h"

namespace lexaro::com {

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

std::string clsidKey(const GUID& clsid) {
    return "CLSID\\" + FormatGuid(clsid);
}

void writeDefault(std::string_view key, const std::string& value) {
    reg::Registry r;
    r.setRoot(reg::Root::ClassesRoot);
    // A key that cannot be opened or created is reported as access denied, so that
    // CatchRegistryToResult answers E_ACCESSDENIED rather than E_FAIL.
    if (!r.openKey(key, true))
        throw reg::RegistryError(reg::kErrorAccessDenied,
                                 "Cannot create key HKEY_CLASSES_ROOT\\" + std::string(key));
    r.writeString("", value);
}

void writeNamed(std::string_view key, std::string_view name, const std::string& value) {
    reg::Registry r;
    r.setRoot(reg::Root::ClassesRoot);
    if (!r.openKey(key, true))
        throw reg::RegistryError(reg::kErrorAccessDenied,
                                 "Cannot create key HKEY_CLASSES_ROOT\\" + std::string(key));
    r.writeString(name, value);
}

// The default value of a key under HKEY_CLASSES_ROOT, empty when missing.
std::string readDefault(std::string_view key) {
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::ClassesRoot);
    if (!r.openKeyReadOnly(key) || !r.valueExists(""))
        return {};
    // A value that exists but cannot be read as a string counts as missing, which makes
    // UnregisterClasses leave that ProgID alone.
    try {
        return r.readString("");
    } catch (const reg::RegistryError&) {
        return {};
    }
}

void deleteTree(std::string_view key) {
    reg::Registry r;
    r.setRoot(reg::Root::ClassesRoot);
    // An absent key is skipped, so a repeated removal succeeds. CheckRemoved then throws if the
    // key survived the deletion.
    if (r.keyExists(key))
        r.deleteTree(key);
    CheckRemoved(reg::Root::ClassesRoot, key);
}

}  // namespace

void ModuleObjectCreated() noexcept {
    g_objects.fetch_add(1, std::memory_order_relaxed);
}
void ModuleObjectDestroyed() noexcept {
    // The release half pairs with the acquire load in ModuleObjectCount: a thread that reads the
    // lowered count also sees the teardown done before it.
    g_objects.fetch_sub(1, std::memory_order_acq_rel);
}
void ModuleLock() noexcept {
    g_locks.fetch_add(1, std::memory_order_relaxed);
}
void ModuleUnlock() noexcept {
    g_locks.fetch_sub(1, std::memory_order_acq_rel);
}
long ModuleObjectCount() noexcept {
    return g_objects.load(std::memory_order_acquire);
}
long ModuleLockCount() noexcept {
    return g_locks.load(std::memory_order_acquire);
}

HRESULT ClassFactory::QueryInterface(const IID& iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(iid == IUnknown::kIid) && !(iid == IClassFactory::kIid))
        return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

// The factory keeps no count of its own. The number returned is the module's lock total, over all
// factories and LockServer calls, and Release never deletes the factory.
std::uint32_t ClassFactory::AddRef() {
    ModuleLock();
    return static_cast<std::uint32_t>(ModuleLockCount());
}

std::uint32_t ClassFactory::Release() {
    ModuleUnlock();
    return static_cast<std::uint32_t>(ModuleLockCount());
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return CatchToResult([&] {
        // The object starts with one reference. A successful QueryInterface makes it two and
        // Release brings it back to one, held by the caller. If the interface is refused, Release
        // drops one to zero and the object is destroyed.
        IUnknown* object = m_create();
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();  // the creator's reference; the answer holds its own
        return hr;
    });
}

// An unlock while the count is zero is ignored and still answers S_OK. The count tested includes
// references held on factories, not just earlier LockServer calls.
HRESULT ClassFactory::LockServer(std::int32_t lock) {
    if (lock)
        ModuleLock();
    else if (ModuleLockCount() > 0)
        ModuleUnlock();
    return S_OK;
}

std::filesystem::path ModulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        throw ComError(E_FAIL, "Cannot tell which file the module was loaded from.");
    // The loader may report a relative name, which would be useless in the registry to a process
    // with another working directory. From /opt, "./bin/../lib/m.so" becomes "/opt/lib/m.so";
    // symbolic links are not resolved.
    return std::filesystem::absolute(info.dli_fname).lexically_normal();
}

HRESULT ModuleGetClassObject(const ModuleDefinition& def, const CLSID* clsid, const IID* iid,
                             void** out) noexcept {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!clsid || !iid)
        return E_INVALIDARG;
    // The first entry with this CLSID wins. The pointer handed out is a counted factory reference,
    // so it holds a server lock until the client releases it.
    for (const ClassEntry& c : def.classes)
        if (c.clsid == *clsid)
            return c.factory->QueryInterface(*iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// S_FALSE is a success code too, so a caller has to compare with S_OK instead of testing
// Succeeded.
HRESULT ModuleCanUnloadNow() noexcept {
    return ModuleObjectCount() == 0 && ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

void RegisterClasses(const ModuleDefinition& def, const std::filesystem::path& path) {
    const std::string libid = def.typeLibrary ? FormatGuid(def.typeLibrary->libid) : std::string();
    for (const ClassEntry& c : def.classes) {
        const std::string key = clsidKey(c.clsid);
        const std::string description = c.description ? c.description : "";
        writeDefault(key, description);
        writeDefault(key + "\\InprocServer32", path.string());
        if (c.threadingModel && *c.threadingModel)
            writeNamed(key + "\\InprocServer32", "ThreadingModel", c.threadingModel);
        if (c.progId && *c.progId) {
            // The link is written both ways: from the class to its ProgID, and from the ProgID
            // back to the class. UnregisterClasses relies on the second one to tell whether the
            // ProgID still belongs to this class.
            writeDefault(key + "\\ProgID", c.progId);
            writeDefault(c.progId, description);
            writeDefault(std::string(c.progId) + "\\Clsid", FormatGuid(c.clsid));
        }
        // Only null suppresses this key; an empty version string is still written, unlike an empty
        // threading model or ProgID.
        if (c.version)
            writeDefault(key + "\\Version", c.version);
        if (!libid.empty())
            writeDefault(key + "\\TypeLib", libid);
    }
    if (def.typeLibrary)
        RegisterTypeLib(*def.typeLibrary, path);
}

void UnregisterClasses(const ModuleDefinition& def) {
    for (const ClassEntry& c : def.classes) {
        // A ProgID that another class has taken over since is not ours to remove.
        if (c.progId && *c.progId &&
            ascii::EqualNoCase(readDefault(std::string(c.progId) + "\\Clsid"), FormatGuid(c.clsid)))
            deleteTree(c.progId);
        deleteTree(clsidKey(c.clsid));
    }
    if (def.typeLibrary)
        UnregisterTypeLib(*def.typeLibrary);
}

HRESULT ModuleRegister(const ModuleDefinition& def, const std::filesystem::path& path) noexcept {
    return CatchRegistryToResult([&] { RegisterClasses(def, path); });
}

HRESULT ModuleUnregister(const ModuleDefinition& def) noexcept {
    // The ComError that CheckRemoved throws is not a RegistryError, so it passes the inner handler
    // and keeps its own E_ACCESSDENIED.
    return CatchRegistryToResult([&] { UnregisterClasses(def); });
}

void CheckRemoved(reg::Root root, std::string_view key) {
    reg::Registry r(reg::Access::Read);
    r.setRoot(root);
    if (!r.keyExists(key))
        return;
    // HKEY_CLASSES_ROOT counts as machine-wide here, so the message names the machine hive for it.
    const bool machine = root != reg::Root::CurrentUser;
    const char* rootName = root == reg::Root::ClassesRoot    ? "HKEY_CLASSES_ROOT\\"
                           : root == reg::Root::LocalMachine ? "HKEY_LOCAL_MACHINE\\"
                                                             : "HKEY_CURRENT_USER\\";
    throw ComError(E_ACCESSDENIED,
                   "Cannot remove " + std::string(rootName) + std::string(key) +
                       ": no write access to the " + (machine ? "machine" : "user") + " hive " +
                       (machine ? reg::MachineHivePath() : reg::UserHivePath()).string());
}

}  // namespace lexaro::com
