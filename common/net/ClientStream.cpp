/*
 * Runs one non-blocking IPv4 TCP client socket on two QSocketNotifiers. StartConnect opens the
 * descriptor and begins the connect. The first write notification ends it: Writable reads
 * SO_ERROR, enables reading and emits Connected or Failed. After that, Write queues bytes in FOut
 * and the write notifier drains them through SendPending, while Readable empties the socket and
 * emits DataReceived, then PeerClosed or Failed. Close releases everything and is also called by
 * StartConnect and the destructor, so one object can be connected again.
 */
#include "ClientStream.h"

#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each recv asks for at most this many bytes; the buffer grows by one chunk per call.
constexpr qsizetype ReadChunk = 64 * 1024;
// Bounds one read-out, so a peer that keeps sending cannot hold us forever.
constexpr qsizetype MaxReadOnce = 8 * 1024 * 1024;

// IPv4 only: toIPv4Address returns host order, which htonl converts for the socket address.
sockaddr_in ToSockAddr(const QHostAddress &address, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address.toIPv4Address());
    return sa;
}

// Returns false for a closed descriptor or a non-IPv4 address; the four accessors then return a
// null address and port 0.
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

} // namespace

TClientStream::TClientStream(QObject *parent) : QObject(parent) {}

TClientStream::~TClientStream()
{
    Close();
}

int TClientStream::StartConnect(const QHostAddress &address, quint16 port)
{
    Close();
    // Non-blocking, so connect returns EINPROGRESS instead of waiting, and close-on-exec, so child
    // processes do not inherit the descriptor.
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FFd < 0)
        return errno;
    // TCP_NODELAY turns off Nagle's algorithm, so small writes leave at once; the setsockopt
    // result is not checked.
    const int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in sa = ToSockAddr(address, port);
    // On a non-blocking socket EINPROGRESS means the connect is pending; any other errno fails
    // now, and the descriptor is closed before returning it.
    if (::connect(FFd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0 &&
        errno != EINPROGRESS) {
        const int error = errno;
        Close();
        return error;
    }
    FReadNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
    // Reading stays off until Writable has confirmed the connect.
    FReadNotifier->setEnabled(false);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &TClientStream::Readable);
    // Writable means the connect has ended, one way or the other.
    FWriteNotifier = new QSocketNotifier(FFd, QSocketNotifier::Write, this);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, &TClientStream::Writable);
    return 0;
}

void TClientStream::Write(const QByteArray &data)
{
    if (FFd < 0 || data.isEmpty())
        return;
    FOut.append(data);
    // Before the connect completes the bytes just wait in FOut; Writable turns on the write
    // notifier after connecting if anything is queued.
    if (FConnected)
        FWriteNotifier->setEnabled(true);
}

QByteArray TClientStream::ReadOut()
{
    QByteArray data;
    if (FFd < 0 || !FConnected)
        return data;
    // Reads 64 KiB chunks until recv returns 0 or fails, or 8 MiB are collected; with 100 KiB
    // pending it gets 64 KiB, then 36 KiB, then EAGAIN ends the loop. Unlike Readable, it reports
    // neither the end of the stream nor an error.
    while (data.size() < MaxReadOnce) {
        const qsizetype old = data.size();
        data.resize(old + ReadChunk);
        const ssize_t got = ::recv(FFd, data.data() + old, size_t(ReadChunk), MSG_DONTWAIT);
        // Trims the buffer back to the bytes actually received.
        data.resize(old + (got > 0 ? got : 0));
        if (got <= 0)
            break;
    }
    return data;
}

void TClientStream::Close()
{
    if (FFd < 0)
        return;
    // Errors of this last send are ignored, and whatever the kernel does not take is dropped with
    // FOut below.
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
}

QHostAddress TClientStream::PeerAddress() const
{
    QHostAddress address;
    quint16 port = 0;
    Name(FFd, true, address, port);
    return address;
}

quint16 TClientStream::PeerPort() const
{
    QHostAddress address;
    quint16 port = 0;
    Name(FFd, true, address, port);
    return port;
}

QHostAddress TClientStream::LocalAddress() const
{
    QHostAddress address;
    quint16 port = 0;
    Name(FFd, false, address, port);
    return address;
}

quint16 TClientStream::LocalPort() const
{
    QHostAddress address;
    quint16 port = 0;
    Name(FFd, false, address, port);
    return port;
}

void TClientStream::Readable()
{
    QByteArray chunk;
    int error = 0;
    bool ended = false;
    while (chunk.size() < MaxReadOnce) {
        const qsizetype old = chunk.size();
        chunk.resize(old + ReadChunk);
        const ssize_t got = ::recv(FFd, chunk.data() + old, size_t(ReadChunk), MSG_DONTWAIT);
        chunk.resize(old + (got > 0 ? got : 0));
        if (got > 0)
            continue;
        // recv returning 0 means an orderly close; EAGAIN, EWOULDBLOCK and EINTR only mean the
        // socket is drained for now, and any other errno is kept as a failure.
        if (got == 0)
            ended = true;
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            error = errno;
        break;
    }
    // A DataReceived slot may delete or close the stream; the QPointer and the FFd check stop any
    // further signal or member access after that.
    QPointer<TClientStream> alive(this);
    if (!chunk.isEmpty())
        emit DataReceived(chunk);
    if (!alive || FFd < 0)
        return;
    if (error != 0)
        emit Failed(error, false, false);
    else if (ended)
        emit PeerClosed();
}

void TClientStream::Writable()
{
    if (!FConnected) {
        // After a non-blocking connect, SO_ERROR holds the outcome: 0 on success, otherwise the
        // errno of the failed connect.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        if (error != 0) {
            // Disabled so the failure is reported once; the descriptor stays open until Close.
            FWriteNotifier->setEnabled(false);
            emit Failed(error, true, false);
            return;
        }
        FConnected = true;
        FReadNotifier->setEnabled(true);
        // Bytes queued by Write during the connect go out on the next writable pass.
        FWriteNotifier->setEnabled(!FOut.isEmpty());
        emit Connected();
        return;
    }
    const int error = SendPending();
    if (error != 0) {
        FWriteNotifier->setEnabled(false);
        emit Failed(error, false, true);
    } else if (FFd >= 0) {
        // Keeps the notifier on only while unsent bytes remain.
        FWriteNotifier->setEnabled(FOutOffset < FOut.size());
    }
}

int TClientStream::SendPending()
{
    while (FOutOffset < FOut.size()) {
        // MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE.
        const ssize_t sent = ::send(FFd, FOut.constData() + FOutOffset,
                                    size_t(FOut.size() - FOutOffset), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            FOutOffset += sent;
            continue;
        }
        // When the kernel buffer is full and more than half of FOut is sent, the sent part is cut
        // off; with 1000 bytes queued and offset 600, 600 bytes are removed and the offset becomes
        // 0.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && FOutOffset > FOut.size() / 2) {
            FOut.remove(0, FOutOffset); // keep the sent part from piling up
            FOutOffset = 0;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (sent < 0 && errno == EINTR)
            continue;
        // A zero return with bytes still pending is reported as EPIPE.
        return sent < 0 ? errno : EPIPE;
    }
    FOut.clear();
    FOutOffset = 0;
    return 0;
}
