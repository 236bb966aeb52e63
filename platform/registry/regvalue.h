#pragma once

// The values and names the registry holds, shared by the store and the hive
// text codec: roots, value types and their data, key names, and the error
// every registry failure raises.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexaro::reg {

enum class Root { LocalMachine, CurrentUser, ClassesRoot };

// The numeric values are the Windows type codes, so tools can show them.
enum class ValueType : std::uint32_t {
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

// Windows error codes carried by RegistryError.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorSharingViolation = 32;  // another writer holds the hive's lock
inline constexpr int kErrorInvalidData = 13;
inline constexpr int kErrorInvalidParameter = 87;  // a name the store cannot hold
inline constexpr int kErrorBadFormat = 1009;       // ERROR_BADDB: hive cannot be parsed

class RegistryError : public std::runtime_error {
public:
    RegistryError(int code, const std::string& message)
        : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

struct RegValue {
    ValueType type = ValueType::Sz;
    std::string text;                  // Sz, ExpandSz (bytes as given, usually UTF-8)
    std::vector<std::string> strings;  // MultiSz
    std::uint64_t number = 0;          // Dword (low 32 bits), Qword
    std::vector<std::uint8_t> bytes;   // Binary

    static RegValue sz(std::string s);
    static RegValue expandSz(std::string s);
    static RegValue multiSz(std::vector<std::string> v);
    static RegValue dword(std::uint32_t v);
    static RegValue qword(std::uint64_t v);
    static RegValue binary(std::vector<std::uint8_t> v);

    friend bool operator==(const RegValue&, const RegValue&) = default;
};

// Name of a type as written in hives and by lexaro-reg ("REG_SZ", ...).
std::string TypeName(ValueType t);
// Parses "REG_SZ" etc. (case-insensitive); nullopt for an unknown name.
std::optional<ValueType> TypeFromName(std::string_view name);

// "HKEY_LOCAL_MACHINE" / "HKLM" etc. (case-insensitive) to a root.
std::optional<Root> RootFromName(std::string_view name);
std::string RootName(Root r);

// A key named with its root: HKEY_CURRENT_USER\Software\X.
struct KeyName {
    Root root = Root::CurrentUser;
    std::string path;  // below the root, parts joined by single backslashes
};

// A key and values to write in it ("" is the default value).
struct KeyValues {
    KeyName key;
    std::vector<std::pair<std::string, RegValue>> values;
};

}  // namespace lexaro::reg
