/*
 * Reads and edits the per-user add-in list in the registry and drives each add-in through
 * connection, start-up and shutdown. startup merges the list into m_addins and connects the
 * entries marked for it, while connect and disconnect handle one add-in by name. An add-in counts
 * as connected while its object pointer is set; connectOne sets it and release clears it. Result
 * codes go through check, which turns a failure into lastError and a report. Call startup before
 * startupComplete; the destructor runs shutdown if nobody has.
 */
#include "platform/office/addins.h"

#include "platform/registry/registry.h"

namespace lexaro::office {

using com::ComPtr;
using com::Variant;

namespace {

// The object an add-in receives as addInInst: its entry in the host's list.
class AddinEntryObject final : public com::Object<IDispatch> {
public:
    // Connect is captured by value, so it keeps the state given at creation even after the add-in
    // has been disconnected.
    AddinEntryObject(AddinEntry entry, bool connected) : m_entry(std::move(entry)) {
        m_table.property(1, kAddInProgIdProperty, [this] { return Variant(m_entry.progId); })
            .property(2, "Description", [this] { return Variant(m_entry.description); })
            .property(3, "Connect", [connected] { return Variant(connected); });
    }
    HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count,
                          com::DISPID* ids) override {
        return m_table.getIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(com::DISPID id, std::uint16_t flags, const Variant* args, std::uint32_t argCount,
                   Variant* result) override {
        return m_table.invoke(id, flags, args, argCount, result);
    }

private:
    AddinEntry m_entry;
    com::DispatchTable m_table;
};

// A missing value, or one whose reading raises RegistryError, becomes empty text, so a damaged
// description does not drop the add-in from the list.
std::string readText(reg::Registry& r, std::string_view name) {
    try {
        return r.valueExists(name) ? r.readString(name) : std::string();
    } catch (const reg::RegistryError&) {
        return {};
    }
}

}  // namespace

std::string AddinsKey(std::string_view application) {
    return "Software\\Microsoft\\Office\\" + std::string(application) + "\\Addins";
}

std::vector<AddinEntry> ReadAddinList(std::string_view application) {
    std::vector<AddinEntry> list;
    std::vector<std::string> names;
    {
        reg::Registry r(reg::Access::Read);
        r.setRoot(reg::Root::CurrentUser);
        if (!r.openKeyReadOnly(AddinsKey(application)))
            return list;
        // The names are copied out so that this Registry can end with the block; each entry is
        // then opened through a Registry of its own.
        names = r.subkeyNames();
    }
    for (const std::string& name : names) {
        reg::Registry r(reg::Access::Read);
        r.setRoot(reg::Root::CurrentUser);
        if (!r.openKeyReadOnly(AddinsKey(application) + "\\" + name))
            continue;
        AddinEntry e;
        e.progId = name;
        e.friendlyName = readText(r, "FriendlyName");
        e.description = readText(r, "Description");
        try {
            if (r.valueExists("LoadBehavior"))
                e.loadBehavior = static_cast<std::uint32_t>(r.readInteger("LoadBehavior"));
        } catch (const reg::RegistryError&) {
            e.loadBehavior = 0;
        }
        list.push_back(std::move(e));
    }
    return list;
}

void WriteAddinEntry(const AddinEntry& entry, std::string_view application) {
    // ReadAddinList looks at direct subkeys only, so a name with a backslash would go astray: A\B
    // would create a nested key and be listed as A.
    if (entry.progId.empty() || entry.progId.find('\\') != std::string::npos)
        throw std::invalid_argument("Not an add-in name: \"" + entry.progId + "\".");
    reg::Registry r;
    r.setRoot(reg::Root::CurrentUser);
    const std::string key = AddinsKey(application) + "\\" + entry.progId;
    if (!r.openKey(key, true))
        throw reg::RegistryError(reg::kErrorAccessDenied,
                                 "Cannot create key HKEY_CURRENT_USER\\" + key);
    r.writeInteger("LoadBehavior", static_cast<std::int32_t>(entry.loadBehavior));
    r.writeString("FriendlyName", entry.friendlyName);
    r.writeString("Description", entry.description);
}

bool RemoveAddinEntry(std::string_view progId, std::string_view application) {
    // Refuses the same names as WriteAddinEntry, but with false; an empty one would give
    // deleteTree a path that names no single entry.
    if (progId.empty() || progId.find('\\') != std::string_view::npos)
        return false;
    reg::Registry r;
    r.setRoot(reg::Root::CurrentUser);
    const std::string key = AddinsKey(application) + "\\" + std::string(progId);
    return r.keyExists(key) && r.deleteTree(key);
}

AddinManager::AddinManager(com::Loader& loader, ComPtr<IDispatch> application, Reporter report)
    : m_loader(loader), m_application(std::move(application)), m_report(std::move(report)) {}

AddinManager::~AddinManager() {
    shutdown();
}

AddinManager::Addin* AddinManager::find(std::string_view progId) {
    for (Addin& a : m_addins)
        if (a.entry.progId == progId)
            return &a;
    return nullptr;
}

bool AddinManager::isConnected(std::string_view progId) const {
    for (const Addin& a : m_addins)
        if (a.entry.progId == progId)
            return static_cast<bool>(a.object);
    return false;
}

// The message prefers the friendly name and falls back to the ProgID. Success leaves lastError as
// it was; only a successful connectOne clears it.
bool AddinManager::check(Addin& addin, const char* call, HRESULT hr) {
    if (com::Succeeded(hr))
        return true;
    const std::string& name =
        addin.entry.friendlyName.empty() ? addin.entry.progId : addin.entry.friendlyName;
    addin.lastError = "Add-in \"" + name + "\": " + call + " failed: " + com::DescribeResult(hr);
    if (m_report)
        m_report(addin.lastError);
    return false;
}

ComPtr<IDispatch> AddinManager::entryObject(const Addin& addin) {
    // The add-in sees Connect as true already during OnConnection, before connectOne has stored
    // its object.
    return com::MakeObject<AddinEntryObject>(addin.entry, true);
}

void AddinManager::startup(std::string_view application) {
    m_shutDown = false;
    for (AddinEntry& e : ReadAddinList(application)) {
        // An add-in already known keeps its connection and the values read earlier, so a second
        // startup does not list it twice.
        if (find(e.progId))
            continue;
        m_addins.push_back(Addin{std::move(e), nullptr, false, {}});
    }
    // Connecting waits until the list is complete, because connectOne holds a reference into
    // m_addins that a push_back could invalidate. Both low bits of LoadBehavior must be set: 2 & 3
    // gives 2 and is skipped, while 3 and 11 both give 3 and load.
    for (Addin& a : m_addins)
        if ((a.entry.loadBehavior & kLoadAtStartup) == kLoadAtStartup && !a.object)
            a.atStartup = connectOne(a, ext_cm_Startup);
}

bool AddinManager::connectOne(Addin& addin, ConnectMode mode) {
    ComPtr<IDTExtensibility2> object;
    try {
        object = m_loader.create<IDTExtensibility2>(com::ClsidFromProgId(addin.entry.progId));
    } catch (const std::exception& e) {
        addin.lastError = "Add-in \"" + addin.entry.progId + "\" cannot be loaded: " + e.what();
        if (m_report)
            m_report(addin.lastError);
        return false;
    }
    CustomArray custom;
    const ComPtr<IDispatch> inst = entryObject(addin);
    if (!check(addin, "OnConnection",
               object->OnConnection(m_application.get(), mode, inst.get(), &custom))) {
        // Drop this reference before asking the loader, or the add-in's object would still be held
        // while unused modules are freed.
        object.reset();
        m_loader.freeUnusedModules();
        return false;
    }
    addin.object = std::move(object);
    addin.lastError.clear();
    return true;
}

void AddinManager::startupComplete() {
    for (Addin& a : m_addins) {
        // Add-ins connected through connect have atStartup false and are skipped.
        if (!a.object || !a.atStartup)
            continue;
        CustomArray custom;
        check(a, "OnStartupComplete", a.object->OnStartupComplete(&custom));
    }
}

void AddinManager::release(Addin& addin) {
    addin.object.reset();
    addin.atStartup = false;
}

void AddinManager::shutdown() {
    if (m_shutDown)
        return;
    // Set before any add-in is called, so a shutdown requested from inside one of these calls
    // returns at once.
    m_shutDown = true;
    for (Addin& a : m_addins) {
        if (!a.object)
            continue;
        CustomArray custom;
        check(a, "OnBeginShutdown", a.object->OnBeginShutdown(&custom));
    }
    // A second pass, so that OnBeginShutdown has gone out to the connected add-ins before the
    // first is released. A failed OnDisconnection is reported, and the add-in is released all the
    // same.
    for (Addin& a : m_addins) {
        if (!a.object)
            continue;
        CustomArray custom;
        check(a, "OnDisconnection", a.object->OnDisconnection(ext_dm_HostShutdown, &custom));
        release(a);
    }
    m_loader.freeUnusedModules();
}

bool AddinManager::connect(std::string_view progId) {
    Addin* a = find(progId);
    if (!a || a->object)
        return false;
    // Lets a later shutdown, or the destructor, reach an add-in connected after an earlier
    // shutdown.
    m_shutDown = false;
    return connectOne(*a, ext_cm_AfterStartup);
}

bool AddinManager::disconnect(std::string_view progId) {
    Addin* a = find(progId);
    if (!a || !a->object)
        return false;
    CustomArray custom;
    // ok tells how OnDisconnection went, not whether the add-in is gone: it is released either
    // way.
    const bool ok =
        check(*a, "OnDisconnection", a->object->OnDisconnection(ext_dm_UserClosed, &custom));
    release(*a);
    m_loader.freeUnusedModules();
    return ok;
}

}  // namespace lexaro::office
