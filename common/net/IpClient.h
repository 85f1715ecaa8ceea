// TIpClient: a line-mode TCP client with one connection at a time, on QTcpSocket.
#pragma once

#include "IpTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class TIpClient : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxLineBuf = 1048576;

    explicit TIpClient(QObject *parent = nullptr);
    ~TIpClient() override;

    void SetDefaultPort(quint16 port);
    quint16 DefaultPort() const;
    // How long a connect may take before it fails with 10060; 20 s unless set.
    void SetConnectTimeout(int milliseconds);

    // Starts a non-blocking connect to the address (dotted text or host name) on the
    // default port and returns the new connection's handle; the outcome comes as the
    // connect status or an error event.
    TIpSocket ConnectSocket(const QString &address);
    // Queues the bytes unchanged; raises ESocketError when there is no connection.
    void PutString(const QByteArray &text, bool closeAfterSend = false);
    // Closes the connection, if any, raising the disconnect status before it returns.
    void CloseSocket();
    bool Connected() const;

    static QString GetLocalHost();

signals:
    void OnStatus(TIpSocket socket, TIpStatusEvent event, const TIpConnRec &connection);
    void OnReadLine(TIpSocket socket, const QByteArray &line);
    // errStr from "WinSock Error (%d): %s, on API '%s'". Connect failures ("Fd_Connect",
    // also 11001 for an unresolvable address) come after ConnectSocket has returned; a
    // reset is 10054 on "Fd_Read"; 8001 for an overlong line is queued in order with the
    // lines. If the handler does not close, the connection is closed right after it.
    void OnError(TIpSocket socket, int errCode, const QString &errStr);

private:
    class Private;
    std::unique_ptr<Private> d;
};
