#include "IpIcmp.h"

#include "SocketError.h"
#include "uVekNetwork.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr quint8 EchoReply = 0;
constexpr quint8 DestUnreachable = 3;
constexpr quint8 SourceQuench = 4;
constexpr quint8 EchoRequestType = 8;
constexpr quint8 TimeExceeded = 11;
constexpr quint8 ParameterProblem = 12;
constexpr int IcmpHeader = 8;
constexpr int MinIpHeader = 20;

quint16 Be16(const uchar *p)
{
    return quint16(p[0] << 8 | p[1]);
}
quint32 Be32(const uchar *p)
{
    return quint32(Be16(p)) << 16 | Be16(p + 2);
}

quint16 Checksum(const QByteArray &data)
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
int IpHeaderLength(const uchar *p, qsizetype size)
{
    if (size < MinIpHeader || (p[0] >> 4) != 4)
        return 0;
    const int length = (p[0] & 0x0f) * 4;
    return length >= MinIpHeader && length <= size ? length : 0;
}

QString Dotted(quint32 address)
{
    in_addr in{};
    in.s_addr = htonl(address);
    std::array<char, INET_ADDRSTRLEN> text{};
    return inet_ntop(AF_INET, &in, text.data(), text.size()) ? QString::fromLatin1(text.data())
                                                             : QString();
}

quint32 ResolveTarget(const QString &address)
{
    const QByteArray text = address.toLocal8Bit();
    in_addr in{};
    bool found = !text.contains('\0') && inet_pton(AF_INET, text.constData(), &in) == 1;
    if (!found && !text.contains('\0') && !text.isEmpty()) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo *list = nullptr;
        if (getaddrinfo(text.constData(), nullptr, &hints, &list) == 0) {
            for (const addrinfo *ai = list; ai && !found; ai = ai->ai_next) {
                if (ai->ai_family == AF_INET && ai->ai_addr) {
                    in = reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr;
                    found = true;
                }
            }
            freeaddrinfo(list);
        }
    }
    if (!found || in.s_addr == INADDR_ANY)
        throw ESocketError(WinSock::WSAHOST_NOT_FOUND, QStringLiteral("gethostbyname"));
    return ntohl(in.s_addr);
}

QString ReplyText(const TIpExtendedEchoInfo &info, const QString &from)
{
    if (info.Status == IpStatus::IP_REQ_TIMED_OUT)
        return QStringLiteral("Request timed out.");
    if (info.Status != IpStatus::IP_SUCCESS)
        return QStringLiteral("Error %1 reported by %2.").arg(info.Status).arg(from);
    return QStringLiteral("Reply from %1: bytes=%2 time=%3ms TTL=%4")
        .arg(from)
        .arg(info.DataSize)
        .arg(info.RoundTripTime)
        .arg(info.Ttl);
}

} // namespace

namespace IcmpPacket {

QByteArray EchoRequest(quint16 ident, quint16 sequence, const QByteArray &payload)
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

std::optional<TAnswer> FromRaw(const QByteArray &datagram, quint16 ident)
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

std::optional<TAnswer> FromPingSocket(const QByteArray &message, quint8 ttl, quint32 from)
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

quint32 ErrorStatus(int type, int code)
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

quint32 ErrnoStatus(int error)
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

} // namespace IcmpPacket

TIpIcmp::TIpIcmp(QObject *parent) : TIcmpEcho(parent) {}

TIpIcmp::~TIpIcmp()
{
    // Outstanding requests end here; their run context goes with our children.
    CloseRun();
}

int TIpIcmp::PacketsSent() const
{
    return FSent;
}

int TIpIcmp::PacketsRcvd() const
{
    return FRcvd;
}

