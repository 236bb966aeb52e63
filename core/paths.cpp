#include "core/paths.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/folders/userdirs.h"

namespace fs = std::filesystem;

namespace lexaro {

fs::path WorkingFolder() {
    const fs::path cwd = fs::current_path();
    if (::access(cwd.c_str(), W_OK) == 0)
        return cwd;
    fs::path base;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        base = fs::path(run) / "lexaro";
    } else {
        base = CacheHome() / "lexaro" / "work";
    }
    std::error_code ec;
    fs::create_directories(base, ec);
    fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace, ec);
    return base;
}

}  // namespace lexaro
