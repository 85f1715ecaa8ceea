// What a failed login most likely means and what to try, as one line of plain German for
// the transcript, below the failure text itself. Built from what the login already
// learnt: nothing here sends a packet.
#pragma once

#include <QString>

namespace LoginDiagnosis {

// The local network a firewall on the server is to admit for a client that reaches
// `server` (dotted text or a name): the network of the interface that leads there, else
// of the first interface, e.g. "192.168.1.0/24".
QString ClientNetwork(const QString &server);

// No echo request was answered.
QString Unanswered(const QString &address, const QString &network);
// The check, or the connect, failed with this WinSock code.
QString Failed(int code, const QString &address, const QString &network);
// The server closed the connection at once, before it sent a single line.
QString ClosedWithoutLine();

} // namespace LoginDiagnosis