void TIpIcmp::Ping(const QString &address, int count)
{
    // Whatever the outcome, nothing of an earlier run is delivered any more.
    CloseRun();
    ++FRunId;
    FSent = 0;
    FRcvd = 0;
    FPingOK = false;
    FReplies.clear();
    FTarget = ResolveTarget(address);
    FPayload = IcmpPayload(PacketData, PacketSize);
    OpenSocket();
    FRun = new QObject(this);
    FNotifier = new QSocketNotifier(FSocket, QSocketNotifier::Read, FRun);
    connect(FNotifier, &QSocketNotifier::activated, this, &TIpIcmp::OnReadable);
    FIdent = quint16(QRandomGenerator::global()->bounded(1, 0x10000));
    const quint64 run = FRunId;
    FSent = std::clamp(count, 0, 0xffff); // sequence numbers stay unique within a run
    for (int i = 0; i < FSent; ++i)
        Send(run, FNextSequence++);
    if (FSent == 0)
        QTimer::singleShot(0, FRun, [this, run] { Complete(run); });
}

void TIpIcmp::OpenSocket()
{
    FPingSocket = true;
    FSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (FSocket < 0) {
        FPingSocket = false;
        FSocket = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    if (FSocket < 0) {
        const int error = errno;
        if (error != EPERM && error != EACCES)
            throw ESocketError(error == EMFILE || error == ENFILE ? WinSock::WSAEMFILE
                                                                  : WinSock::WSAENOBUFS,
                               QStringLiteral("socket"));
        const QString program = QCoreApplication::instance()
                                    ? QCoreApplication::applicationFilePath()
                                    : QStringLiteral("<program>");
        throw ESocketError(
            WinSock::WSAEACCES,
            QStringLiteral("Permission denied: ICMP echo needs ping sockets "
                           "(sysctl -w net.ipv4.ping_group_range=\"0 2147483647\") or raw "
                           "sockets (setcap cap_net_raw+ep %1)")
                .arg(program),
            QStringLiteral("socket"));
    }
    const int ttl = std::clamp(PacketTTL, 1, 255);
    setsockopt(FSocket, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    const int pmtu = AllowFragmentation ? IP_PMTUDISC_DONT : IP_PMTUDISC_DO;
    setsockopt(FSocket, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
    if (FPingSocket) {
        const int on = 1;
        setsockopt(FSocket, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        setsockopt(FSocket, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    } else {
        // Only replies and errors; spares us our own requests on loopback.
        icmp_filter filter{};
        filter.data = ~((1U << EchoReply) | (1U << DestUnreachable) | (1U << SourceQuench) |
                        (1U << TimeExceeded) | (1U << ParameterProblem));
        setsockopt(FSocket, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
}

void TIpIcmp::CloseRun()
{
    if (FNotifier)
        FNotifier->setEnabled(false);
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    if (FRun)
        FRun->deleteLater(); // may be inside one of its own callbacks
    FRun = nullptr;
    FNotifier = nullptr;
    FPending.clear();
}

void TIpIcmp::Send(quint64 run, quint16 sequence)
{
    const QByteArray packet = IcmpPacket::EchoRequest(FIdent, sequence, FPayload);
    FPending[sequence].start();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(FTarget);
    const auto sendOnce = [&] {
        return sendto(FSocket, packet.constData(), size_t(packet.size()), 0,
                      reinterpret_cast<const sockaddr *>(&to), sizeof to) >= 0;
    };
    // A ping socket can hand an earlier request's ICMP error to this send (its
    // details wait in the error queue); only a second failure is this request's.
    if (!sendOnce() && (!FPingSocket || !sendOnce())) {
        TIpExtendedEchoInfo info;
        info.Status = IcmpPacket::ErrnoStatus(errno);
        // Reported from the event loop like every other result, never inside Ping.
        QTimer::singleShot(0, FRun,
                           [this, run, sequence, info] { Settle(run, sequence, info, FTarget); });
        return;
    }
    QTimer::singleShot(std::max(Timeout, 0), Qt::PreciseTimer, FRun, [this, run, sequence] {
        TIpExtendedEchoInfo info;
        info.Status = IpStatus::IP_REQ_TIMED_OUT;
        Settle(run, sequence, info, FTarget);
    });
}

void TIpIcmp::OnReadable()
{
    const quint64 run = FRunId;
    // Bounded, so that a flood of foreign ICMP cannot hold the event loop.
    for (int budget = 256; budget > 0 && FSocket >= 0; --budget) {
        IcmpPacket::TAnswer answer;
        TReceive received = FPingSocket ? ReceiveOne(true, answer) : TReceive::Nothing;
        if (received == TReceive::Nothing)
            received = ReceiveOne(false, answer);
        if (received == TReceive::Nothing)
            return;
        if (received == TReceive::Answer && !Settle(run, answer.Sequence, answer.Info, answer.From))
            return;
    }
}

TIpIcmp::TReceive TIpIcmp::ReceiveOne(bool errorQueue, IcmpPacket::TAnswer &answer)
{
    QByteArray buffer(0x10000, Qt::Uninitialized);
    sockaddr_in from{};
    alignas(cmsghdr) std::array<char, 512> control{};
    iovec iov{buffer.data(), size_t(buffer.size())};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    const ssize_t n = recvmsg(FSocket, &msg, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    if (n < 0) {
        // A ping socket reports a queued error here first; its details follow
        // from the error queue on the next round.
        const bool queuedError =
            !errorQueue && FPingSocket && errno != EAGAIN && errno != EWOULDBLOCK;
        return queuedError || errno == EINTR ? TReceive::Skipped : TReceive::Nothing;
    }
    buffer.truncate(n);

    int ttl = 0;
    const sock_extended_err *error = nullptr;
    const sockaddr_in *offender = nullptr;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP)
            continue;
        if (c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof ttl)) {
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        } else if (c->cmsg_type == IP_RECVERR && c->cmsg_len >= CMSG_LEN(sizeof *error)) {
            error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
            if (c->cmsg_len >= CMSG_LEN(sizeof *error + sizeof *offender))
                offender = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(error));
        }
    }

    if (!errorQueue) {
        const auto parsed = FPingSocket ? IcmpPacket::FromPingSocket(buffer, quint8(ttl),
                                                                     ntohl(from.sin_addr.s_addr))
                                        : IcmpPacket::FromRaw(buffer, FIdent);
        if (!parsed)
            return TReceive::Skipped;
        answer = *parsed;
        return TReceive::Answer;
    }

    // The error queue returns our own request with the report about it.
    const auto *request = reinterpret_cast<const uchar *>(buffer.constData());
    if (!error || buffer.size() < IcmpHeader || request[0] != EchoRequestType)
        return TReceive::Skipped;
    answer.Sequence = Be16(request + 6);
    answer.Info.DataSize = 0;
    answer.Info.Ttl = quint8(ttl);
    answer.From = FTarget;
    if (error->ee_origin == SO_EE_ORIGIN_ICMP) {
        answer.Info.Status = IcmpPacket::ErrorStatus(error->ee_type, error->ee_code);
        if (offender && offender->sin_family == AF_INET)
            answer.From = ntohl(offender->sin_addr.s_addr);
    } else {
        answer.Info.Status = IcmpPacket::ErrnoStatus(int(error->ee_errno));
    }
    return TReceive::Answer;
}

bool TIpIcmp::Settle(quint64 run, quint16 sequence, TIpExtendedEchoInfo info, quint32 from)
{
    if (run != FRunId)
        return false;
    const auto pending = FPending.find(sequence);
    if (pending == FPending.end())
        return true; // not ours, or already settled
    info.RoundTripTime = quint32(pending->second.elapsed());
    FPending.erase(pending);
    return Report(run, info, from);
}

bool TIpIcmp::Report(quint64 run, const TIpExtendedEchoInfo &info, quint32 from)
{
    if (info.Status == IpStatus::IP_SUCCESS) {
        ++FRcvd;
        FPingOK = true;
    }
    QString fromText = Dotted(from);
    if (ResolveAddress) {
        const QString name = IPAddrToName(fromText);
        if (!name.isEmpty())
            fromText = name;
    }
    FReplies.append(ReplyText(info, fromText));
    const bool last = FPending.empty();
    if (last)
        CloseRun();
    const QPointer<TIpIcmp> self(this);
    emit OnIcmpEcho(this, info, fromText);
    // The handler may have started another run or destroyed us.
    if (!self || run != FRunId)
        return false;
    if (last)
        Complete(run);
    return !last;
}

void TIpIcmp::Complete(quint64 run)
{
    if (run != FRunId)
        return;
    CloseRun();
    ++FRunId; // a run completes once
    emit OnPingComplete(this, FReplies, FPingOK);
}
