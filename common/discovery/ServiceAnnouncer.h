// TServiceAnnouncer: makes one chat server known on the local network by DNS-SD over
// multicast DNS, through the Avahi daemon. Everything is asynchronous, so a server never
// waits for the daemon; without a daemon the announcer says so once and keeps quiet.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

class QDBusMessage;

class TServiceAnnouncer : public QObject
{
    Q_OBJECT

public:
    // Announces through the system bus, or through `bus`.
    explicit TServiceAnnouncer(QObject *parent = nullptr);
    TServiceAnnouncer(const QDBusConnection &bus, QObject *parent = nullptr);
    ~TServiceAnnouncer() override;

    // Announces the chat service on `port` under the host's name (another one if that is
    // taken on the network) and keeps it announced, also when the daemon starts again.
    void Announce(quint16 port);
    // Takes the announcement back; harmless when there is none.
    void Withdraw();
    // The name the service is known by on the network; empty until that is settled.
    QString Name() const { return FEstablished ? FName : QString(); }

signals:
    // The network knows the service under `name`.
    void Established(const QString &name);
    // The service could not be announced; `reason` is a line for a log. Once per try.
    void Unavailable(const QString &reason);

private Q_SLOTS:
    void OnServerState(int state, const QString &error);
    void OnGroupState(int state, const QString &error, const QDBusMessage &message);

private:
    void Register();
    void NewGroup();
    void AddService();
    void TakeAlternativeName();
    void ForgetGroup(bool free);
    void Fail(const QDBusMessage &reply);
    void ReportUnavailable(const QString &reason);
    // Calls the daemon; `done` runs with the reply's arguments unless the call failed or
    // the announcement changed meanwhile.
    void Call(const QDBusMessage &call, std::function<void(const QList<QVariant> &)> done);

    QDBusConnection FBus;
    QDBusServiceWatcher FWatcher;
    quint16 FPort = 0;
    bool FWanted = false;
    bool FEstablished = false;
    bool FToldUnavailable = false;
    bool FRefused = false;   // the daemon said no; it may say yes once its host name settles
    quint64 FGeneration = 0; // replies to calls made before a change are dropped
    QString FGroup;          // the daemon's entry group object for our service
    QString FName;
};
