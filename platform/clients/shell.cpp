/*
 * Turns one open request into a child process and reduces whatever happens to an integer result.
 * ShellOpen runs the caller's function or ShellExecuteResult, which wraps execute() and converts
 * exceptions into codes. execute() settles the working folder first, then picks a branch: address,
 * program, or document and folder. Programs are detached as soon as they start, while openers pass
 * through runOpener(), whose bounded wait lets an early failure be reported. Nothing is cached
 * between calls.
 */
#include "platform/clients/shell.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "platform/clients/process.h"
#include "platform/text/ascii.h"

namespace fs = std::filesystem;

namespace lexaro {

namespace {

using namespace shell;

// The fallback 0 is a failure, since success lies above 32. Raw errno values must not be returned
// instead: on Linux EACCES is 13, while callers expect 5.
int resultForErrno(int err) {
    switch (err) {
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kPathNotFound;
        case EACCES:
        case EPERM:
            return kAccessDenied;
        case ENOMEM:
        case E2BIG:
            return kOutOfMemory;
        case ENOEXEC:
        case ELIBBAD:
            return kBadFormat;
        case ETXTBSY:
            return kShare;
        default:  // EAGAIN, EMFILE, ENFILE and whatever else the system runs out of
            return kOutOfResources;
    }
}

// A std::string can hold a NUL, but C paths and argument vectors end at the first one, so the
// kernel would see a shortened text.
bool hasNul(const std::string& s) {
    return s.find('\0') != std::string::npos;
}

// A command ready to start: argv[0] is the path found by FindProgram and the target is already
// among the arguments. xdgOpen tells resultForOpenerStatus whether exit statuses 2, 3 and 4 have a
// specific meaning.
struct Opener {
    std::vector<std::string> argv;
    bool xdgOpen = false;
};

// Runs of blanks yield no empty words, and quotes have no meaning here, unlike in SplitParameters.
std::vector<std::string> splitBlanks(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty())
                out.push_back(std::move(cur)), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(std::move(cur));
    return out;
}

// "%s" in a template argument becomes the target, "%%" a single "%". The
// target is inserted, never scanned again.
std::string substitute(const std::string& arg, const std::string& target, bool& used) {
    std::string out;
    // Pairs are consumed left to right, so "%%s" becomes "%s" and not the target. A lone "%" is
    // copied. `used` is only ever set, so one flag can gather the answer over several arguments.
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == 's') {
            out += target;
            used = true;
            ++i;
        } else if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += arg[i];
        }
    }
    return out;
}

// The first entry of $BROWSER whose program exists.
std::optional<Opener> browserOpener(const std::string& target) {
    const char* env = std::getenv("BROWSER");
    if (!env || !*env)
        return std::nullopt;
    std::string_view list = env;
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        // The list advances before any `continue`, so a skipped entry cannot be met again. With
        // "a:b %s" the first pass leaves "b %s", the second leaves nothing and ends the loop.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        std::vector<std::string> words = splitBlanks(entry);
        if (words.empty())
            continue;
        const fs::path program = process::FindProgram(words.front());
        if (program.empty())
            continue;
        Opener o;
        o.argv.push_back(program.string());
        bool used = false;
        for (std::size_t i = 1; i < words.size(); ++i)
            o.argv.push_back(substitute(words[i], target, used));
        // For the entry "b -n" no argument took the target, so it is appended: b, -n, target.
        if (!used)
            o.argv.push_back(target);
        return o;
    }
    return std::nullopt;
}

std::optional<Opener> xdgOpener(const std::string& target) {
    const fs::path program = process::FindProgram("xdg-open");
    if (program.empty())
        return std::nullopt;
    return Opener{{program.string(), target}, true};
}

// "Page.HTML" matches. A file named just ".html" does not, because std::filesystem gives such a
// name no extension.
bool isHtmlPage(const fs::path& p) {
    const std::string ext = ascii::ToLowerCopy(p.extension().string());
    return ext == ".htm" || ext == ".html" || ext == ".xhtml";
}

// Status 2 from xdg-open gives 2, but the same status from a $BROWSER program gives 27.
int resultForOpenerStatus(int status, bool xdgOpen) {
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 0)
            return kStarted;
        if (xdgOpen && code == 2)
            return kFileNotFound;
        if (xdgOpen && (code == 3 || code == 4))
            return kNoAssoc;
    }
    return kAssocIncomplete;
}

// Starts argv[0] in `workdir` in a session of its own (it outlives us and our
// terminal), its input /dev/null. Throws process::ProcessError.
process::Child spawn(const std::vector<std::string>& args, const fs::path& workdir) {
    // `program` stays empty, so argv[0] is both the file executed and the name the program sees.
    process::Options options;
    options.argv = args;
    options.directory = workdir;
    options.in = process::Stream::null();
    options.out = process::Stream::inherit();
    options.err = process::Stream::inherit();
    options.newSession = true;
    return process::Start(options);
}

int runOpener(const Opener& opener, const fs::path& workdir) {
    process::Child child;
    try {
        child = spawn(opener.argv, workdir);
    } catch (const process::ProcessError& e) {
        return resultForErrno(e.error());
    }
    const std::optional<int> status = child.wait(std::chrono::steady_clock::now() + kOpenerWait);
    // wait() has reaped an opener that ended. One still running must be detached, or the Child
    // destructor would stop it on return.
    if (!status) {
        // Browsers often keep running: it counts as started.
        child.detach();
        return kStarted;
    }
    return resultForOpenerStatus(*status, opener.xdgOpen);
}

