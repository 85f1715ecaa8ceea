/*
 * Drives the Avahi announcement as a chain of asynchronous calls. Register fetches the host name,
 * NewGroup creates an entry group and subscribes to its state, and AddService adds the chat
 * service and commits it. Every call goes through Call, which stamps it with FGeneration;
 * ForgetGroup and each restart bump that counter, so replies from a superseded chain are dropped.
 * Group state signals report success or lead to a rename on collision, while daemon state and
 * service watcher signals tear the chain down and rebuild it. ReportUnavailable speaks once per
 * try.
 */
#include "ServiceAnnouncer.h"

#include "AvahiBus.h"

#include <QDBusArgument>
#include <QDBusObjectPath>

namespace {

// The service's TXT record: present, as DNS-SD wants, and empty.
QVariant EmptyTxt()
{
    QDBusArgument txt;
    // The element type is given explicitly so that the empty array still marshals as an array of
    // byte arrays.
    txt.beginArray(QMetaType::fromType<QByteArray>());
    txt.endArray();
    return QVariant::fromValue(txt);
}

} // namespace

TServiceAnnouncer::TServiceAnnouncer(QObject *parent)
    : TServiceAnnouncer(QDBusConnection::systemBus(), parent)
{
}

TServiceAnnouncer::TServiceAnnouncer(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), FBus(bus), FWatcher(Avahi::Service, bus,
                                           QDBusServiceWatcher::WatchForRegistration |
                                               QDBusServiceWatcher::WatchForUnregistration)
{
    // A daemon that starts (again) takes the announcement; one that ends took it with it.
    connect(&FWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        // Passes false because the old daemon is gone: its group object is forgotten, not freed.
        ForgetGroup(false);
        FToldUnavailable = false;
        FName.clear(); // the host's name may have changed meanwhile
        Register();
    });
    connect(&FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        ForgetGroup(false);
        if (FWanted)
            ReportUnavailable(QStringLiteral("the Avahi daemon has ended"));
    });
    if (FBus.isConnected())
        FBus.connect(Avahi::Service, QStringLiteral("/"), Avahi::ServerInterface,
                     QStringLiteral("StateChanged"), this, SLOT(OnServerState(int, QString)));
}

TServiceAnnouncer::~TServiceAnnouncer()
{
    Withdraw();
}

void TServiceAnnouncer::Announce(quint16 port)
{
    // Withdraw frees any group from an earlier Announce and bumps the generation, so replies still
    // pending for an old port are ignored.
    Withdraw();
    FWanted = true;
    FPort = port;
    FToldUnavailable = false;
    FName.clear();
    Register();
}

void TServiceAnnouncer::Withdraw()
{
    FWanted = false;
    ForgetGroup(true);
}

void TServiceAnnouncer::Register()
{
    if (!FWanted)
        return;
    if (const QString absent = Avahi::Absence(FBus); !absent.isEmpty()) {
        ReportUnavailable(absent);
        return;
    }
    // Bumped before the first call, so any reply from an earlier chain no longer matches.
    ++FGeneration;
    if (!FName.isEmpty()) {
        NewGroup();
        return;
    }
    // The first reply argument, the host's name, becomes the service name.
    Call(Avahi::ServerCall(QStringLiteral("GetHostName")), [this](const QList<QVariant> &args) {
        FName = args.value(0).toString();
        NewGroup();
    });
}

void TServiceAnnouncer::NewGroup()
{
    Call(Avahi::ServerCall(QStringLiteral("EntryGroupNew")), [this](const QList<QVariant> &args) {
        // The group's signals are subscribed only once its path is known; OnGroupState still
        // compares paths before acting.
        FGroup = args.value(0).value<QDBusObjectPath>().path();
        FBus.connect(Avahi::Service, FGroup, Avahi::EntryGroupInterface,
                     QStringLiteral("StateChanged"), this,
                     SLOT(OnGroupState(int, QString, QDBusMessage)));
        AddService();
    });
}

void TServiceAnnouncer::AddService()
{
    QDBusMessage add =
        Avahi::ObjectCall(FGroup, Avahi::EntryGroupInterface, QStringLiteral("AddService"));
    // Arguments follow the daemon's order: interface, protocol, flags 0, name, type, then an empty
    // domain and host, leaving both to the daemon's defaults, then the port as a 16-bit value and
    // the TXT record.
    add << Avahi::AnyInterface << Avahi::AnyProtocol << 0U << FName << Avahi::ChatServiceType
        << QString() << QString() << QVariant::fromValue(FPort) << EmptyTxt();
    Call(add, [this](const QList<QVariant> &) {
        // Commit starts publication, and its outcome arrives later as a group StateChanged signal;
        // a call error still reaches Fail through Call, so the empty handler is enough.
        Call(Avahi::ObjectCall(FGroup, Avahi::EntryGroupInterface, QStringLiteral("Commit")),
             [](const QList<QVariant> &) {});
    });
}

