// TIpIcmp: ICMP echo on Linux ping sockets (SOCK_DGRAM, IPPROTO_ICMP) where
// net.ipv4.ping_group_range allows them, else raw sockets (root or cap_net_raw).
#pragma once

#include "IcmpEcho.h"
#include "IcmpPacket.h"

#include <QElapsedTimer>

#include <map>

class QSocketNotifier;

class TIpIcmp : public TIcmpEcho
{
    Q_OBJECT

public:
    explicit TIpIcmp(QObject *parent = nullptr);
    ~TIpIcmp() override;

    void Ping(const QString &address, int count) override;
    int PacketsSent() const override;
    int PacketsRcvd() const override;

private:
    enum class TReceive
    {
        Nothing,
        Skipped,
        Answer
    };

    void OpenSocket();
    void CloseRun();
    void Send(quint64 run, quint16 sequence);
    void OnReadable();
    TReceive ReceiveOne(bool errorQueue, IcmpPacket::TAnswer &answer);
    bool Settle(quint64 run, quint16 sequence, TIpExtendedEchoInfo info, quint32 from);
    bool Report(quint64 run, const TIpExtendedEchoInfo &info, quint32 from);
    void Complete(quint64 run);

    int FSocket = -1;
    bool FPingSocket = false;
    QObject *FRun = nullptr; // the run's notifier and time-outs live and die with it
    QSocketNotifier *FNotifier = nullptr;
    quint64 FRunId = 0;
    quint16 FIdent = 0;
    quint16 FNextSequence = 0;
    quint32 FTarget = 0; // host byte order
    QByteArray FPayload;
    std::map<quint16, QElapsedTimer> FPending;
    int FSent = 0;
    int FRcvd = 0;
    bool FPingOK = false;
    QStringList FReplies;
};
