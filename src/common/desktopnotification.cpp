#include "common/desktopnotification.h"

#ifdef QT_DBUS_LIB
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#endif

namespace desktopnotification {

#ifndef QT_DBUS_LIB
// No session bus (Windows): nothing is shown, as on a desktop without a
// notification service.
bool show(const QString&, const QString&) {
    return false;
}
#else
bool show(const QString& title, const QString& text) {
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Asked first, so that a bus without the service does not start one.
    QDBusConnectionInterface* names = bus.interface();
    if (!names || !names->isServiceRegistered(service).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/Notifications"), service, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QStringLiteral("Quorvane") << uint(0) << QStringLiteral("quorvane") << title << text
         << QStringList() << QVariantMap() << int(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
#endif

} // namespace desktopnotification
