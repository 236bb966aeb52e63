#pragma once

// Folders the programs work in.

#include <filesystem>

namespace lexaro {

// Where the program writes its transient files (the published page, the
// import's "temp.rtf"): the current directory when it is writable, else a
// private folder of the user's ($XDG_RUNTIME_DIR/lexaro or
// ~/.cache/lexaro/work, mode 0700).
std::filesystem::path WorkingFolder();

}  // namespace lexaro
