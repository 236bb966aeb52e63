/*
 * Converts a document to RTF by running a LibreOffice converter on it and moving the result into
 * place. ConvertToRtf finds the program, takes a lock on the private profile, runs the converter
 * into a fresh temporary folder through process::Run, and renames or copies the file it left there
 * to the target. One deadline covers the wait for the lock and the run. Failures are thrown, and
 * the destructors then remove the folder and give up the lock.
 */
#include "platform/clients/officeconvert.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QString>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clients/process.h"
#include "platform/folders/userdirs.h"

namespace fs = std::filesystem;

namespace lexaro::office {

namespace {

fs::path findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty())
            continue;
        fs::path candidate = fs::path(dir) / name;
        // X_OK also holds for a folder one may enter, so the type is checked as well.
        if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
            return candidate;
    }
    return {};
}

// A profile folder of our own, so a LibreOffice the user has open does not
// take the request over (or refuse it because its profile is locked).
fs::path profileFolder() {
    // A folder that cannot be made is no error here; opening the lock file in it then fails, and
    // ProfileLock lets the conversion go on.
    fs::path p = CacheHome() / "lexaro" / "office-profile";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "lexaro-convert-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("Cannot create a temporary folder for the import");
        path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Keeps out other threads as well as other processes, since each instance opens the file anew. The
// kernel drops the lock when the holder dies, so a lock file left behind blocks nobody. O_CLOEXEC
// keeps the descriptor out of the converter, which could otherwise hold the lock after we let go.
class ProfileLock {
public:
    explicit ProfileLock(const fs::path& file)
        : m_fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~ProfileLock() {
        if (m_fd >= 0)
            ::close(m_fd);  // closing releases the lock
    }
    // Without a lock file (a read-only cache folder) conversions go unguarded.
    bool tryLock() { return m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }

private:
    int m_fd;
};

}  // namespace

fs::path FindConverter() {
    // A variable that is set but leads nowhere gives an empty result; soffice and libreoffice are
    // not tried as a substitute.
    if (const char* env = std::getenv("LEXARO_SOFFICE"); env && *env) {
        fs::path p = env;
        if (p.is_absolute())
            return ::access(p.c_str(), X_OK) == 0 ? p : fs::path();
        return findOnPath(env);
    }
    for (const char* name : {"soffice", "libreoffice"})
        if (auto p = findOnPath(name); !p.empty())
            return p;
    return {};
}

void ConvertToRtf(const fs::path& document, const fs::path& target,
                  std::chrono::milliseconds timeout) {
    const fs::path converter = FindConverter();
    if (converter.empty())
        throw NoConverterError();
    if (!fs::exists(document))
        throw std::runtime_error("Cannot open file \"" + document.string() + "\". No such file.");

    // One conversion at a time per profile: a second converter started on the
    // same profile hands its job to the first and exits without a result.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ProfileLock lock(profileFolder() / ".convert.lock");
    // Asks again every 50 ms because a blocking flock has no time limit. The wait uses up the
    // shared deadline: of 90 s, 60 spent here leave 30 for the converter.
    while (!lock.tryLock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error(
                "Another document is still being converted; please try again.");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    TempFolder out;
    // The profile is given as a URL: spaces, "#" or "%" in the path must be escaped.
    const std::string profile =
        "-env:UserInstallation=" +
        QUrl::fromLocalFile(QString::fromStdString(profileFolder().string()))
            .toString(QUrl::FullyEncoded)
            .toStdString();
    // The document's absolute path starts with a slash, so a name such as -x.doc is not taken for
    // an option.
    std::vector<std::string> args = {converter.string(),
                                     profile,
                                     "--headless",
                                     "--norestore",
                                     "--nolockcheck",
                                     "--convert-to",
                                     "rtf",
                                     "--outdir",
                                     out.path.string(),
                                     fs::absolute(document).string()};
    process::Options options;
    options.argv = std::move(args);
    options.in = process::Stream::null();
    options.out = process::Stream::pipe();
    options.err = process::Stream::sameAsOutput();
    process::RunLimits limits;
    limits.deadline = deadline;
    limits.outputCap = 64 * 1024;
    process::RunResult result;
    try {
        // Its own process group: a timeout stops the converter and its helpers together.
        result = process::Run(options, limits);
    } catch (const process::ProcessError& e) {
        throw std::runtime_error("Cannot start the document converter: " +
                                 std::string(std::strerror(e.error())));
    }
    if (result.timedOut)
        throw std::runtime_error("The document converter did not finish within " +
                                 std::to_string(timeout.count() / 1000) +
                                 " seconds and was stopped.");

    std::string& output = result.out;
    // The result is expected under the input's name with the last extension replaced:
    // report.v2.doc gives report.v2.rtf. An exit code of 0 does not prove there is a file, so both
    // are checked.
    const fs::path produced = out.path / (document.stem().string() + ".rtf");
    const bool exitedOk = result.exitCode() == 0;
    if (!exitedOk || !fs::exists(produced)) {
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        throw std::runtime_error("The document could not be converted" +
                                 (output.empty() ? std::string(".") : std::string(": ") + output));
    }
    std::error_code ec;
    // A rename replaces the target in one step but cannot cross file systems, and the temporary
    // folder may well be on another one. What a copy leaves behind goes with TempFolder.
    fs::rename(produced, target, ec);
    if (ec) {
        // Another file system: copy instead.
        fs::copy_file(produced, target, fs::copy_options::overwrite_existing, ec);
        if (ec)
            throw std::runtime_error("Cannot write \"" + target.string() + "\": " + ec.message());
    }
}

}  // namespace lexaro::office
