#pragma once

// A module's type-library description, kept in the module as constant data,
// and its registration under HKEY_CLASSES_ROOT:
//
//   TypeLib\{libid}\<major>.<minor>            (default) help string
//       FLAGS                                   (default) "0"
//       HELPDIR                                 (default) the module's folder
//       <lcid in hex>\linux                     (default) the module's path
//   Interface\{iid}                             (default) interface name
//       ProxyStubClsid, ProxyStubClsid32        (default) the automation marshaller
//       TypeLib                                 (default) {libid}, "Version" = "<major>.<minor>"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/com/guid.h"

namespace lexaro::com {

enum InterfaceFlags : std::uint32_t {
    kInterfaceDual = 1,           // callable early-bound and through IDispatch
    kInterfaceOleAutomation = 2,  // only automation-compatible types
    kInterfaceDispatchable = 4,   // derives from IDispatch
};

struct InterfaceInfo {
    const char* name;
    GUID iid;
    const char* baseName;  // "IDispatch", "IUnknown"
    std::uint32_t flags;
    const char* helpString;
};

struct CoClassInfo {
    const char* name;
    GUID clsid;
    const char* defaultInterface;  // name of one of the library's interfaces
    bool creatable;
    const char* helpString;
};

struct TypeLibrary {
    const char* name;
    GUID libid;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint32_t lcid;
    const char* helpString;
    std::span<const char* const> imports;  // "stdole2.tlb"
    std::span<const InterfaceInfo> interfaces;
    std::span<const CoClassInfo> coclasses;
};

// The automation marshaller's class, named by dual and automation interfaces.
inline constexpr GUID kAutomationMarshaller =
    MakeGuid(0x00020424, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// The marshaller of pure dispatch interfaces.
inline constexpr GUID kDispatchMarshaller =
    MakeGuid(0x00020420, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// "1.0"
std::string TypeLibVersion(const TypeLibrary& lib);

// Writes the keys above. Throws (RegistryError) when a key cannot be written.
void RegisterTypeLib(const TypeLibrary& lib, const std::filesystem::path& modulePath);

// Removes the version key of the library (and the library key when no other
// version remains) and each interface key that names this library; keys of
// other libraries stay. Removing what is not there is not an error.
void UnregisterTypeLib(const TypeLibrary& lib);

}  // namespace lexaro::com
