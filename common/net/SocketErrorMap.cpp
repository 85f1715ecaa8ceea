/*
 * Translates Qt's socket error enum and the system's errno into the WinSock codes declared in
 * SocketError.h, so callers report one set of numbers whichever layer failed. Both functions are
 * plain switches with no shared state. Several inputs fold onto one code, and any value not listed
 * falls to WSAENETDOWN.
 */
#include "SocketErrorMap.h"

#include "SocketError.h"

#include <cerrno>

namespace WinSock {

int FromQtError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return WSAECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return WSAECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return WSAHOST_NOT_FOUND;
    case QAbstractSocket::SocketAccessError:
        return WSAEACCES;
    case QAbstractSocket::SocketResourceError:
        return WSAEMFILE;
    case QAbstractSocket::SocketTimeoutError:
        return WSAETIMEDOUT;
    case QAbstractSocket::NetworkError:
        return WSAENETDOWN;
    case QAbstractSocket::AddressInUseError:
        return WSAEADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return WSAEADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return WSAEINVAL;
    case QAbstractSocket::TemporaryError:
        return WSAEINTR;
    // Qt errors without a case here, such as UnknownSocketError, land on the same code as a
    // network-down error.
    default:
        return WSAENETDOWN;
    }
}

int FromErrno(int error)
{
    switch (error) {
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    // EPERM and EACCES both read as WSAEACCES.
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ECONNABORTED:
        return WSAECONNABORTED;
    // EPIPE, a send after the connection has ended, reads the same as a reset.
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    // Out-of-memory is reported as buffer exhaustion.
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case ENOTCONN:
        return WSAENOTCONN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return WSAEHOSTUNREACH;
    // Unlisted errno values, such as EPROTO, also become WSAENETDOWN, matching FromQtError's
    // default.
    default:
        return WSAENETDOWN;
    }
}

} // namespace WinSock
