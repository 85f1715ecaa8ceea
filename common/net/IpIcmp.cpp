/*
 * Sends ICMP echo requests to one IPv4 target and reports each as a reply, an ICMP error, a local
 * send error or a time-out, then raises one completion event. Ping starts a run: it resolves the
 * target, opens a ping or raw socket, sends every request at once and keeps a stopwatch per
 * sequence in FPending. OnReadable pulls datagrams, and on ping sockets the error queue, through
 * ReceiveOne. Every outcome passes through Settle, which removes the sequence from FPending so
 * each request is reported only once. FRun owns the notifier and the timers, and the run id makes
 * callbacks of an ended run do nothing.
 */
#include "IpIcmp.h"

#include "IcmpPacket.h"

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

using namespace IcmpPacket;

// Host byte order in, dotted text out; empty if the conversion fails.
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
    // Text with an embedded NUL is refused, since the C calls would see only a truncated name.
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
        throw ESocketError(WinSock::WSAHOST_NOT_FOUND, QStringLiteral("Host not found"));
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
    // A new id makes any Settle or Complete still carrying the old one return early.
    ++FRunId;
    FSent = 0;
    FRcvd = 0;
    FPingOK = false;
    FReplies.clear();
    // May throw; by then the counters and replies of the old run are already cleared.
    FTarget = ResolveTarget(address);
    FPayload = IcmpPayload(PacketData, PacketSize);
    OpenSocket();
    FRun = new QObject(this);
    // Child of FRun, so it is deleted with the run.
    FNotifier = new QSocketNotifier(FSocket, QSocketNotifier::Read, FRun);
    connect(FNotifier, &QSocketNotifier::activated, this, &TIpIcmp::OnReadable);
    // On a raw socket this identifier is how FromRaw tells our replies from those to other
    // programs.
    FIdent = quint16(QRandomGenerator::global()->bounded(1, 0x10000));
    const quint64 run = FRunId;
    // For example, a count of 70000 sends 65535 requests and a negative one sends none;
    // FNextSequence carries on across runs and wraps at 65536.
    FSent = std::clamp(count, 0, 0xffff); // sequence numbers stay unique within a run
    for (int i = 0; i < FSent; ++i)
        Send(run, FNextSequence++);
    if (FSent == 0)
        QTimer::singleShot(0, FRun, [this, run] { Complete(run); });
}

