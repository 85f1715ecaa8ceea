/*
 * Reads out a TCP socket's received bytes, from Qt's buffer and then the kernel, and closes it
 * without blocking. ReadOutSocket must come before FlushAndCloseSocket, since abort discards
 * unwritten output and releases the descriptor.
 */
#include "SocketTeardown.h"

#include <QTcpSocket>

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {
// Bounds the read-out of a peer that keeps sending while we close.
constexpr qsizetype MaxReadOut = 8 * 1024 * 1024;
} // namespace

QByteArray ReadOutSocket(QTcpSocket &socket)
{
    QByteArray data = socket.readAll();
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return data;
    while (data.size() < MaxReadOut) {
        int waiting = 0;
        if (::ioctl(int(fd), FIONREAD, &waiting) != 0 || waiting <= 0)
            break;
        const qsizetype want = qMin<qsizetype>(waiting, MaxReadOut - data.size());
        const qsizetype old = data.size();
        data.resize(old + want);
        const ssize_t got = ::recv(int(fd), data.data() + old, size_t(want), MSG_DONTWAIT);
        // The buffer shrinks back to what recv returned, so a failed or empty read adds no bytes.
        data.resize(old + (got > 0 ? got : 0));
        if (got <= 0)
            break;
    }
    return data;
}

void FlushAndCloseSocket(QTcpSocket &socket)
{
    if (socket.state() == QAbstractSocket::ConnectedState)
        socket.flush();
    socket.abort();
}
