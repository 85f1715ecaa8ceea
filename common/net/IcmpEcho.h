// ICMP echo: what the windows rely on from an echo component. TIcmpEcho is the interface
// (tests replace it); TIpIcmp (IpIcmp.h) is the real one on Linux ping or raw sockets.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// IP status values of an echo result (the Windows IP status list).
namespace IpStatus {
constexpr quint32 IP_SUCCESS = 0;
constexpr quint32 IP_DEST_NET_UNREACHABLE = 11002;
constexpr quint32 IP_DEST_HOST_UNREACHABLE = 11003;
constexpr quint32 IP_DEST_PROT_UNREACHABLE = 11004;
constexpr quint32 IP_DEST_PORT_UNREACHABLE = 11005;
constexpr quint32 IP_PACKET_TOO_BIG = 11009;
constexpr quint32 IP_REQ_TIMED_OUT = 11010;
constexpr quint32 IP_BAD_REQ = 11011;
constexpr quint32 IP_BAD_ROUTE = 11012;
constexpr quint32 IP_TTL_EXPIRED_TRANSIT = 11013;
constexpr quint32 IP_TTL_EXPIRED_REASSEM = 11014;
constexpr quint32 IP_PARAM_PROBLEM = 11015;
constexpr quint32 IP_SOURCE_QUENCH = 11016;
constexpr quint32 IP_BAD_DESTINATION = 11018;
constexpr quint32 IP_GENERAL_FAILURE = 11050;
} // namespace IpStatus

// The reply record of one request.
struct TIpExtendedEchoInfo
{
    quint32 Status = IpStatus::IP_REQ_TIMED_OUT;
    quint32 RoundTripTime = 0; // ms
    quint16 DataSize = 0;      // bytes echoed
    quint8 Ttl = 0;            // time to live of the reply
};

class TIcmpEcho : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TIcmpEcho() override = default;

    // Settings
    int Timeout = 5000;    // ms per request
    QByteArray PacketData; // cut or padded with 'a' to PacketSize
    int PacketSize = 32;
    int PacketTTL = 255;
    bool AllowFragmentation = true; // false: the don't-fragment flag is set
    bool ResolveAddress = false;    // reverse lookup of the replying address

    // Reads the text as dotted IPv4 or resolves it as a host name (synchronously),
    // resets the run's counters, sends `count` requests at once and returns. Raises
    // ESocketError (11001, "Host not found") for text that cannot be resolved or 0.0.0.0,
    // and then no event follows. A new run makes every result of an earlier run vanish.
    virtual void Ping(const QString &address, int count) = 0;
    virtual int PacketsSent() const = 0;
    virtual int PacketsRcvd() const = 0;

signals:
    // Once per request, in the order results arrive; echoFrom is the replying address
    // (dotted, or its name with ResolveAddress).
    void OnIcmpEcho(TIcmpEcho *icmp, const TIpExtendedEchoInfo &echoInfo, const QString &echoFrom);
    // Once per run, after the last result; pingOK when at least one reply had status 0.
    void OnPingComplete(TIcmpEcho *icmp, const QStringList &replies, bool pingOK);
};

// Payload of the requests: PacketData cut or padded with 'a' to PacketSize bytes.
QByteArray IcmpPayload(const QByteArray &packetData, int packetSize);
