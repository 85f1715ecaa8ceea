// TIpServer: a line-mode TCP server on QTcpServer for at most 15 clients.
// Lines end with CR LF, which is stripped; read-line events are queued (they run
// after the socket event that read them), status events run synchronously.
#pragma once

#include "IpTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class TIpServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxClients = 15;
    static constexpr qsizetype MaxLineBuf = 1048576;
    // Bytes queued for one connection past which it counts as behind: input waits (up to
    // two seconds) until it has caught up, and if the peer takes nothing for five
    // seconds the connection is closed. A reader that keeps reading is never closed
    // below MaxSendBacklog, where a connection is closed whatever it reads.
    static constexpr qint64 MaxSendQueue = 4 * 1024 * 1024;
    static constexpr qint64 MaxSendBacklog = 32 * 1024 * 1024;

    explicit TIpServer(QObject *parent = nullptr);
    ~TIpServer() override;

    void SetDefaultLocalPort(quint16 port);
    quint16 DefaultLocalPort() const;
    // The port actually listened on (useful with default port 0); 0 while inactive.
    quint16 LocalPort() const;

    // true: listen on all local addresses, backlog 5; raises ESocketError and stays
    // inactive on failure (port in use: 10048, "Bind"). false: stop accepting; the
    // accepted connections stay open.
    void SetActive(bool active);
    bool Active() const;

    // Closes every connection, the last accepted first, each with its disconnect
    // event inside the call; unsent data is dropped.
    void CloseAll();
    // Closes one connection with its disconnect event inside the call; raises for an unknown
    // handle.
    void CloseSocket(TIpSocket socket);
    // Sends the bytes unchanged; raises for an unknown handle or a failed send.
    void PutString(TIpSocket socket, const QByteArray &text, bool closeAfterSend = false);

    static QString NetAddr2String(const QHostAddress &address);
    static QString GetLocalHost();

    int ConnectionCount() const;
    // Bytes queued for the connection and not yet taken by the kernel; -1 for an unknown handle.
    qint64 BytesToWrite(TIpSocket socket) const;

signals:
    void OnStatus(TIpSocket socket, TIpStatusEvent event, const TIpConnRec &connection);
    void OnReadLine(TIpSocket socket, const QByteArray &line);
    // A socket error, just before the disconnect it causes ("Fd_Read"/"Fd_Write"), or
    // 8001 for an overlong line: "WinSock Error (8001): Received line too long, exceeds
    // MaxLineBuf, on API 'Fd_Read'", queued in order with the lines around it.
    void OnError(TIpSocket socket, int errCode, const QString &errStr);

private:
    class Private;
    std::unique_ptr<Private> d;
};