// Why a path that stat() refused is missing: the file (its folder exists) or
// the path (a folder on the way does not).
int missingResult(const fs::path& p, int err) {
    // Only ENOENT is ambiguous. For /a/b/c.txt the result is 2 when /a/b is a folder and 3 when
    // /a/b does not exist.
    if (err != ENOENT)
        return resultForErrno(err);
    struct stat st {};
    const fs::path parent = p.parent_path();
    if (parent.empty())
        return kFileNotFound;
    if (::stat(parent.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : resultForErrno(errno);
    return S_ISDIR(st.st_mode) ? kFileNotFound : kPathNotFound;
}

int execute(const std::string& file, const std::string& parameters, const std::string& directory) {
    if (file.empty() || hasNul(file) || hasNul(parameters))
        return kFileNotFound;
    if (hasNul(directory))
        return kPathNotFound;

    fs::path workdir;
    if (!directory.empty()) {
        // Made absolute so that a relative `file` joined to it below gives an absolute target,
        // which still holds after the child changes folder.
        workdir = fs::absolute(directory);
        struct stat st {};
        // ENOENT is singled out because resultForErrno would report a missing file, while here the
        // folder is missing.
        if (::stat(workdir.c_str(), &st) != 0)
            return errno == ENOENT ? kPathNotFound : resultForErrno(errno);
        if (!S_ISDIR(st.st_mode))
            return kPathNotFound;
    } else {
        std::error_code ec;
        workdir = fs::current_path(ec);
        if (ec)
            return kPathNotFound;
    }

    // Tested before the disk is consulted: "ab:c" is an address even if such a file exists, while
    // "./ab:c" is a file name.
    if (IsAddress(file)) {
        std::optional<Opener> opener = browserOpener(file);
        if (!opener)
            opener = xdgOpener(file);
        if (!opener)
            return kNoAssoc;
        return runOpener(*opener, workdir);
    }

    const fs::path target = fs::path(file).is_absolute() ? fs::path(file) : workdir / file;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return missingResult(target, errno);

    // Folders carry execute bits too, hence the regular-file test. Any of the three bits selects
    // this branch, and access() then decides for us: a file only its owner may execute gives 5 to
    // others and is not opened as a document.
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
        // A program: started directly with its arguments, and not waited for.
        if (::access(target.c_str(), X_OK) != 0)
            return resultForErrno(errno);
        std::vector<std::string> args{target.string()};
        for (auto& a : SplitParameters(parameters)) args.push_back(std::move(a));
        try {
            // The temporary Child dies at the end of this statement and would take the program
            // with it if not detached.
            spawn(args, workdir).detach();
        } catch (const process::ProcessError& e) {
            return resultForErrno(e.error());
        }
        return kStarted;
    }

    // A document or a folder. Readable by us? The opener runs as us.
    if (::access(target.c_str(), R_OK) != 0)
        return resultForErrno(errno);
    // The reverse of the order for addresses: $BROWSER is tried only without xdg-open, and only
    // for HTML pages.
    std::optional<Opener> opener = xdgOpener(target.string());
    if (!opener && isHtmlPage(target))
        opener = browserOpener(target.string());
    if (!opener)
        return kNoAssoc;
    return runOpener(*opener, workdir);
}

}  // namespace

// Codes without a row, such as 42 but also 1 or 4, give nullopt, and ShellOpen then returns them
// unchanged.
std::optional<ShellErrorRow> FindShellError(int code) {
    for (const auto& row : ShellOpenErrors)
        if (row.code == code)
            return row;
    return std::nullopt;
}

bool IsAddress(std::string_view file) {
    const auto colon = file.find(':');
    // Needs two characters before the colon, so "C:\x" (colon at 1) stays a file name.
    if (colon == std::string_view::npos || colon < 2)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(file[0])))
        return false;
    // A slash before the colon fails here, which keeps "dir/a:b" a file name.
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(file[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

std::vector<std::string> SplitParameters(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    // inArg is kept apart from cur so that a pair of quotes with nothing between them still yields
    // an empty argument.
    bool inArg = false, quoted = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\') {
            std::size_t n = 0;
            while (i < s.size() && s[i] == '\\') ++n, ++i;
            inArg = true;
            // Three backslashes and a quote give one backslash and a literal quote, which is
            // consumed. Two give one backslash and leave i on the quote, so the next pass toggles
            // `quoted`.
            if (i < s.size() && s[i] == '"') {
                cur.append(n / 2, '\\');
                if (n % 2 == 1) {
                    cur += '"';
                    ++i;
                }
                // even: the quote is handled as a delimiter below
            } else {
                cur.append(n, '\\');
            }
            continue;
        }
        // Quotes may open or close inside a word: a" "b is the single argument "a b". An unclosed
        // quote runs to the end of the text.
        if (c == '"') {
            quoted = !quoted;
            inArg = true;
            ++i;
            continue;
        }
        if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg)
                out.push_back(std::move(cur)), cur.clear();
            inArg = false;
            ++i;
            continue;
        }
        cur += c;
        inArg = true;
        ++i;
    }
    if (inArg)
        out.push_back(std::move(cur));
    return out;
}

int ShellExecuteResult(WindowHandle, const std::string& file, const std::string& parameters,
                       const std::string& directory) noexcept {
    // The function is noexcept, so an exception escaping from here would terminate the process.
    try {
        return execute(file, parameters, directory);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const fs::filesystem_error& e) {
        return resultForErrno(e.code().value());
    } catch (...) {
        return kOutOfResources;
    }
}

int ShellOpen(WindowHandle owner, const std::string& file, const std::string& parameters,
              const std::string& directory, const ShellExecuteFn& executeFn) {
    // An empty std::function tests false, so the default argument selects the real implementation.
    const int result = executeFn ? executeFn(owner, file, parameters, directory)
                                 : ShellExecuteResult(owner, file, parameters, directory);
    if (const auto row = FindShellError(result))
        throw ShellError(row->code, row->message);
    return result;
}

}  // namespace lexaro
