/*
 * Reads INI files into one map of lower-case "section/key" names, from which the getters work out
 * each setting, with its default, at every call. Files are read in order and a later value
 * replaces an earlier one. Syntax errors are raised while loading, but a bad engine kind, a bad
 * port or a refused password is raised only when that group is asked for, so a program that never
 * uploads is not stopped by its upload settings.
 */
#include "core/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/folders/userdirs.h"
#include "platform/text/ascii.h"
#include "protocol/requestform.h"

namespace lexaro {

namespace {

std::string lower(std::string_view s) {
    return ascii::ToLowerCopy(s);
}

std::string trim(std::string_view s) {
    return std::string(ascii::Trim(s));
}

// Has no trailing slash; callers that need a path append their own, beginning with '/'.
std::string serviceBase() {
    return "http://127.0.0.1:" + std::to_string(kDefaultServicePort);
}

// Any other word, a misspelt one included, counts as false.
bool truthy(const std::string& v) {
    const std::string l = lower(v);
    return l == "1" || l == "true" || l == "yes" || l == "on";
}

// The first line of a file only its owner, the person running the program,
// can read: the local FTP host keeps its account's password so.
std::string readPasswordFile(const std::string& name) {
    std::filesystem::path file(name);
    // Only a relative name is placed under the state folder; an absolute one is used as written.
    if (file.is_relative())
        file = StateHome() / file;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        throw SettingsError("The upload password file " + file.string() +
                            " does not exist. The local FTP host makes it when it first starts "
                            "(systemctl --user start lexaro-ftp.service); or put [Upload] "
                            "Password in your own settings file.");
    // The mask 077 covers all group and other permissions: mode 0640 leaves 040 and is refused,
    // 0600 leaves 0 and passes.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw SettingsError("The upload password file " + file.string() +
                            " must be a file of yours that only you can read (chmod 600 " +
                            file.string() + ").");
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        throw SettingsError("The upload password file " + file.string() + " cannot be read.");
    // Blanks around the password are dropped, so it cannot begin or end with one.
    return trim(line);
}

}  // namespace

std::vector<std::filesystem::path> Settings::configuredFiles() {
    // A variable that is set but empty counts as unset.
    if (const char* one = std::getenv("LEXARO_SETTINGS"); one && *one)
        return {one};
    return {"/etc/lexaro/lexaro.conf", ConfigHome() / "lexaro" / "lexaro.conf"};
}

Settings Settings::load() {
    return loadFiles(configuredFiles());
}

Settings Settings::loadFiles(const std::vector<std::filesystem::path>& files) {
    Settings s;
    for (const auto& file : files) {
        std::ifstream in(file);
        if (!in)
            continue;
        // Declared per file, so a section left open at the end of one file does not carry into the
        // next.
        std::string section, line;
        int lineNo = 0;
        bool heldPassword = false;
        while (std::getline(in, line)) {
            ++lineNo;
            line = trim(line);
            // Comments are recognised only at the start of a line; a ';' or '#' within a value,
            // such as a password, is kept.
            if (line.empty() || line[0] == ';' || line[0] == '#')
                continue;
            if (line.front() == '[') {
                if (line.back() != ']')
                    throw SettingsError("Settings file " + file.string() + " line " +
                                        std::to_string(lineNo) + ": section without closing ']'");
                section = lower(trim(line.substr(1, line.size() - 2)));
                continue;
            }
            // The first '=' splits the line, so a value may contain more of them.
            const auto eq = line.find('=');
            if (eq == std::string::npos || eq == 0)
                throw SettingsError("Settings file " + file.string() + " line " +
                                    std::to_string(lineNo) + ": expected Key=Value");
            const std::string key = section + "/" + lower(trim(line.substr(0, eq)));
            // Under [Upload], "Port = 2121" is stored as "upload/port" with the value "2121". A
            // key repeated in the same file keeps its last value.
            s.m_values[key] = trim(line.substr(eq + 1));
            if (key == "upload/password")
                heldPassword = true;
        }
        // Checked once the whole file is read. The password this file gave has already replaced
        // any from an earlier file, so refusing it leaves none. The reason is kept for Upload() to
        // raise, until a later file that gives a password and passes this check clears it.
        if (heldPassword) {
            struct stat st {};
            if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
                s.m_values.erase("upload/password");
                s.m_passwordRefused = "The settings file " + file.string() +
                                      " holds the upload password but other users can read it. "
                                      "Restrict it (chmod 600 " +
                                      file.string() + ") and try again.";
            } else {
                s.m_passwordRefused.clear();
            }
        }
    }
    return s;
}

