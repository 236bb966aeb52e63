#pragma once

// Start at logon: an XDG autostart desktop entry named after the application
// title in the machine-wide autostart folder (like the machine-wide key it
// stands for). A person who cannot write that folder gets the entry in their
// own autostart folder instead: on Linux there is no other way for them to
// start at login.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lexaro::autostart {

// The machine-wide autostart folder: "autostart" in the first absolute entry
// of $XDG_CONFIG_DIRS, or /etc/xdg/autostart when there is none.
std::filesystem::path MachineFolder();

// The person's own autostart folder: $XDG_CONFIG_HOME/autostart.
std::filesystem::path UserFolder();

// The two folders an entry may live in.
struct Folders {
    std::filesystem::path machine;
    std::filesystem::path user;
};
Folders DefaultFolders();

// One argument of an Exec line, always in double quotes: `"`, `` ` ``, `$`
// and `\` get a backslash (the quoting rule), then backslashes are doubled
// again (the string escape rule applied to every value), `%` becomes "%%"
// (field codes) and control characters their string escapes. Whatever the
// path holds, it stays one argument.
std::string QuoteExecArgument(std::string_view argument);

// The entry's file name: the title + ".desktop".
std::string EntryFileName(std::string_view title);

// The whole entry: Exec is the quoted program path followed by " /hide";
// TryExec names the program, so an entry left behind after the program is
// removed starts nothing.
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

// Either folder holds an entry.
bool GetStartup(const Folders& folders, std::string_view title);

// true writes the entry into the machine folder when the person can write
// there, else into their own folder (made when missing); AutostartError only
// when neither takes it. false deletes the entries the person may delete.
void SetStartup(bool on, const Folders& folders, std::string_view title,
                const std::filesystem::path& program);

}  // namespace lexaro::autostart
