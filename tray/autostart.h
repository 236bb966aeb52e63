#pragma once

// Start at logon: an XDG autostart desktop entry named after the application
// title in the machine-wide autostart folder, which a plain user can't write
// (like the machine-wide key it stands for).

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lexaro::autostart {

// The machine-wide autostart folder: "autostart" in the first absolute entry
// of $XDG_CONFIG_DIRS, or /etc/xdg/autostart when there is none.
std::filesystem::path MachineFolder();

// One argument of an Exec line, always in double quotes: `"`, `` ` ``, `$`
// and `\` get a backslash (the quoting rule), then backslashes are doubled
// again (the string escape rule applied to every value), `%` becomes "%%"
// (field codes) and control characters their string escapes. Whatever the
// path holds, it stays one argument.
std::string QuoteExecArgument(std::string_view argument);

// The entry's file name: the title + ".desktop".
std::string EntryFileName(std::string_view title);

// The whole entry: Exec is the quoted program path followed by " /hide".
std::string EntryText(std::string_view title, const std::filesystem::path& program);

class AutostartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether an entry named after the title exists in the folder (whichever
// program it starts).
bool GetStartup(const std::filesystem::path& folder, std::string_view title);

// true writes the entry (replacing one already there), atomically; the
// folder is not created. false deletes the entry when there is one; a delete
// that fails changes nothing and says nothing. A failed write raises
// AutostartError "Failed to set data for '<title>'".
void SetStartup(bool on, const std::filesystem::path& folder, std::string_view title,
                const std::filesystem::path& program);

}  // namespace lexaro::autostart
