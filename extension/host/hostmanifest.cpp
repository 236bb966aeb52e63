/*
 * Writes and removes the JSON files through which Chromium and Firefox find a native messaging
 * host. Browser and scope choose the folder and the host name gives the file name; installing and
 * removing share that rule, so they must be called with the same scope, home and root to meet at
 * the same file. Installing builds the text, creates the folders, writes a temporary file beside
 * the target and renames it into place. Detecting browsers is a separate step whose list the
 * caller may pass on to the installation.
 */
#include "extension/host/hostmanifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "core/qtstring.h"

namespace lexaro::bandhost {

namespace fs = std::filesystem;

namespace {

fs::path Rooted(const fs::path& root, const fs::path& absolute) {
    // Joining an absolute path directly would discard root, so the leading slash is taken off
    // first: /stage and /etc/chromium give /stage/etc/chromium.
    return root / absolute.relative_path();
}

bool IsExecutableFile(const fs::path& p) {
    std::error_code ec;
    // The file type is checked as well because a directory can pass the X_OK test, where it means
    // permission to search.
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

bool OnPath(std::string_view path, std::string_view program) {
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further colon, find returns npos and min turns it into the end of the list.
        // For "a:b" the parts are 0 to 1 and 2 to 3; start then becomes 4, past the size of 3, and
        // the loop ends.
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string_view dir = path.substr(start, end - start);
        // Empty entries, as in "a::b", are skipped rather than taken as the current folder.
        if (!dir.empty() && IsExecutableFile(fs::path(dir) / program))
            return true;
        start = end + 1;
    }
    return false;
}

// Machine-wide folders are read by every user's browser: the ones made
// here get 0755 whatever the umask of whoever installs (077 would hide the
// manifest from everybody else). A user's own folders follow the umask.
void MakeFolders(const fs::path& dir, Scope scope) {
    std::error_code ec;
    if (scope == Scope::User) {
        fs::create_directories(dir, ec);
        if (ec)
            throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
        return;
    }
    // Collected from the deepest folder upwards and created in reverse, parents first. Folders
    // that already exist are not listed, so their modes stay as they are.
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // The parent of "/" is "/" itself, so the walk needs this stop.
        if (p == p.parent_path())
            break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        if (::mkdir(p->c_str(), 0755) != 0) {
            if (errno == EEXIST)
                continue;  // made meanwhile by someone else: theirs to set
            throw std::runtime_error("cannot create " + p->string() + ": " + std::strerror(errno));
        }
        // mkdir applies the umask, so 0755 under 077 comes out as 0700; chmod is not subject to
        // it.
        if (::chmod(p->c_str(), 0755) != 0)
            throw std::runtime_error("cannot set the mode of " + p->string() + ": " +
                                     std::strerror(errno));
    }
}

void WriteAtomically(const fs::path& file, const std::string& text, Scope scope) {
    std::error_code ec;
    MakeFolders(file.parent_path(), scope);
    // Kept in the target's own folder so that the rename stays within one file system and replaces
    // the old manifest in one step. The random suffix keeps two installations from writing to the
    // same temporary file.
    const fs::path temp = file.string() + ".new" + std::to_string(std::random_device{}());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Pushes buffered text out so that a full disk, for example, shows in the stream state
        // tested next.
        out.flush();
        if (!out) {
            fs::remove(temp, ec);
            throw std::runtime_error("cannot write " + file.string());
        }
    }
    // Browsers read the manifest as whatever user runs them.
    fs::permissions(temp,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    ec);
    if (ec) {
        fs::remove(temp, ec);
        throw std::runtime_error("cannot set the mode of " + file.string());
    }
    fs::rename(temp, file, ec);
    if (ec) {
        // A failed rename leaves an earlier manifest in place; only the temporary file has to be
        // cleaned up.
        fs::remove(temp, ec);
        throw std::runtime_error("cannot write " + file.string());
    }
}

fs::path ManifestFile(BrowserKind browser, Scope scope, const fs::path& home,
                      const fs::path& root) {
    return ManifestFolder(browser, scope, home, root) / (std::string(kHostName) + ".json");
}

}  // namespace

std::string_view BrowserName(BrowserKind browser) {
    return browser == BrowserKind::Chromium ? "chromium" : "firefox";
}

std::string HostManifest(BrowserKind browser, const fs::path& hostPath) {
    // Browsers on Linux require an absolute path in the manifest, so a relative one is refused
    // before any file is written.
    if (!hostPath.is_absolute())
        throw std::invalid_argument("the host path must be absolute");
    QJsonObject o;
    o.insert(QLatin1String("name"), ToQString(kHostName));
    o.insert(QLatin1String("description"), QStringLiteral("Lexaro band: catalogue and requests"));
    o.insert(QLatin1String("path"), ToQString(hostPath.string()));
    o.insert(QLatin1String("type"), QStringLiteral("stdio"));
    // The browsers read different keys: Chromium expects an origin in URL form with its closing
    // slash, Firefox the bare extension id.
    if (browser == BrowserKind::Chromium)
        o.insert(
            QLatin1String("allowed_origins"),
            QJsonArray{ToQString("chrome-extension://" + std::string(kChromiumExtensionId) + "/")});
    else
        o.insert(QLatin1String("allowed_extensions"), QJsonArray{ToQString(kGeckoExtensionId)});
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

fs::path ManifestFolder(BrowserKind browser, Scope scope, const fs::path& home,
                        const fs::path& root) {
    // home matters only for the user scope and root only for the system scope, so staging does not
    // move a user's folders.
    if (scope == Scope::User)
        return browser == BrowserKind::Chromium ? home / ".config/chromium/NativeMessagingHosts"
                                                : home / ".mozilla/native-messaging-hosts";
    return Rooted(root, browser == BrowserKind::Chromium
                            ? "/etc/chromium/native-messaging-hosts"
                            : "/usr/lib/mozilla/native-messaging-hosts");
}

std::vector<BrowserKind> BrowsersPresent(std::string_view path) {
    std::vector<BrowserKind> found;
    if (OnPath(path, "chromium"))
        found.push_back(BrowserKind::Chromium);
    // Either program name counts, and Firefox is listed once even when both are found.
    if (OnPath(path, "firefox-esr") || OnPath(path, "firefox"))
        found.push_back(BrowserKind::Firefox);
    return found;
}

std::vector<fs::path> InstallManifests(const std::vector<BrowserKind>& browsers, Scope scope,
                                       const fs::path& hostPath, const fs::path& home,
                                       const fs::path& root) {
    std::vector<fs::path> written;
    for (BrowserKind b : browsers) {
        const fs::path file = ManifestFile(b, scope, home, root);
        // Manifests are written one by one. If a later one throws, the earlier ones stay on disk
        // and the list of written files is not returned.
        WriteAtomically(file, HostManifest(b, hostPath), scope);
        written.push_back(file);
    }
    return written;
}

std::vector<fs::path> UninstallManifests(Scope scope, const fs::path& home, const fs::path& root) {
    std::vector<fs::path> removed;
    for (BrowserKind b : {BrowserKind::Chromium, BrowserKind::Firefox}) {
        const fs::path file = ManifestFile(b, scope, home, root);
        std::error_code ec;
        // remove returns false without an error when the file does not exist, so a browser that
        // was never registered is passed over. The folders themselves are left in place.
        if (fs::remove(file, ec))
            removed.push_back(file);
        else if (ec)
            throw std::runtime_error("cannot remove " + file.string() + ": " + ec.message());
    }
    return removed;
}

}  // namespace lexaro::bandhost
