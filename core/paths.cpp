/*
 * Picks the folder for transient files. WorkingFolder gathers the facts about the current
 * directory and lets IsOwnWorkingFolder judge them. When that says no, it falls back to a
 * per-person folder, which it creates on demand.
 */
#include "core/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/folders/userdirs.h"

namespace fs = std::filesystem;

namespace lexaro {

namespace {

// Folders the system and its packages own: an installed copy's program folder
// lies under one of them, and nothing a person makes belongs there.
bool isSystemFolder(const fs::path& folder) {
    static constexpr std::array<std::string_view, 10> kSystem = {
        "/usr", "/etc", "/opt", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/boot", "/var/lib"};
    // The root matches no table entry, as each of those is longer, so it needs its own test.
    if (folder == folder.root_path())
        return true;
    for (std::string_view top : kSystem) {
        const fs::path base(top);
        // Compares whole path components, not characters: "/usr/share" runs through all of "/usr"
        // and matches, while "/usrdata" differs at its second component.
        auto [b, f] = std::mismatch(base.begin(), base.end(), folder.begin(), folder.end());
        if (b == base.end())
            return true;
    }
    return false;
}

}  // namespace

bool IsOwnWorkingFolder(const fs::path& folder, uid_t owner, bool writable, uid_t person) {
    return writable && owner == person && !isSystemFolder(folder);
}

fs::path WorkingFolder() {
    const fs::path cwd = fs::current_path();
    struct stat st {};
    // Symbolic links are resolved first, so a link into a system folder is judged by its target.
    if (::stat(cwd.c_str(), &st) == 0 &&
        IsOwnWorkingFolder(fs::weakly_canonical(cwd), st.st_uid, ::access(cwd.c_str(), W_OK) == 0,
                           ::geteuid()))
        return cwd;
    fs::path base;
    // An empty variable counts as unset.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        base = fs::path(run) / "lexaro";
    } else {
        base = CacheHome() / "lexaro" / "work";
    }
    std::error_code ec;
    fs::create_directories(base, ec);
    // Creation follows the umask, so the mode is set afterwards, also on a folder that already
    // existed.
    fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace, ec);
    return base;
}

}  // namespace lexaro
