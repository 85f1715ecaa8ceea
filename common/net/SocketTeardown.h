// Closing one TCP connection without blocking: what was already received is read
// out (so the kernel closes with FIN, not RST, and no received line is lost), what
// the kernel takes of the pending output is handed over, the rest is dropped.
#pragma once

#include <QByteArray>

class QTcpSocket;

// Everything received so far: the socket's buffer and what waits in the kernel.
QByteArray ReadOutSocket(QTcpSocket &socket);
// Hands the kernel what it takes now, then closes; never blocks.
void FlushAndCloseSocket(QTcpSocket &socket);
