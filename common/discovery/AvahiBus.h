// What the chat needs of the Avahi daemon's D-Bus interface: its names, the values it
// takes and returns, and the service type under which chat servers announce themselves.
#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

namespace Avahi {

inline const QString Service = QStringLiteral("org.freedesktop.Avahi");
inline const QString ServerInterface = QStringLiteral("org.freedesktop.Avahi.Server");
inline const QString EntryGroupInterface = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
inline const QString ServiceBrowserInterface =
    QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

// The chat protocol's own DNS-SD service type.
inline const QString ChatServiceType = QStringLiteral("_ostrel._tcp");

constexpr int AnyInterface = -1;
constexpr int AnyProtocol = -1;
constexpr int IPv4 = 0;

enum class ServerState
{
    Invalid,
    Registering,
    Running,
    Collision,
    Failure
};

enum class GroupState
{
    Uncommitted,
    Registering,
    Established,
    Collision,
    Failure
};

// A call to the daemon's server object ("/") or to one of the objects it made for us.
QDBusMessage ServerCall(const QString &method);
QDBusMessage ObjectCall(const QString &path, const QString &interface, const QString &method);

// Sends the call without waiting; `done` runs on the context's thread with the reply or the
// error, unless the context is gone by then.
void CallAsync(QDBusConnection bus, const QDBusMessage &call, QObject *context,
               std::function<void(const QDBusMessage &reply)> done);

// Why a reply or a bus means that there is no daemon to talk to, in a line for a log;
// empty when the daemon is there and the error is one of its own.
QString Absence(const QDBusConnection &bus);
QString Absence(const QDBusError &error);

// True when the error says the name is taken on the network.
bool IsCollision(const QDBusError &error);

} // namespace Avahi
