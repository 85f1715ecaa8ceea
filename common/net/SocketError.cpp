/*
 * Turns socket error codes into the messages the TCP layers report and raise. FormatError lays out
 * code, description and API name in one fixed pattern. ErrorText and the short ESocketError
 * constructor take the description from Description, so a code gets the same text whether it is
 * emitted as an event or thrown. A code that Description does not know still formats, as "Unknown
 * error".
 */
#include "SocketError.h"

namespace WinSock {

QString FormatError(int code, const QString &description, const QString &api)
{
    // Both strings go in one arg call, so a percent sign inside the description is never taken as
    // the API's placeholder.
    return QStringLiteral("WinSock Error (%1): %2, on API '%3'").arg(code).arg(description, api);
}

QString ErrorText(int code, const QString &api)
{
    // For example, the overlong-line code 8001 with "Fd_Read" gives "WinSock Error (8001):
    // Received line too long, exceeds MaxLineBuf, on API 'Fd_Read'".
    return FormatError(code, Description(code), api);
}

QString Description(int code)
{
    switch (code) {
    case WSAEINTR:
        return QStringLiteral("Interrupted system call");
    case WSAEBADF:
        return QStringLiteral("Bad file number");
    case WSAEACCES:
        return QStringLiteral("Permission denied");
    case WSAEINVAL:
        return QStringLiteral("Invalid argument");
    case WSAEMFILE:
        return QStringLiteral("Too many open files");
    case WSAENOTSOCK:
        return QStringLiteral("Socket operation on non-socket");
    case WSAEADDRINUSE:
        return QStringLiteral("Address already in use");
    case WSAEADDRNOTAVAIL:
        return QStringLiteral("Cannot assign requested address");
    case WSAENETDOWN:
        return QStringLiteral("Network is down");
    case WSAENETUNREACH:
        return QStringLiteral("Network is unreachable");
    case WSAECONNABORTED:
        return QStringLiteral("Software caused connection abort");
    case WSAECONNRESET:
        return QStringLiteral("Connection reset by peer");
    case WSAENOBUFS:
        return QStringLiteral("No buffer space available");
    case WSAENOTCONN:
        return QStringLiteral("Socket is not connected");
    case WSAETIMEDOUT:
        return QStringLiteral("Connection timed out");
    case WSAECONNREFUSED:
        return QStringLiteral("Connection refused");
    case WSAEHOSTUNREACH:
        return QStringLiteral("No route to host");
    case WSAHOST_NOT_FOUND:
        return QStringLiteral("Host not found");
    case LineTooLong:
        return QStringLiteral("Received line too long, exceeds MaxLineBuf");
    default:
        // Any code not listed above lands here.
        return QStringLiteral("Unknown error");
    }
}

} // namespace WinSock

ESocketError::ESocketError(int code, const QString &api)
    : ESocketError(code, WinSock::Description(code), api)
{
}

// The formatted text is built twice: once as the std::string that what() returns, and once for
// FMessage. The code itself is kept in FCode.
ESocketError::ESocketError(int code, const QString &description, const QString &api)
    : std::runtime_error(WinSock::FormatError(code, description, api).toStdString()), FCode(code),
      FMessage(WinSock::FormatError(code, description, api))
{
}
