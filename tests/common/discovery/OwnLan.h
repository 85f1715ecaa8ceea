// A small local network that a test makes for itself: two network namespaces joined by a
// veth pair with multicast on, each with a system bus and an Avahi daemon of its own.
// Multicast DNS between the two stays on that pair; nothing reaches any other network.
//   side A: 198.18.0.1/24, Avahi host name "lan-a"   side B: 198.18.0.2/24, "lan-b"
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TOwnLan
{
public:
    enum class Side
    {
        A,
        B
    };

    TOwnLan();
    ~TOwnLan();
    TOwnLan(const TOwnLan &) = delete;
    TOwnLan &operator=(const TOwnLan &) = delete;

    // Empty when the network and both daemons run; otherwise why not (not root, ...).
    QString Failure() const { return FFailure; }

    // The address of the side's system bus, for DBUS_SYSTEM_BUS_ADDRESS.
    QString BusAddress(Side side) const;
    QString Address(Side side) const;
    // The name the side's Avahi daemon gives its host on the network.
    static QString HostName(Side side);
    // The program and arguments that run `command` inside the side's namespace with the
    // side's bus as system bus.
    QStringList Inside(Side side, const QStringList &command) const;
    // Moves the calling thread into the side's namespace for good.
    bool Enter(Side side) const;

    // Ends the side's Avahi daemon, or starts it again; true once that is done.
    bool StopAvahi(Side side);
    bool StartAvahi(Side side);

private:
    struct TSide;
    bool Ip(const QStringList &args);
    bool StartBus(TSide &side);
    TSide &Of(Side side) const;

    QTemporaryDir FDir;
    std::unique_ptr<TSide> FA;
    std::unique_ptr<TSide> FB;
    QString FVeth;
    QString FFailure;
};
