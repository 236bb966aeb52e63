#pragma once

// The addresses and the account the suite is configured with. One source for
// all front-ends: the system file /etc/lexaro/lexaro.conf, overridden key by key
// by the user's file $XDG_CONFIG_HOME/lexaro/lexaro.conf. LEXARO_SETTINGS names
// one file to use instead of both. Defaults point at the local service on
// 127.0.0.1.
//
// File format: INI ("[Section]" lines, "Key=Value" lines, ';' or '#' comments).
//
//   [Service]  TranslationServiceUrl, ProductWebSiteUrl, BandMenuUrl,
//              FetchAllowedNetworks (read by the local service)
//   [Rates]    Host            (scheme and host of the reference-rate document)
//   [Upload]   Host, Port, Passive, Username, Password, PasswordFile,
//              PublicBaseUrl, Tls
//   [Engine]   Kind (apertium, apy or marking), ApyAddresses (the page-translation
//              service's engine and, for apy, the servers it uses in turn)
//
// PasswordFile names a file whose first line is the upload password, used when
// no Password is given; a relative name is taken from the person's state
// folder ($XDG_STATE_HOME, ~/.local/state), where the local FTP host keeps its
// own. It must be the person's own file, readable by them only.
//
// ProductWebSiteUrl and BandMenuUrl default to pages of the configured
// service (the scheme, host and port of TranslationServiceUrl).
//
// The upload password is never logged or shown. A file holding it that other
// users can read is refused: the password is not taken from it and asking for
// the upload settings raises an error that says how to fix the file.

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lexaro {

inline constexpr int kDefaultServicePort = 8470;
// Port of the FTP server the local set-up starts (the standard port 21 needs root).
inline constexpr int kLocalFtpPort = 2121;

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UploadSettings {
    std::string Host;
    int Port = 21;
    bool Passive = true;
    std::string Username;
    std::string Password;  // secret: never print
    std::string RemoteFolder = "httpdocs";
    std::string PublicBaseUrl;
    bool Tls = false;  // explicit FTPS (AUTH TLS); off: the host speaks plain FTP
};

// The engine the local page-translation service translates with.
struct EngineSettings {
    std::string Kind;  // "apertium", "apy", "marking"; empty: apertium when installed
    std::vector<std::string> ApyAddresses;  // "http://host:port", used in turn
};

class Settings {
public:
    // Reads the configured files. Unreadable or missing files count as empty;
    // a line that is not a section, a key=value pair or a comment raises
    // SettingsError naming the file and line.
    static Settings load();
    // Reads exactly the given files, later ones overriding earlier ones.
    static Settings loadFiles(const std::vector<std::filesystem::path>& files);

    // The file(s) load() reads, in order.
    static std::vector<std::filesystem::path> configuredFiles();

    std::string TranslationServiceUrl() const;
    // "http://host:port" of TranslationServiceUrl (the local service's when unset).
    std::string ServiceOrigin() const;
    std::string ProductWebSiteUrl() const;
    std::string BandMenuUrl() const;
    std::string RatesHost() const;
    // Internal networks ("192.168.1.0/24", "fd00::/8") the local page service
    // may fetch pages from, beside its own pages; comma- or space-separated,
    // empty by default. Entries are returned as written, unchecked.
    std::vector<std::string> ServiceAllowedNetworks() const;
    // Throws SettingsError when the password came from a file others can read,
    // or PasswordFile names a missing file or one that is not the person's own.
    UploadSettings Upload() const;
    // Throws SettingsError for a kind other than those three, or apy
    // without addresses.
    EngineSettings Engine() const;

    // Raw access, for tools: value of "Section/Key", or nullopt.
    std::optional<std::string> value(const std::string& sectionKey) const;

private:
    std::string get(const std::string& sectionKey, const std::string& fallback) const;

    std::map<std::string, std::string> m_values;  // "Section/Key" (lower case) -> value
    std::string m_passwordRefused;                // reason, when a readable file held it
};

}  // namespace lexaro
