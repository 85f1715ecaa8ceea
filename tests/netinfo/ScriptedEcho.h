// An echo layer that reports what the test scripts, counted as the real layer counts:
// status 0 is an answer. Queued results vanish when another run has started before
// they are delivered, as with the real layer; so does everything of a run whose start
// failed, which raises host-not-found when the test asks for it.
#pragma once

#include "IcmpEcho.h"
#include "SocketError.h"

#include <QTimer>

#include <functional>

class TScriptedEcho : public TIcmpEcho
{
public:
    QStringList Addresses; // every Ping, as the window passed it
    QList<int> Counts;
    bool HostNotFound = false;
    int SentOverride = -1;           // a run of another size than the window asked for
    std::function<void()> OnResolve; // runs where the real layer would look the name up

    void Ping(const QString &address, int count) override
    {
        Addresses << address;
        Counts << count;
        if (OnResolve)
            OnResolve();
        ++FRun;
        if (HostNotFound)
            throw ESocketError(WinSock::WSAHOST_NOT_FOUND, QStringLiteral("Host not found"));
        FSent = count;
        FRcvd = 0;
        FPingOK = false;
    }
    int PacketsSent() const override { return SentOverride >= 0 ? SentOverride : FSent; }
    int PacketsRcvd() const override { return FRcvd; }

    void Result(quint32 status, quint32 roundTrip, const QString &from, quint8 ttl = 64,
                quint16 size = 32)
    {
        TIpExtendedEchoInfo info;
        info.Status = status;
        info.RoundTripTime = roundTrip;
        info.DataSize = size;
        info.Ttl = ttl;
        if (status == IpStatus::IP_SUCCESS) {
            ++FRcvd;
            FPingOK = true;
        }
        emit OnIcmpEcho(this, info, from);
    }
    void Complete() { emit OnPingComplete(this, {}, FPingOK); }

    // The same, delivered through the event loop while the current run still stands.
    void QueueResult(quint32 status, quint32 roundTrip, const QString &from)
    {
        QTimer::singleShot(0, this, [this, run = FRun, status, roundTrip, from] {
            if (run == FRun)
                Result(status, roundTrip, from);
        });
    }
    void QueueComplete()
    {
        QTimer::singleShot(0, this, [this, run = FRun] {
            if (run == FRun)
                Complete();
        });
    }

private:
    quint64 FRun = 0;
    int FSent = 0;
    int FRcvd = 0;
    bool FPingOK = false;
};
