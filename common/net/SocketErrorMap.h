// Maps Qt's socket errors onto the WinSock codes that users and tests read.
#pragma once

#include <QAbstractSocket>

namespace WinSock {
int FromQtError(QAbstractSocket::SocketError error);
// From the system's errno.
int FromErrno(int error);
} // namespace WinSock
