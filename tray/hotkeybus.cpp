/*
 * Holds both ends of the hot-key call. A receiver exports its object and claims a name built by
 * CopyBusName; the sender lists the names on the bus, keeps those with the same prefix and calls
 * HotKey on each. The shared prefix is all that links the two ends.
 */
#include "tray/hotkeybus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <vector>

namespace lexaro::tray {

QString CopyBusName(const QString& uniqueConnectionName) {
    QString element = uniqueConnectionName;
    element.remove(QLatin1Char(':'));
    element.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QLatin1String(kCopyNamePrefix) + element;
}

HotKeyReceiver::HotKeyReceiver(std::function<void()> onHotKey, QObject* parent)
    : QObject(parent), m_onHotKey(std::move(onHotKey)) {}

bool HotKeyReceiver::exportOn(QDBusConnection bus) {
    if (!bus.isConnected())
        return false;
    // The object goes up before the names, so whoever finds a name also finds the object behind
    // it.
    if (!bus.registerObject(QLatin1String(kBusPath), this, QDBusConnection::ExportScriptableSlots))
        return false;
    const QString own = CopyBusName(bus.baseService());
    if (!bus.registerService(own)) {
        bus.unregisterObject(QLatin1String(kBusPath));
        return false;
    }
    m_copyName = own;
    // Held by the first copy; later copies are reached by their own names.
    bus.interface()->registerService(QLatin1String(kBusName),
                                     QDBusConnectionInterface::DontQueueService,
                                     QDBusConnectionInterface::DontAllowReplacement);
    return true;
}

void HotKeyReceiver::HotKey() {
    if (m_onHotKey)
        m_onHotKey();
}

SendResult SendHotKeyToAll(QDBusConnection bus, int timeoutMs) {
    SendResult result;
    if (!bus.isConnected())
        return result;
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    if (!names.isValid())
        return result;
    std::vector<QDBusPendingCall> calls;
    for (const QString& name : names.value()) {
        // The well-known name lacks the prefix's final ".c", so the copy that holds it is not
        // called twice.
        if (!name.startsWith(QLatin1String(kCopyNamePrefix)))
            continue;
        const QDBusMessage call = QDBusMessage::createMethodCall(
            name, QLatin1String(kBusPath), QLatin1String(kBusInterface), QStringLiteral("HotKey"));
        // Calls are sent before the first wait, so their time limits overlap: three silent copies
        // cost about 5 s at the default limit, not 15.
        calls.push_back(bus.asyncCall(call, timeoutMs));
    }
    for (auto& call : calls) {
        call.waitForFinished();
        if (call.isError())
            ++result.failed;
        else
            ++result.reached;
    }
    return result;
}

}  // namespace lexaro::tray
