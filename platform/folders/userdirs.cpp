/*
 * Resolves the user's folders from environment variables, with the password database as the
 * fallback for the home folder. Each call looks everything up again; nothing is cached.
 */
#include "platform/folders/userdirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace lexaro {

namespace {

fs::path absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return {};
    fs::path p(value);
    return p.is_absolute() ? p : fs::path();
}

fs::path fromEnvOrHome(const char* name, const char* underHome) {
    // HomeFolder runs only when the variable gives nothing, so an absolute XDG path works even
    // where no home folder can be found.
    fs::path p = absoluteFromEnv(name);
    return p.empty() ? HomeFolder() / underHome : p;
}

}  // namespace

fs::path HomeFolder() {
    if (fs::path home = absoluteFromEnv("HOME"); !home.empty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer is too small for the entry. From 16384 bytes it doubles at most six
    // times, and 1048576 is the last size tried.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // The entry's strings lie in buffer; the returned path is a copy that outlives it.
    if (found && found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    throw std::runtime_error(
        "No home folder: HOME is not set and the user has no home folder in the password "
        "database.");
}

fs::path ConfigHome() {
    return fromEnvOrHome("XDG_CONFIG_HOME", ".config");
}

fs::path DataHome() {
    return fromEnvOrHome("XDG_DATA_HOME", ".local/share");
}

fs::path CacheHome() {
    return fromEnvOrHome("XDG_CACHE_HOME", ".cache");
}

fs::path StateHome() {
    return fromEnvOrHome("XDG_STATE_HOME", ".local/state");
}

}  // namespace lexaro
