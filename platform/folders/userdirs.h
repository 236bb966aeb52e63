#pragma once

// The user's own folders: home and the XDG base folders under it. Every
// per-user file of the suite (user hive, settings, rates, caches) is found
// through these, so none of them can land in a folder shared with others.

#include <filesystem>

namespace lexaro {

// $HOME when it names an absolute folder, else the home folder of the user's
// entry in the password database. Throws std::runtime_error when neither
// exists: falling back to a shared folder such as /tmp would let another
// user plant the files read from there.
std::filesystem::path HomeFolder();

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, $XDG_STATE_HOME when
// absolute (relative values are invalid and ignored), else ~/.config,
// ~/.local/share, ~/.cache, ~/.local/state.
std::filesystem::path ConfigHome();
std::filesystem::path DataHome();
std::filesystem::path CacheHome();
std::filesystem::path StateHome();

}  // namespace lexaro
