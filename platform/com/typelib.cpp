/*
 * Writes and removes the registry keys that describe a module's type library and its interfaces.
 * Both directions build their key names from the same formatted identifier and version, so a
 * change to either format must keep them in step. Removal checks ownership for each interface,
 * since a different library may have registered the same one later.
 */
#include "platform/com/typelib.h"

#include <cstdio>

#include "platform/com/module.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii.h"

namespace lexaro::com {

namespace {

void write(std::string_view key, std::string_view name, const std::string& value) {
    reg::Registry r;
    r.setRoot(reg::Root::ClassesRoot);
    if (!r.openKey(key, true))
        throw reg::RegistryError(reg::kErrorAccessDenied,
                                 "Cannot create key HKEY_CLASSES_ROOT\\" + std::string(key));
    r.writeString(name, value);
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

}  // namespace

std::string TypeLibVersion(const TypeLibrary& lib) {
    return hex(lib.majorVersion) + "." + hex(lib.minorVersion);
}

void RegisterTypeLib(const TypeLibrary& lib, const std::filesystem::path& modulePath) {
    const std::string libid = FormatGuid(lib.libid);
    const std::string version = TypeLibVersion(lib);
    const std::string libKey = "TypeLib\\" + libid + "\\" + version;
    // Without a help string the library's name serves as the description.
    write(libKey, "", lib.helpString ? lib.helpString : lib.name);
    write(libKey + "\\FLAGS", "", "0");
    write(libKey + "\\HELPDIR", "", modulePath.parent_path().string());
    write(libKey + "\\" + hex(lib.lcid) + "\\linux", "", modulePath.string());

    for (const InterfaceInfo& i : lib.interfaces) {
        const std::string key = "Interface\\" + FormatGuid(i.iid);
        write(key, "", i.name);
        // Dual or automation flags take precedence: flags 5 (dual and dispatchable) select the
        // automation marshaller, flags 4 alone the dispatch one. With none of the three set, no
        // proxy keys are written.
        if (i.flags & (kInterfaceDual | kInterfaceOleAutomation | kInterfaceDispatchable)) {
            const GUID marshaller = (i.flags & (kInterfaceDual | kInterfaceOleAutomation))
                                        ? kAutomationMarshaller
                                        : kDispatchMarshaller;
            write(key + "\\ProxyStubClsid", "", FormatGuid(marshaller));
            write(key + "\\ProxyStubClsid32", "", FormatGuid(marshaller));
        }
        write(key + "\\TypeLib", "", libid);
        write(key + "\\TypeLib", "Version", version);
    }
}

void UnregisterTypeLib(const TypeLibrary& lib) {
    const std::string libid = FormatGuid(lib.libid);
    {
        reg::Registry r;
        r.setRoot(reg::Root::ClassesRoot);
        const std::string libKey = "TypeLib\\" + libid;
        if (r.keyExists(libKey + "\\" + TypeLibVersion(lib)))
            r.deleteTree(libKey + "\\" + TypeLibVersion(lib));
        // Checked before the interface keys are touched, so a removal that was refused throws with
        // those still in place.
        CheckRemoved(reg::Root::ClassesRoot, libKey + "\\" + TypeLibVersion(lib));
        if (r.keyExists(libKey))
            r.deleteKey(libKey);  // fails, and so stays, while other versions remain
    }
    for (const InterfaceInfo& i : lib.interfaces) {
        const std::string key = "Interface\\" + FormatGuid(i.iid);
        reg::Registry r(reg::Access::Read);
        r.setRoot(reg::Root::ClassesRoot);
        // An interface key that does not say which library it belongs to is left alone.
        if (!r.openKeyReadOnly(key + "\\TypeLib") || !r.valueExists(""))
            continue;
        // Only the library identifier is compared, not the "Version" value beside it.
        if (!ascii::EqualNoCase(r.readString(""), libid))
            continue;  // registered by another library
        // The handle is open on a subkey of the tree about to be deleted, so it is closed first.
        r.closeKey();
        reg::Registry w;
        w.setRoot(reg::Root::ClassesRoot);
        w.deleteTree(key);
        CheckRemoved(reg::Root::ClassesRoot, key);
    }
}

}  // namespace lexaro::com
