// Errors of the socket layers, with the WinSock codes and texts users and tests read.
#pragma once

#include <QString>

#include <stdexcept>

namespace WinSock {
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int LineTooLong = 8001; // "Received line too long, exceeds MaxLineBuf"

// "WinSock Error (%d): %s, on API '%s'"
QString FormatError(int code, const QString &description, const QString &api);
// The English description of a code ("Address already in use", ...).
QString Description(int code);
// FormatError with the code's own description.
QString ErrorText(int code, const QString &api);
} // namespace WinSock

// Raised by the socket layers; what() holds the formatted text (UTF-8).
class ESocketError : public std::runtime_error
{
public:
    ESocketError(int code, const QString &api); // description by code
    ESocketError(int code, const QString &description, const QString &api);
    int Code() const { return FCode; }
    QString Message() const { return FMessage; }

private:
    int FCode;
    QString FMessage;
};
