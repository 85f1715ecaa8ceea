// Types shared by the TCP layers.
#pragma once

#include <QHostAddress>
#include <QtGlobal>

// A connection's handle: unique for the whole run, never reused, always in 1..INT_MAX.
using TIpSocket = quint32;
// No connection: the handle no connection ever has.
constexpr TIpSocket NoSocket = 0;

enum class TIpStatusEvent
{
    stConnect,
    stDisconnect,
    stProgress
};

// Remote and local end of a connection, as the status event reports it.
struct TIpConnRec
{
    QHostAddress RemoteAddress;
    quint16 RemotePort = 0;
    QHostAddress LocalAddress;
    quint16 LocalPort = 0;
    // Bytes the client layer has read from the peer, those read while closing included.
    qint64 BytesReceived = 0;
};