void TIpIcmp::OpenSocket()
{
    FPingSocket = true;
    // An unprivileged ping socket is tried first, a raw socket only if it cannot be opened.
    FSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (FSocket < 0) {
        FPingSocket = false;
        FSocket = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    if (FSocket < 0) {
        const int error = errno;
        // Failures other than a denied permission map to WSAEMFILE for descriptor limits and to
        // WSAENOBUFS otherwise.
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
    // With IP_PMTUDISC_DO the don't-fragment bit is set, so an oversize request fails with
    // EMSGSIZE, which becomes IP_PACKET_TOO_BIG.
    const int pmtu = AllowFragmentation ? IP_PMTUDISC_DONT : IP_PMTUDISC_DO;
    setsockopt(FSocket, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
    if (FPingSocket) {
        const int on = 1;
        // IP_RECVTTL brings the reply TTL as a control message; IP_RECVERR routes ICMP errors to
        // the error queue that ReceiveOne reads.
        setsockopt(FSocket, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        setsockopt(FSocket, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    } else {
        // Only replies and errors; spares us our own requests on loopback.
        icmp_filter filter{};
        // A set bit drops that type, so only the five listed types get through.
        filter.data = ~((1U << EchoReply) | (1U << DestUnreachable) | (1U << SourceQuench) |
                        (1U << TimeExceeded) | (1U << ParameterProblem));
        setsockopt(FSocket, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
}

void TIpIcmp::CloseRun()
{
    // Disabled before the descriptor is closed, so it cannot fire on it.
    if (FNotifier)
        FNotifier->setEnabled(false);
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    if (FRun)
        FRun->deleteLater(); // may be inside one of its own callbacks
    FRun = nullptr;
    FNotifier = nullptr;
    // With FPending empty, any late Settle finds nothing and reports nothing.
    FPending.clear();
}

void TIpIcmp::Send(quint64 run, quint16 sequence)
{
    const QByteArray packet = IcmpPacket::EchoRequest(FIdent, sequence, FPayload);
    // The stopwatch starts before the send, so the round trip includes the send call.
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
        // errno of the last attempt picks the status, for example ENETUNREACH gives
        // IP_DEST_NET_UNREACHABLE.
        info.Status = IcmpPacket::ErrnoStatus(errno);
        // Reported from the event loop like every other result, never inside Ping.
        QTimer::singleShot(0, FRun,
                           [this, run, sequence, info] { Settle(run, sequence, info, FTarget); });
        return;
    }
    // A negative Timeout counts as 0; if a reply settled the sequence first, this Settle finds it
    // gone and does nothing.
    QTimer::singleShot(std::max(Timeout, 0), Qt::PreciseTimer, FRun, [this, run, sequence] {
        TIpExtendedEchoInfo info;
        info.Status = IpStatus::IP_REQ_TIMED_OUT;
        Settle(run, sequence, info, FTarget);
    });
}

void TIpIcmp::OnReadable()
{
    // If a handler starts another run, Settle returns false for this id and the loop stops.
    const quint64 run = FRunId;
    // Bounded, so that a flood of foreign ICMP cannot hold the event loop.
    for (int budget = 256; budget > 0 && FSocket >= 0; --budget) {
        IcmpPacket::TAnswer answer;
        // On a ping socket the error queue is read first, then normal data.
        TReceive received = FPingSocket ? ReceiveOne(true, answer) : TReceive::Nothing;
        if (received == TReceive::Nothing)
            received = ReceiveOne(false, answer);
        if (received == TReceive::Nothing)
            return;
        // False from Settle means the run ended or changed, so no more is read.
        if (received == TReceive::Answer && !Settle(run, answer.Sequence, answer.Info, answer.From))
            return;
    }
}

TIpIcmp::TReceive TIpIcmp::ReceiveOne(bool errorQueue, IcmpPacket::TAnswer &answer)
{
    // 64 KiB holds any IPv4 datagram.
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
        // Skipped lets OnReadable go on reading instead of returning.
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
            // The offender address is taken only if the control message is long enough to hold it.
            if (c->cmsg_len >= CMSG_LEN(sizeof *error + sizeof *offender))
                offender = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(error));
        }
    }

    if (!errorQueue) {
        // On a ping socket the sender comes from recvmsg; a raw datagram carries it in its own IP
        // header.
        const auto parsed = FPingSocket ? IcmpPacket::FromPingSocket(buffer, quint8(ttl),
                                                                     ntohl(from.sin_addr.s_addr))
                                        : IcmpPacket::FromRaw(buffer, FIdent);
        // A raw socket sees every reply to this host: a reply counts only from our target.
        if (!parsed || (parsed->Info.Status == IpStatus::IP_SUCCESS && parsed->From != FTarget))
            return TReceive::Skipped;
        answer = *parsed;
        return TReceive::Answer;
    }

    // The error queue returns our own request with the report about it.
    const auto *request = reinterpret_cast<const uchar *>(buffer.constData());
    // On a ping socket the queued packet starts with our ICMP header.
    if (!error || buffer.size() < IcmpHeader || request[0] != EchoRequestType)
        return TReceive::Skipped;
    answer.Sequence = Be16(request + 6);
    answer.Info.DataSize = 0;
    answer.Info.Ttl = quint8(ttl);
    // Falls back to the target when no offender address came with the error.
    answer.From = FTarget;
    if (error->ee_origin == SO_EE_ORIGIN_ICMP) {
        answer.Info.Status = IcmpPacket::ErrorStatus(error->ee_type, error->ee_code);
        if (offender && offender->sin_family == AF_INET)
            answer.From = ntohl(offender->sin_addr.s_addr);
    } else {
        // A locally detected error carries only an errno value.
        answer.Info.Status = IcmpPacket::ErrnoStatus(int(error->ee_errno));
    }
    return TReceive::Answer;
}

bool TIpIcmp::Settle(quint64 run, quint16 sequence, TIpExtendedEchoInfo info, quint32 from)
{
    // False tells OnReadable to stop reading.
    if (run != FRunId)
        return false;
    const auto pending = FPending.find(sequence);
    if (pending == FPending.end())
        return true; // not ours, or already settled
    // Milliseconds since the send; for a time-out this is about Timeout.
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
        // A non-empty name found for the address replaces the dotted text.
        const QString name = IPAddrToName(fromText);
        if (!name.isEmpty())
            fromText = name;
    }
    FReplies.append(ReplyText(info, fromText));
    // The last outstanding request ends the run, closing the socket before the event is emitted.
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
    // True while more answers are awaited.
    return !last;
}

void TIpIcmp::Complete(quint64 run)
{
    if (run != FRunId)
        return;
    CloseRun();
    // Bumping the id means a second Complete for the same run finds a different id and does
    // nothing.
    ++FRunId; // a run completes once
    emit OnPingComplete(this, FReplies, FPingOK);
}