// Lower-cases the asked name to match the stored keys. A key present with nothing after '=' yields
// an empty string here, whereas get() treats it as unset.
std::optional<std::string> Settings::value(const std::string& sectionKey) const {
    auto it = m_values.find(lower(sectionKey));
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

std::string Settings::get(const std::string& sectionKey, const std::string& fallback) const {
    auto v = value(sectionKey);
    return v && !v->empty() ? *v : fallback;
}

std::string Settings::TranslationServiceUrl() const {
    return get("Service/TranslationServiceUrl", protocol::ServicePrefix(serviceBase()));
}

std::string Settings::ServiceOrigin() const {
    const std::string url = get("Service/TranslationServiceUrl", "");
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0)
        return serviceBase();
    const std::size_t path = url.find_first_of("/?#", scheme + 3);
    if (path == scheme + 3)
        return serviceBase();
    return url.substr(0, path);
}

std::string Settings::ProductWebSiteUrl() const {
    return get("Service/ProductWebSiteUrl", ServiceOrigin() + "/lexaro");
}

std::string Settings::BandMenuUrl() const {
    return get("Service/BandMenuUrl", ServiceOrigin() + "/");
}

std::vector<std::string> Settings::ServiceAllowedNetworks() const {
    std::vector<std::string> out;
    const std::string list = get("Service/FetchAllowedNetworks", "");
    std::size_t i = 0;
    while (i < list.size()) {
        const std::size_t end = list.find_first_of(", \t", i);
        const std::size_t stop = end == std::string::npos ? list.size() : end;
        if (stop > i)
            out.push_back(list.substr(i, stop - i));
        i = stop + 1;
    }
    return out;
}

std::string Settings::RatesHost() const {
    return get("Rates/Host", "https://www.ecb.europa.eu");
}

EngineSettings Settings::Engine() const {
    EngineSettings e;
    // An empty kind passes the check and is returned empty, leaving the choice of engine to the
    // caller.
    e.Kind = lower(trim(get("Engine/Kind", "")));
    if (!e.Kind.empty() && e.Kind != "apertium" && e.Kind != "apy" && e.Kind != "marking")
        throw SettingsError("The translation engine '" + e.Kind +
                            "' is not one of apertium, apy and marking.");
    // Addresses are separated by blanks or commas.
    std::string current;
    // The appended blank ends the last address, which would otherwise stay in `current` and be
    // lost.
    for (char c : get("Engine/ApyAddresses", "") + " ") {
        if (ascii::IsSpace(c) || c == ',') {
            if (!current.empty())
                e.ApyAddresses.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Addresses are collected for any kind but required only for this one.
    if (e.Kind == "apy" && e.ApyAddresses.empty())
        throw SettingsError(
            "The translation engine 'apy' needs the addresses of Apertium "
            "servers in [Engine] ApyAddresses.");
    return e;
}

UploadSettings Settings::Upload() const {
    // Comes first, so neither PasswordFile nor an empty password stands in for a refused one.
    if (!m_passwordRefused.empty())
        throw SettingsError(m_passwordRefused);
    UploadSettings u;
    u.Host = get("Upload/Host", "127.0.0.1");
    const std::string port = get("Upload/Port", "");
    if (!port.empty()) {
        try {
            std::size_t used = 0;
            int p = std::stoi(port, &used);
            // stoi stops at the first character that is not a digit: "21x" gives 21 with `used` at
            // 2 of 3, which is refused here. Text without a number and values too large for an int
            // make stoi itself throw; the same handler turns each case into one SettingsError.
            if (used != port.size() || p < 1 || p > 65535)
                throw std::invalid_argument("range");
            u.Port = p;
        } catch (const std::exception&) {
            throw SettingsError("The upload port '" + port +
                                "' is not a port number (1 to 65535).");
        }
    }
    u.Passive = truthy(get("Upload/Passive", "true"));
    u.Username = get("Upload/Username", "lexaro");
    u.Password = get("Upload/Password", "");
    // The file is consulted only when no Password is set, so a missing or refused file does no
    // harm beside one.
    if (u.Password.empty()) {
        if (const std::string file = get("Upload/PasswordFile", ""); !file.empty())
            u.Password = readPasswordFile(file);
    }
    // The page's file name is appended to this directly when publishing, so a configured value
    // needs its own trailing '/'.
    u.PublicBaseUrl = get("Upload/PublicBaseUrl", serviceBase() + "/");
    u.Tls = truthy(get("Upload/Tls", "false"));
    return u;
}

}  // namespace lexaro
