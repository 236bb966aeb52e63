/*
 * Turns start at logon on or off by writing or deleting a desktop entry named after the title.
 * EntryText builds the text and writeEntry puts it in place through a temporary file. The
 * overloads taking Folders deal with the machine and user folders and leave the work in a single
 * folder to the same helpers as the overloads taking a path.
 */
#include "tray/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/folders/userdirs.h"

namespace lexaro::autostart {

namespace fs = std::filesystem;

// With conf:/etc/a:/etc/b the relative conf is passed over and /etc/a/autostart is returned; later
// entries are not looked at.
fs::path MachineFolder() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view rest = dirs ? dirs : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        // Relative entries are invalid and must be ignored.
        if (!entry.empty() && entry.front() == '/')
            return fs::path(entry) / "autostart";
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return "/etc/xdg/autostart";
}

fs::path UserFolder() {
    return ConfigHome() / "autostart";
}

Folders DefaultFolders() {
    return {MachineFolder(), UserFolder()};
}

namespace {

// The string escape rule of desktop entry values, applied after quoting.
void appendValueEscaped(std::string& out, char c) {
    switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
    }
}

std::string escapeValue(std::string_view value) {
    std::string out;
    for (char c : value) appendValueEscaped(out, c);
    return out;
}

}  // namespace

// The first pass adds the quoting backslashes and the second doubles every backslash, those
// included. A dollar sign ends up behind two backslashes, a backslash becomes four, and 100%
// becomes 100%%.
std::string QuoteExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '%')
            out += "%%";
        else
            appendValueEscaped(out, c);
    }
    return out;
}

std::string EntryFileName(std::string_view title) {
    return std::string(title) + ".desktop";
}

// Exec is split into arguments, so the path is quoted there but only escaped in TryExec. The /hide
// stands outside the quotes to be an argument of its own.
std::string EntryText(std::string_view title, const fs::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           escapeValue(title) +
           "\n"
           "TryExec=" +
           escapeValue(program.string()) +
           "\n"
           "Exec=" +
           QuoteExecArgument(program.string()) +
           " /hide\n"
           "Terminal=false\n";
}

bool GetStartup(const fs::path& folder, std::string_view title) {
    std::error_code ec;
    // With an error code, a folder that cannot be searched counts as holding no entry instead of
    // throwing.
    return fs::exists(folder / EntryFileName(title), ec);
}

namespace {

bool writeWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked: after 120 of 300, the next call starts at byte
        // 120.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Temp file beside the entry, flushed, then renamed over it: a reader never
// sees half an entry.
bool writeEntry(const fs::path& folder, std::string_view title, const std::string& text) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    // mkstemp puts the real name into this string for rename and unlink. It does not end in
    // .desktop, so the unfinished file has no entry's name.
    std::string temp = (folder / ("." + EntryFileName(title) + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp gives access to the owner alone, so the mode is widened for other users to read the
    // entry. The flush comes before the rename, so the final name is not given to contents still
    // unwritten.
    const bool ok = writeWhole(fd, text) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), (folder / EntryFileName(title)).c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

void SetStartup(bool on, const fs::path& folder, std::string_view title, const fs::path& program) {
    if (on) {
        if (!writeEntry(folder, title, EntryText(title, program)))
            throw AutostartError("Failed to set data for '" + std::string(title) + "'");
        return;
    }
    std::error_code ec;
    fs::remove(folder / EntryFileName(title), ec);
}

bool GetStartup(const Folders& folders, std::string_view title) {
    return GetStartup(folders.machine, title) || GetStartup(folders.user, title);
}

void SetStartup(bool on, const Folders& folders, std::string_view title, const fs::path& program) {
    if (!on) {
        SetStartup(false, folders.machine, title, program);
        SetStartup(false, folders.user, title, program);
        return;
    }
    // When the write fails despite the permission, as on a full disk, control goes on to the user
    // folder.
    if (::access(folders.machine.c_str(), W_OK) == 0 &&
        writeEntry(folders.machine, title, EntryText(title, program)))
        return;
    std::error_code ec;
    // An error here is left to SetStartup, which throws when writeEntry finds no folder.
    fs::create_directories(folders.user, ec);
    SetStartup(true, folders.user, title, program);
}

}  // namespace lexaro::autostart
