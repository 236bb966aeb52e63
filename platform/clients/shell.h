#pragma once

// Opening documents, addresses and programs the way the Windows shell's "open"
// verb does, with its result codes.
//
// Nothing here goes through a shell: programs are started with an argument
// vector, and a file name or address always reaches the opener as one
// argument, so no text of a setting or of a file name can become a command.
//
// What opens what:
//   - an address ("scheme:..."): the first usable entry of $BROWSER (a
//     colon-separated list; an entry is a program and its arguments split at
//     blanks, "%s" in an argument stands for the address, "%%" for "%", and
//     without "%s" the address is added as the last argument); without one,
//     xdg-open;
//   - an existing regular file with an execute permission bit: the file is
//     started as a program, `parameters` split into its arguments, its
//     working folder `directory` (or ours). It is not waited for;
//   - any other existing file or folder: xdg-open with the absolute path. An
//     HTML page falls back to $BROWSER when there is no xdg-open.
// Relative file names resolve against `directory`, or against the current
// folder when `directory` is empty. `parameters` only reach programs.
//
// How the opener's own failure is seen: the opener is waited for up to
// kOpenerWait. Its exit status 0 is success; xdg-open's documented statuses
// map as 2 (file missing) -> 2, 3 (required tool not found) and 4 (action
// failed, e.g. no application for the type) -> 31; any other failure status,
// or death by a signal -> 27. An opener still running after the wait counts as
// started (browsers often keep running); it is reaped in the background.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lexaro {

// A window's native id (QWidget::winId()); only for the opener's sake, the
// shell on this platform does not parent anything to it.
using WindowHandle = std::uintptr_t;

// ShellExecute's result codes that matter here.
namespace shell {
inline constexpr int kOutOfResources = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kOutOfMemory = 8;
inline constexpr int kBadFormat = 11;
inline constexpr int kShare = 26;
inline constexpr int kAssocIncomplete = 27;
inline constexpr int kDdeTimeout = 28;
inline constexpr int kDdeFail = 29;
inline constexpr int kDdeBusy = 30;
inline constexpr int kNoAssoc = 31;
inline constexpr int kDllNotFound = 32;
// Any value above 32 means success; this is the one we return.
inline constexpr int kStarted = 42;

inline constexpr std::chrono::milliseconds kOpenerWait{1500};
}  // namespace shell

struct ShellErrorRow {
    int code;
    std::string_view name;
    std::string_view message;
};

// The results ShellOpen turns into errors, with their messages (English in
// both interface languages).
inline constexpr std::array<ShellErrorRow, 13> ShellOpenErrors = {{
    {0, "(out of memory or resources)", "The operating system is out of memory or resources."},
    {2, "ERROR_FILE_NOT_FOUND", "The specified file was not found."},
    {3, "ERROR_PATH_NOT_FOUND", "The specified path was not found."},
    {5, "SE_ERR_ACCESSDENIED", "The operating system denied access to the specified file."},
    {8, "SE_ERR_OOM", "There was not enough memory to complete the operation."},
    {11, "ERROR_BAD_FORMAT", "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},
    {26, "SE_ERR_SHARE", "A sharing violation occurred."},
    {27, "SE_ERR_ASSOCINCOMPLETE", "The filename association is incomplete or invalid."},
    {28, "SE_ERR_DDETIMEOUT",
     "The DDE transaction could not be completed because the request timed out."},
    {29, "SE_ERR_DDEFAIL", "The DDE transaction failed."},
    {30, "SE_ERR_DDEBUSY",
     "The DDE transaction could not be completed because other DDE transactions were being "
     "processed."},
    {31, "SE_ERR_NOASSOC", "There is no application associated with the given filename extension."},
    {32, "SE_ERR_DLLNOTFOUND", "The specified dynamic-link library was not found."},
}};

// The row of ShellOpenErrors for a result, if it has one.
std::optional<ShellErrorRow> FindShellError(int code);

// Raised by ShellOpen; what() is the row's message.
class ShellError : public std::runtime_error {
public:
    ShellError(int code, std::string_view message)
        : std::runtime_error(std::string(message)), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// Opens `file` as described above and returns the raw result: above 32 on
// success, else one of the codes above. Never throws.
int ShellExecuteResult(WindowHandle owner, const std::string& file, const std::string& parameters,
                       const std::string& directory) noexcept;

using ShellExecuteFn =
    std::function<int(WindowHandle owner, const std::string& file, const std::string& parameters,
                      const std::string& directory)>;

// ShellExecuteResult (or `execute`, for tests), then: a result listed in
// ShellOpenErrors raises ShellError with that row's message; any other result
// is returned.
int ShellOpen(WindowHandle owner, const std::string& file, const std::string& parameters,
              const std::string& directory, const ShellExecuteFn& execute = {});

// Splits a parameter string into arguments by the Windows command-line rules:
// blanks separate, double quotes group, 2n backslashes before a quote give n
// backslashes and the quote delimits, 2n+1 give n and a literal quote;
// backslashes elsewhere are literal.
std::vector<std::string> SplitParameters(std::string_view parameters);

// Whether the text is an address with a scheme ("http://...", "mailto:..."),
// as opposed to a file name. A scheme has two characters at least.
bool IsAddress(std::string_view file);

}  // namespace lexaro
