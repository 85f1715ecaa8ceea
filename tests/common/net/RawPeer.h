// A blocking POSIX TCP socket on 127.0.0.1 for tests that need exact control:
// a peer that never reads, bytes that are in the kernel before the other side looks.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

class RawPeer
{
public:
    RawPeer() = default;
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;
    ~RawPeer() { Close(); }

    // Connects to 127.0.0.1:port; a small receive buffer makes a stalled reader stall soon.
    bool Connect(quint16 port, int receiveBuffer = 0)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (FFd < 0)
            return false;
        if (receiveBuffer > 0)
            ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(FFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }
    bool Send(const QByteArray &data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n =
                ::send(FFd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    // Waits up to five seconds for the end of the stream, skipping data: 0 for an
    // orderly close, else the errno (ECONNRESET for a reset, EAGAIN on time-out).
    int WaitForEnd()
    {
        timeval tv{5, 0};
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
            if (n == 0)
                return 0;
            if (n < 0)
                return errno;
        }
    }
    // Bytes that have arrived and wait to be read, without taking them.
    qsizetype Arrived() const
    {
        char buffer[65536];
        const ssize_t n = ::recv(FFd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 ? n : 0;
    }
    // Closing with SO_LINGER 0 sends RST instead of FIN.
    void Reset()
    {
        linger lg{1, 0};
        ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        Close();
    }
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};
