#pragma once

// A registry of keys and typed values kept in text hives, standing in for the
// Windows registry. Two hives: the machine hive (HKEY_LOCAL_MACHINE, with
// HKEY_CLASSES_ROOT mapped onto its SOFTWARE\Classes) and the user hive
// (HKEY_CURRENT_USER).
//
// Files: by default the machine hive is /var/lib/lexaro/registry/machine.reg
// and the user hive is $XDG_CONFIG_HOME/lexaro/user.reg (~/.config when the
// variable is unset). LEXARO_REGISTRY_DIR points both at one folder
// (machine.reg and user.reg in it).
//
// Every write takes an exclusive lock, starts from the hive as it is in the
// file, changes it and replaces the file atomically (a new file of a random
// name, then rename), so concurrent writers in several processes lose
// nothing. The lock is a file beside the hive that only the hive's writers
// can open, so a reader cannot hold writers up; a writer that does not get
// it within a few seconds fails (kErrorSharingViolation, naming the hive). A hive that is a
// symbolic link is written through to its target. Each write bumps a change counter in the hive's
// first line, so a reader parses the file again only when it really changed. A hive that cannot be
// parsed is reported with file and line and never overwritten.
//
// Names follow the platform's limits (see platform/registry/regformat.h): key name
// parts of at most 255 characters, at most 512 levels, value names of at
// most 16,383 characters.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/regvalue.h"

namespace lexaro::reg {

enum class Access { Read, All };

// Paths of the two hive files as currently configured. Without
// LEXARO_REGISTRY_DIR the user hive lies in the user's home folder; throws
// std::runtime_error when the user has none.
std::filesystem::path MachineHivePath();
std::filesystem::path UserHivePath();

// Creates every key and writes every value as one change per hive: under
// the hive's lock, one atomic replace of the file, so a hive holds all of it
// or none of it. When both hives are named they are locked together, every
// check is made and both new files are written before either replaces its
// hive; only a process killed between those two renames leaves the first
// hive changed alone. Throws RegistryError with nothing written for a key or
// value name the store cannot hold, a damaged hive, a hive that cannot be
// written (kErrorAccessDenied) or one whose lock another writer keeps
// (kErrorSharingViolation). Writing what is there already writes nothing.
void WriteKeys(const std::vector<KeyValues>& keys);

// Mirrors the registry object of the window framework: created, used for one
// key and freed. Opening returns false when the key is missing (without
// create) or when the requested access cannot be granted; reads and writes on
// an open key throw RegistryError.
class Registry {
public:
    explicit Registry(Access access = Access::All);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    void setRoot(Root root) { m_root = root; }
    Root root() const { return m_root; }
    Access access() const { return m_access; }

    // Paths use backslashes; leading/trailing backslashes and doubled ones are
    // ignored. Key names compare without regard to (ASCII) letter case.
    // Creating a key the store cannot hold (KeyPathProblem says why) fails.
    bool openKey(std::string_view path, bool canCreate);
    bool openKeyReadOnly(std::string_view path);
    void closeKey();
    bool isOpen() const { return m_open; }
    // The open key's path below the root, with the case each key was created with.
    std::string currentPath() const;

    bool keyExists(std::string_view path);
    bool valueExists(std::string_view name);

    // Reads; throw RegistryError (code kErrorFileNotFound) for a missing value and
    // (kErrorInvalidData) for a value of another type.
    std::optional<RegValue> readValue(std::string_view name);
    std::int32_t readInteger(std::string_view name);
    std::string readString(std::string_view name);  // Sz or ExpandSz
    std::vector<std::uint8_t> readBinary(std::string_view name);
    // Every value of the open key, in the order they were created, read at once.
    std::vector<std::pair<std::string, RegValue>> readAllValues();

    // Writes; throw RegistryError "Failed to set data for 'NAME'" (access refused
    // when the key was opened read-only or the hive file cannot be written;
    // kErrorInvalidParameter for a value name longer than the limit).
    void writeValue(std::string_view name, const RegValue& value);
    void writeInteger(std::string_view name, std::int32_t v) {
        writeValue(name, RegValue::dword(static_cast<std::uint32_t>(v)));
    }
    void writeString(std::string_view name, std::string v) {
        writeValue(name, RegValue::sz(std::move(v)));
    }
    void writeBinary(std::string_view name, std::vector<std::uint8_t> v) {
        writeValue(name, RegValue::binary(std::move(v)));
    }

    bool deleteValue(std::string_view name);
    // Deletes a key relative to the open key (or the root when none is open).
    // Fails (false) when the key has subkeys, as on Windows.
    bool deleteKey(std::string_view path);
    // Deletes a key with all its subkeys, depth first, last index first. The
    // whole removal is one atomic write; `order`, when given, receives the key
    // paths (below the hive root) in the order they were removed.
    bool deleteTree(std::string_view path, std::vector<std::string>* order = nullptr);

    // Enumeration of the open key: subkeys sorted without regard to case,
    // values in the order they were created.
    std::vector<std::string> subkeyNames();
    std::vector<std::string> valueNames();

private:
    bool resolveOpen(std::string_view path, bool canCreate);

    Access m_access;
    Root m_root = Root::CurrentUser;
    bool m_open = false;
    std::vector<std::string> m_path;  // components below the hive root
};

// Drops any cached parse of the hives (tests that swap LEXARO_REGISTRY_DIR).
void ResetCache();

}  // namespace lexaro::reg
