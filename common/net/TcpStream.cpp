#include "TcpStream.h"

#include "PassFlusher.h"

#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr qsizetype ReadChunk = 64 * 1024;
// Bounds one read-out, so a peer that keeps sending cannot hold us forever.
constexpr qsizetype MaxReadOut = 8 * 1024 * 1024;
// Output buffer kept between passes, so a busy connection does not allocate anew each time.
constexpr qsizetype KeepCapacity = 256 * 1024;
// Reads per notification before others get their turn.
constexpr int MaxReadsPerWakeup = 16;
// Writes from this size on are queued as they are, shared with the writer, not copied.
constexpr qsizetype ShareFrom = 4 * 1024;
// Small writes are gathered in one buffer up to this size.
constexpr qsizetype CoalesceLimit = 64 * 1024;
// Buffers handed to one send call at most.
constexpr int MaxIov = 64;

sockaddr_in ToSockAddr(const QHostAddress &address, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address.toIPv4Address());
    return sa;
}

bool Name(int fd, bool peer, QHostAddress &address, quint16 &port)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr *>(&sa), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    if (rc != 0 || sa.sin_family != AF_INET)
        return false;
    address = QHostAddress(ntohl(sa.sin_addr.s_addr));
    port = ntohs(sa.sin_port);
    return true;
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

TTcpStream::TTcpStream(QObject *parent) : QObject(parent) {}

TTcpStream::~TTcpStream()
{
    Close();
}

int TTcpStream::StartConnect(const QHostAddress &address, quint16 port)
{
    Close();
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FFd < 0)
        return errno;
    const int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in sa = ToSockAddr(address, port);
    if (::connect(FFd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0 &&
        errno != EINPROGRESS) {
        const int error = errno;
        Close();
        return error;
    }
    // Writable means the connect has ended, one way or the other.
    FWriteNotifier = new QSocketNotifier(FFd, QSocketNotifier::Write, this);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, &TTcpStream::Writable);
    return 0;
}

void TTcpStream::Adopt(int fd)
{
    Close();
    FFd = fd;
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FWriteNotifier = new QSocketNotifier(FFd, QSocketNotifier::Write, this);
    FWriteNotifier->setEnabled(false);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, &TTcpStream::Writable);
    StartReading();
}

void TTcpStream::StartReading()
{
    FConnected = true;
    FReadNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
    FReadNotifier->setEnabled(FReading);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &TTcpStream::Readable);
}

void TTcpStream::Write(const QByteArray &data)
{
    if (FFd < 0 || data.isEmpty())
        return;
    FQueued += data.size();
    if (data.size() >= ShareFrom) {
        FOut.push_back(data); // a large line is held once, however many connections get it
    } else if (FOut.empty()) {
        if (FSpare.capacity() == 0) {
            FOut.push_back(data); // shares the caller's bytes: a broadcast line is not copied
        } else {
            FSpare.append(data); // the kept buffer takes what this pass adds without allocating
            FOut.push_back(std::exchange(FSpare, QByteArray()));
        }
    } else if (FOut.back().size() + data.size() <= CoalesceLimit) {
        FOut.back().append(data);
    } else {
        FOut.push_back(data);
    }
    // One send per pass of the event loop, for all that was written meanwhile.
    if (FConnected && !FFlushScheduled && !FWriteNotifier->isEnabled()) {
        FFlushScheduled = true;
        TPassFlusher::Schedule(this);
    }
}

void TTcpStream::Flush()
{
    FFlushScheduled = false;
    if (FFd < 0 || !FConnected || FWriteNotifier->isEnabled())
        return;
    Writable();
}

QByteArray TTcpStream::ReadOut()
{
    QByteArray data;
    if (FFd < 0 || !FConnected)
        return data;
    while (data.size() < MaxReadOut) {
        const qsizetype old = data.size();
        data.resize(old + ReadChunk);
        const ssize_t got = ::recv(FFd, data.data() + old, size_t(ReadChunk), MSG_DONTWAIT);
        data.resize(old + (got > 0 ? got : 0));
        if (got <= 0)
            break;
    }
    return data;
}

