// pellisk: the tray translator's command.
//
//   pellisk [/hide]    start the translator (hidden in the notification area
//                      with /hide)
//   pellisk --hotkey   send the hot-key message to every running copy
//
// The windows and the browser engine live in pellisk-window beside this
// program, which replaces this process (same process id, same arguments).
// The hot-key command, bound to a key by the desktop, loads none of that and
// so answers at once.

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "tray/hotkeybus.h"

namespace {

int sendHotKey(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "pellisk: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 2;
    }
    const lexaro::tray::SendResult sent = lexaro::tray::SendHotKeyToAll(bus);
    if (sent.reached == 0) {
        std::fprintf(stderr, "pellisk: no running copy of Lexaro answered\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--hotkey")
        return sendHotKey(argc, argv);
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "pellisk: cannot find its own folder: %s\n", ec.message().c_str());
        return 127;
    }
    const std::string window = (self.parent_path() / "pellisk-window").string();
    ::execv(window.c_str(), argv);
    std::fprintf(stderr, "pellisk: cannot start %s: %s\n", window.c_str(), std::strerror(errno));
    return 127;
}
