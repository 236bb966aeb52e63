#pragma once

// The hot-key message on the session bus. Every running copy exports one
// object under a bus name of its own (and the first copy also holds the
// well-known name); `pellisk --hotkey` calls it in every copy, so a desktop's
// shortcut settings can bind any key to that command.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

namespace lexaro::tray {

inline constexpr char kBusName[] = "org.lexaro.Pellisk";
inline constexpr char kBusPath[] = "/org/lexaro/Pellisk";
inline constexpr char kBusInterface[] = "org.lexaro.Pellisk";
// Each copy's own name: this prefix + its unique connection name, made a
// valid name element (":1.42" -> "c1_42").
inline constexpr char kCopyNamePrefix[] = "org.lexaro.Pellisk.c";

// The copy-specific bus name for a unique connection name.
QString CopyBusName(const QString& uniqueConnectionName);

class HotKeyReceiver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lexaro.Pellisk")
public:
    explicit HotKeyReceiver(std::function<void()> onHotKey, QObject* parent = nullptr);

    // Exports the object and takes the names on the bus. False when the bus
    // is not connected or the object or the copy's own name can't be had;
    // the well-known name is taken only when no other copy holds it.
    bool exportOn(QDBusConnection bus);
    // The copy's own bus name once exported.
    const QString& copyName() const { return m_copyName; }

public slots:
    // The hot-key message: the caller gets its reply once the window reacted.
    Q_SCRIPTABLE void HotKey();

private:
    std::function<void()> m_onHotKey;
    QString m_copyName;
};

struct SendResult {
    int reached = 0;  // copies that answered
    int failed = 0;   // copies that were listed but did not answer
};

// Sends the hot-key message to every copy on the bus, waiting for all
// answers (each within `timeoutMs`).
SendResult SendHotKeyToAll(QDBusConnection bus, int timeoutMs = 5000);

}  // namespace lexaro::tray
