// The packets of the echo layer, free of sockets: building requests and reading what
// comes back (replies to us, and ICMP errors that quote our requests).
#pragma once

#include "IcmpEcho.h"

#include <QByteArray>

#include <netinet/in.h>

#include <cerrno>
#include <optional>

namespace IcmpPacket {

// What a received datagram says about one of our requests.
struct TAnswer
{
    quint16 Sequence = 0;
    TIpExtendedEchoInfo Info; // RoundTripTime is left to the caller
    quint32 From = 0;         // replying or reporting address, host byte order
};

constexpr quint8 EchoReply = 0;
constexpr quint8 DestUnreachable = 3;
constexpr quint8 SourceQuench = 4;
constexpr quint8 EchoRequestType = 8;
constexpr quint8 TimeExceeded = 11;
constexpr quint8 ParameterProblem = 12;
constexpr int IcmpHeader = 8;
constexpr int MinIpHeader = 20;

inline quint16 Be16(const uchar *p)
{
    return quint16(p[0] << 8 | p[1]);
}
inline quint32 Be32(const uchar *p)
{
    return quint32(Be16(p)) << 16 | Be16(p + 2);
}

inline quint16 Checksum(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    quint32 sum = 0;
    qsizetype i = 0;
    for (; i + 1 < data.size(); i += 2)
        sum += Be16(p + i);
    if (i < data.size())
        sum += quint32(p[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// Length of a well-formed IPv4 header at the start of `size` bytes, 0 otherwise.
inline int IpHeaderLength(const uchar *p, qsizetype size)
{
    if (size < MinIpHeader || (p[0] >> 4) != 4)
        return 0;
    const int length = (p[0] & 0x0f) * 4;
    return length >= MinIpHeader && length <= size ? length : 0;
}

// The IP status of an ICMP error message.
inline quint32 ErrorStatus(int type, int code)
{
    using namespace IpStatus;
    switch (type) {
    case DestUnreachable:
        switch (code) {
        case 0:
        case 6:
        case 9:
        case 11:
            return IP_DEST_NET_UNREACHABLE;
        case 2:
            return IP_DEST_PROT_UNREACHABLE;
        case 3:
            return IP_DEST_PORT_UNREACHABLE;
        case 4:
            return IP_PACKET_TOO_BIG;
        case 5:
            return IP_BAD_ROUTE;
        default:
            return IP_DEST_HOST_UNREACHABLE;
        }
    case SourceQuench:
        return IP_SOURCE_QUENCH;
    case TimeExceeded:
        return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case ParameterProblem:
        return IP_PARAM_PROBLEM;
    default:
        return IP_GENERAL_FAILURE;
    }
}

// The IP status of a failed send or a locally reported error.
inline quint32 ErrnoStatus(int error)
{
    using namespace IpStatus;
    switch (error) {
    case ENETUNREACH:
        return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH:
        return IP_DEST_HOST_UNREACHABLE;
    case ECONNREFUSED:
        return IP_DEST_PORT_UNREACHABLE;
    case EMSGSIZE:
        return IP_PACKET_TOO_BIG;
    default:
        return IP_GENERAL_FAILURE;
    }
}

// An echo request with its checksum.
inline QByteArray EchoRequest(quint16 ident, quint16 sequence, const QByteArray &payload)
{
    QByteArray packet(IcmpHeader, '\0');
    packet[0] = char(EchoRequestType);
    packet[4] = char(ident >> 8);
    packet[5] = char(ident);
    packet[6] = char(sequence >> 8);
    packet[7] = char(sequence);
    packet.append(payload);
    const quint16 sum = Checksum(packet);
    packet[2] = char(sum >> 8);
    packet[3] = char(sum);
    return packet;
}

// A datagram of a raw ICMP socket (IP header first): the echo reply to a request
// with `ident`, or an ICMP error that quotes such a request; nothing for all else.
inline std::optional<TAnswer> FromRaw(const QByteArray &datagram, quint16 ident)
{
    const auto *p = reinterpret_cast<const uchar *>(datagram.constData());
    const qsizetype size = datagram.size();
    const int ihl = IpHeaderLength(p, size);
    if (ihl == 0 || size < ihl + IcmpHeader)
        return std::nullopt;
    const uchar *icmp = p + ihl;
    TAnswer answer;
    answer.Info.Ttl = p[8];
    answer.From = Be32(p + 12);
    if (icmp[0] == EchoReply) {
        if (Be16(icmp + 4) != ident)
            return std::nullopt;
        answer.Sequence = Be16(icmp + 6);
        answer.Info.Status = IpStatus::IP_SUCCESS;
        answer.Info.DataSize = quint16(size - ihl - IcmpHeader);
        return answer;
    }
    if (icmp[0] != DestUnreachable && icmp[0] != SourceQuench && icmp[0] != TimeExceeded &&
        icmp[0] != ParameterProblem)
        return std::nullopt;
    // An error quotes the IP header of the request and at least its ICMP header.
    const uchar *quoted = icmp + IcmpHeader;
    const qsizetype quotedSize = size - ihl - IcmpHeader;
    const int quotedIhl = IpHeaderLength(quoted, quotedSize);
    const bool firstFragment = (Be16(quoted + 6) & 0x1fff) == 0; // the one with our header
    if (quotedIhl == 0 || quotedSize < quotedIhl + IcmpHeader || quoted[9] != IPPROTO_ICMP ||
        !firstFragment)
        return std::nullopt;
    const uchar *request = quoted + quotedIhl;
    if (request[0] != EchoRequestType || Be16(request + 4) != ident)
        return std::nullopt;
    answer.Sequence = Be16(request + 6);
    answer.Info.Status = ErrorStatus(icmp[0], icmp[1]);
    answer.Info.DataSize = 0;
    return answer;
}

// A datagram of a ping socket (ICMP header first; the kernel matched the identifier).
inline std::optional<TAnswer> FromPingSocket(const QByteArray &message, quint8 ttl, quint32 from)
{
    const auto *p = reinterpret_cast<const uchar *>(message.constData());
    if (message.size() < IcmpHeader || p[0] != EchoReply)
        return std::nullopt;
    TAnswer answer;
    answer.Sequence = Be16(p + 6);
    answer.Info.Status = IpStatus::IP_SUCCESS;
    answer.Info.DataSize = quint16(message.size() - IcmpHeader);
    answer.Info.Ttl = ttl;
    answer.From = from;
    return answer;
}

} // namespace IcmpPacket