void TServiceAnnouncer::TakeAlternativeName()
{
    // Another service on the network has the name: "host" becomes "host #2", and so on.
    FEstablished = false;
    QDBusMessage alternative = Avahi::ServerCall(QStringLiteral("GetAlternativeServiceName"));
    alternative << FName;
    Call(alternative, [this](const QList<QVariant> &args) {
        FName = args.value(0).toString();
        // Reset empties the same group object so the service can be added again under the new
        // name.
        Call(Avahi::ObjectCall(FGroup, Avahi::EntryGroupInterface, QStringLiteral("Reset")),
             [this](const QList<QVariant> &) { AddService(); });
    });
}

void TServiceAnnouncer::OnServerState(int state, const QString &)
{
    switch (Avahi::ServerState(state)) {
    case Avahi::ServerState::Running:
        // The host has its name on the network (again): announce what was dropped, or
        // what the daemon refused while it was not ready.
        if (FWanted && (FGroup.isEmpty() || FRefused)) {
            FRefused = false;
            ForgetGroup(true);
            FToldUnavailable = false;
            FName.clear();
            Register();
        }
        break;
    case Avahi::ServerState::Registering:
    case Avahi::ServerState::Collision:
        // The host's name is changing; the entries are to be made anew once it runs.
        ForgetGroup(true);
        break;
    default:
        break;
    }
}

void TServiceAnnouncer::OnGroupState(int state, const QString &error, const QDBusMessage &message)
{
    // Drops signals for any group other than the current one, and all of them once the group is
    // forgotten.
    if (message.path() != FGroup || FGroup.isEmpty())
        return;
    switch (Avahi::GroupState(state)) {
    case Avahi::GroupState::Established:
        FEstablished = true;
        FToldUnavailable = false;
        emit Established(FName);
        break;
    case Avahi::GroupState::Collision:
        // Bumping the generation drops replies still pending for the colliding name before the
        // rename starts.
        ++FGeneration;
        TakeAlternativeName();
        break;
    case Avahi::GroupState::Failure:
        ReportUnavailable(QStringLiteral("Avahi could not announce the service: ") + error);
        break;
    default:
        break;
    }
}

void TServiceAnnouncer::ForgetGroup(bool free)
{
    // Every forget invalidates outstanding calls, even with no group, so a chain still waiting on
    // GetHostName or EntryGroupNew stops there.
    ++FGeneration;
    FEstablished = false;
    if (FGroup.isEmpty())
        return;
    FBus.disconnect(Avahi::Service, FGroup, Avahi::EntryGroupInterface,
                    QStringLiteral("StateChanged"), this,
                    SLOT(OnGroupState(int, QString, QDBusMessage)));
    if (free)
        FBus.send(Avahi::ObjectCall(FGroup, Avahi::EntryGroupInterface, QStringLiteral("Free")));
    FGroup.clear();
}

void TServiceAnnouncer::Fail(const QDBusMessage &reply)
{
    const QDBusError error(reply);
    // A collision reported as a call error is handled like the group's Collision state.
    if (Avahi::IsCollision(error)) {
        ++FGeneration;
        TakeAlternativeName();
        return;
    }
    const QString absent = Avahi::Absence(error);
    // FRefused is set only when a running daemon refused, so the next Running state retries; a
    // missing daemon is instead retried when the service watcher sees one register.
    FRefused = absent.isEmpty();
    ReportUnavailable(absent.isEmpty() ? QStringLiteral("Avahi: ") + error.message() : absent);
}

void TServiceAnnouncer::ReportUnavailable(const QString &reason)
{
    // Repeated failures within one try give one signal; Announce, a daemon start, a Running retry
    // and Established each clear the flag.
    if (FToldUnavailable)
        return;
    FToldUnavailable = true;
    emit Unavailable(reason);
}

void TServiceAnnouncer::Call(const QDBusMessage &call,
                             std::function<void(const QList<QVariant> &)> done)
{
    Avahi::CallAsync(
        FBus, call, this,
        [this, generation = FGeneration, done = std::move(done)](const QDBusMessage &reply) {
            // The generation is the value at call time, so any forget or restart since then makes
            // the reply stale, as does a Withdraw, which clears FWanted.
            if (generation != FGeneration || !FWanted)
                return;
            if (reply.type() == QDBusMessage::ErrorMessage)
                Fail(reply);
            else
                done(reply.arguments());
        });
}
