#pragma once

// The office host's add-ins: the list it reads from the user's registry, as
// Word does, and the driver of the connection protocol.
//
//   HKEY_CURRENT_USER\Software\Microsoft\Office\<App>\Addins\<ProgID>
//       LoadBehavior  REG_DWORD  3 = load at start-up (connected + at start)
//       FriendlyName  REG_SZ     name shown in the host's list
//       Description   REG_SZ
//
// Each add-in is created through the loader (ProgID -> class -> module).
// Calls, in order: OnConnection(Application, ext_cm_Startup, the add-in's
// entry object, an empty custom array) for each add-in loaded at start-up;
// then OnStartupComplete for each; at quit OnBeginShutdown for each, then
// OnDisconnection(ext_dm_HostShutdown) for each; then the objects are
// released and modules that allow it are unloaded. A failure an add-in
// returns is reported (never thrown); an add-in whose OnConnection fails is
// released at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/loader.h"
#include "platform/office/addin.h"

namespace lexaro::office {

inline constexpr std::uint32_t kLoadAtStartup = 3;

struct AddinEntry {
    std::string progId;
    std::string friendlyName;
    std::string description;
    std::uint32_t loadBehavior = 0;
};

// "Software\Microsoft\Office\Word\Addins"
std::string AddinsKey(std::string_view application = "Word");

// The registered add-ins, in key order; entries without a readable
// LoadBehavior count as 0 (not loaded).
std::vector<AddinEntry> ReadAddinList(std::string_view application = "Word");
// Writes (or rewrites) one entry. Throws RegistryError.
void WriteAddinEntry(const AddinEntry& entry, std::string_view application = "Word");
// Removes one entry; false when there was none.
bool RemoveAddinEntry(std::string_view progId, std::string_view application = "Word");

class AddinManager {
public:
    struct Addin {
        AddinEntry entry;
        com::ComPtr<IDTExtensibility2> object;  // empty while not connected
        bool atStartup = false;
        std::string lastError;
    };
    using Reporter = std::function<void(const std::string& message)>;

    AddinManager(com::Loader& loader, com::ComPtr<IDispatch> application, Reporter report);
    // Shuts down what is still connected.
    ~AddinManager();
    AddinManager(const AddinManager&) = delete;
    AddinManager& operator=(const AddinManager&) = delete;

    // Reads the list and connects those that load at start-up.
    void startup(std::string_view application = "Word");
    // OnStartupComplete for each add-in connected at start-up.
    void startupComplete();
    // OnBeginShutdown, then OnDisconnection, for each connected add-in; then
    // releases them and frees unused modules. Safe to call twice.
    void shutdown();

    // The person loads or unloads one add-in from the host's list.
    bool connect(std::string_view progId);
    bool disconnect(std::string_view progId);

    const std::vector<Addin>& addins() const { return m_addins; }
    bool isConnected(std::string_view progId) const;

private:
    Addin* find(std::string_view progId);
    bool connectOne(Addin& addin, ConnectMode mode);
    void release(Addin& addin);
    // Reports a failed call; true when it succeeded.
    bool check(Addin& addin, const char* call, HRESULT hr);
    com::ComPtr<IDispatch> entryObject(const Addin& addin);

    com::Loader& m_loader;
    com::ComPtr<IDispatch> m_application;
    Reporter m_report;
    std::vector<Addin> m_addins;
    bool m_shutDown = false;
};

}  // namespace lexaro::office
