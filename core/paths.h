#pragma once

// Folders the programs work in.

#include <sys/types.h>

#include <filesystem>

namespace lexaro {

// Where the program writes its transient files (the published page, the
// import's "temp.rtf"): the current directory when it is the person's own
// (owned by them, writable, and not a system folder such as the installed
// program folder, which root could write to), else a private folder of the
// person's ($XDG_RUNTIME_DIR/lexaro or ~/.cache/lexaro/work, mode 0700).
std::filesystem::path WorkingFolder();

// Whether `folder` (absolute, resolved) may serve as the working folder of the
// person with the effective user id `person`: the decision WorkingFolder()
// makes about the current directory.
bool IsOwnWorkingFolder(const std::filesystem::path& folder, uid_t owner, bool writable,
                        uid_t person);

}  // namespace lexaro
