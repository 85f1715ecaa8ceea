// TServiceBrowser: follows the servers of one DNS-SD service type on the local network,
// through the Avahi daemon, and reports each with its IPv4 address as it comes and goes.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QDBusMessage;

class TServiceBrowser : public QObject
{
    Q_OBJECT

public:
    // Announcements come from anyone on the network: no more are followed at once.
    static constexpr int MaxItems = 1024;

    // Browses through the system bus, or through `bus`.
    explicit TServiceBrowser(const QString &serviceType, QObject *parent = nullptr);
    TServiceBrowser(const QString &serviceType, const QDBusConnection &bus,
                    QObject *parent = nullptr);
    ~TServiceBrowser() override;

    // Starts following; without a daemon nothing is found, and browsing begins when one
    // starts.
    void Start();
    // Stops following; every server found so far is reported lost.
    void Stop();

signals:
    // A server: `key` tells one announcement on one network interface from another.
    void Found(const QString &key, const QString &name, const QString &address, quint16 port);
    void Lost(const QString &key);

private Q_SLOTS:
    void OnItemNew(const QDBusMessage &message);
    void OnItemRemove(const QDBusMessage &message);

private:
    void Open();
    void Close();
    void Item(bool added, const QDBusMessage &message);
    void Resolve(const QString &key, const QList<QVariant> &item);
    void LoseAll();

    const QString FType;
    QDBusConnection FBus;
    QDBusServiceWatcher FWatcher;
    bool FStarted = false;
    quint64 FGeneration = 0;
    QString FPath;              // the daemon's browser object, once it is made
    QList<QDBusMessage> FEarly; // items that came before we knew its path
    QSet<QString> FSeen;        // announced, perhaps still being resolved
    QSet<QString> FFound;       // reported by Found
};
