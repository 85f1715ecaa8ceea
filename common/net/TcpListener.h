// TTcpListener: a QTcpServer that hands over each accepted descriptor as it is,
// so the connection can live on our own stream instead of a QTcpSocket.
#pragma once

#include <QTcpServer>

class TTcpListener : public QTcpServer
{
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

signals:
    void Accepted(int fd);

protected:
    void incomingConnection(qintptr fd) override { emit Accepted(int(fd)); }
};