void TTcpStream::Close()
{
    if (FFlushScheduled) {
        FFlushScheduled = false;
        TPassFlusher::Cancel(this);
    }
    if (FFd < 0)
        return;
    if (FConnected)
        SendPending();
    // The notifiers go before their descriptor; they may be inside their own signal.
    for (QSocketNotifier *notifier : {FReadNotifier, FWriteNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->disconnect(this);
            notifier->deleteLater();
        }
    }
    FReadNotifier = FWriteNotifier = nullptr;
    ::close(FFd);
    FFd = -1;
    FConnected = false;
    FOut.clear();
    FOutOffset = 0;
    FQueued = 0;
}

void TTcpStream::SetReading(bool reading)
{
    FReading = reading;
    if (FReadNotifier && FReadNotifier->isEnabled() != reading)
        FReadNotifier->setEnabled(reading);
}

TIpConnRec TTcpStream::Endpoints() const
{
    TIpConnRec rec;
    Name(FFd, true, rec.RemoteAddress, rec.RemotePort);
    Name(FFd, false, rec.LocalAddress, rec.LocalPort);
    return rec;
}

void TTcpStream::Readable()
{
    QPointer<TTcpStream> alive(this);
    for (int round = 0; round < MaxReadsPerWakeup; ++round) {
        FIn.resize(ReadChunk);
        const ssize_t got = ::recv(FFd, FIn.data(), size_t(ReadChunk), MSG_DONTWAIT);
        if (got > 0) {
            FIn.resize(got);
            emit DataReceived(FIn);
            if (!alive || FFd < 0 || !FReading)
                return;
            // A short read has emptied the socket; an end or error shows on the next wakeup.
            if (got < ReadChunk)
                return;
            continue;
        }
        if (got == 0) {
            emit PeerClosed();
        } else if (errno == EINTR) {
            continue;
        } else if (!WouldBlock(errno)) {
            emit Failed(errno, false, false);
        }
        return;
    }
}

void TTcpStream::Writable()
{
    if (!FConnected) {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        if (error != 0) {
            FWriteNotifier->setEnabled(false);
            emit Failed(error, true, false);
            return;
        }
        FWriteNotifier->setEnabled(!FOut.empty());
        StartReading();
        emit Connected();
        return;
    }
    const int error = SendPending();
    if (error != 0) {
        FWriteNotifier->setEnabled(false);
        emit Failed(error, false, true);
        return;
    }
    // What the kernel did not take waits until it can.
    const bool waiting = !FOut.empty();
    if (FWriteNotifier->isEnabled() != waiting)
        FWriteNotifier->setEnabled(waiting);
}

int TTcpStream::SendPending()
{
    while (!FOut.empty()) {
        ssize_t sent = 0;
        if (FOut.size() == 1) {
            const QByteArray &front = FOut.front();
            sent = ::send(FFd, front.constData() + FOutOffset, size_t(front.size() - FOutOffset),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
        } else {
            iovec iov[MaxIov];
            int count = 0;
            for (auto it = FOut.cbegin(); it != FOut.cend() && count < MaxIov; ++it, ++count) {
                const qsizetype skip = count == 0 ? FOutOffset : 0;
                iov[count].iov_base = const_cast<char *>(it->constData() + skip);
                iov[count].iov_len = size_t(it->size() - skip);
            }
            msghdr message{};
            message.msg_iov = iov;
            message.msg_iovlen = size_t(count);
            sent = ::sendmsg(FFd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (sent > 0) {
            Consume(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && WouldBlock(errno))
            return 0;
        return sent < 0 ? errno : EPIPE;
    }
    return 0;
}

void TTcpStream::Consume(qsizetype sent)
{
    FSent += quint64(sent);
    FQueued -= sent;
    while (sent > 0) {
        QByteArray &front = FOut.front();
        const qsizetype left = front.size() - FOutOffset;
        if (sent < left) {
            FOutOffset += sent;
            return;
        }
        sent -= left;
        FOutOffset = 0;
        // Keep a private buffer for the next pass; a shared or oversized one is let go.
        if (FOut.size() == 1 && front.isDetached() && front.capacity() <= KeepCapacity) {
            front.resize(0);
            FSpare = std::move(front);
        }
        FOut.pop_front();
    }
}
