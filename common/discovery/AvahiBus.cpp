/*
 * Helpers that build method calls to the Avahi daemon, send them without blocking, and turn bus
 * and reply errors into log lines.
 */
#include "AvahiBus.h"

#include <QDBusPendingCallWatcher>

namespace Avahi {

QDBusMessage ServerCall(const QString &method)
{
    return QDBusMessage::createMethodCall(Service, QStringLiteral("/"), ServerInterface, method);
}

QDBusMessage ObjectCall(const QString &path, const QString &interface, const QString &method)
{
    return QDBusMessage::createMethodCall(Service, path, interface, method);
}

void CallAsync(QDBusConnection bus, const QDBusMessage &call, QObject *context,
               std::function<void(const QDBusMessage &reply)> done)
{
    // The watcher is parented to context, so a context destroyed first takes the watcher with it
    // and done never runs.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                         // deleteLater, not delete, because the watcher is still emitting
                         // finished; the reply is read before the deletion takes effect.
                         finished->deleteLater();
                         done(finished->reply());
                     });
}

QString Absence(const QDBusConnection &bus)
{
    if (bus.isConnected())
        return {};
    const QString why = bus.lastError().message();
    return QStringLiteral("no system D-Bus") + (why.isEmpty() ? QString() : ": " + why);
}

QString Absence(const QDBusError &error)
{
    // Only errors meaning the daemon cannot be reached count as absence; any other error came from
    // a running daemon and gives an empty string.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::AccessDenied:
        return QStringLiteral("no Avahi daemon: ") + error.message();
    default:
        return {};
    }
}

bool IsCollision(const QDBusError &error)
{
    return error.name() == QLatin1String("org.freedesktop.Avahi.CollisionError");
}

} // namespace Avahi
