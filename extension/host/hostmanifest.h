#pragma once

// Registration of the native messaging host with the browsers: a small JSON
// manifest per browser, in the folder where that browser looks for hosts,
// naming this program and the one extension allowed to start it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lexaro::bandhost {

// Must equal the name the extension connects to.
inline constexpr std::string_view kHostName = "com.velmora.lexaro.band";
// Chromium's id of the extension, fixed by the "key" of its manifest.json.
inline constexpr std::string_view kChromiumExtensionId = "djhhgickkomcnnlppabdldbpjckffhcb";
// Firefox's id, browser_specific_settings.gecko.id of manifest.json.
inline constexpr std::string_view kGeckoExtensionId = "ostrel@lexaro.velmora";

enum class BrowserKind { Chromium, Firefox };
enum class Scope { User, System };

// The manifest text for one browser; `hostPath` must be absolute.
std::string HostManifest(BrowserKind browser, const std::filesystem::path& hostPath);

// Where a browser looks for host manifests. User: below `home`
// (~/.config/chromium/NativeMessagingHosts, ~/.mozilla/native-messaging-hosts);
// System: /etc/chromium/native-messaging-hosts, /usr/lib/mozilla/native-messaging-hosts.
// `root` is prefixed to system folders (staging; "/" normally).
std::filesystem::path ManifestFolder(BrowserKind browser, Scope scope,
                                     const std::filesystem::path& home,
                                     const std::filesystem::path& root = "/");

// The browsers found as programs on `path` (a PATH-style list).
std::vector<BrowserKind> BrowsersPresent(std::string_view path);

// Writes the manifest for each browser (creating folders, replacing an older
// manifest atomically) and returns the files written. Throws
// std::runtime_error with the file name when one cannot be written.
std::vector<std::filesystem::path> InstallManifests(const std::vector<BrowserKind>& browsers,
                                                    Scope scope,
                                                    const std::filesystem::path& hostPath,
                                                    const std::filesystem::path& home,
                                                    const std::filesystem::path& root = "/");

// Removes the manifests of both browsers in the scope; returns those removed.
std::vector<std::filesystem::path> UninstallManifests(Scope scope,
                                                      const std::filesystem::path& home,
                                                      const std::filesystem::path& root = "/");

std::string_view BrowserName(BrowserKind browser);

}  // namespace lexaro::bandhost
