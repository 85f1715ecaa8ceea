// TClientStream: one outgoing TCP connection on a non-blocking descriptor with
// socket notifiers. Unlike QTcpSocket it tells a reset from an orderly close and
// reports the system's own error numbers, which the client turns into WinSock codes.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QSocketNotifier;

class TClientStream : public QObject
{
    Q_OBJECT

public:
    explicit TClientStream(QObject *parent = nullptr);
    ~TClientStream() override;

    // Starts a non-blocking connect; returns 0, or the errno of an immediate failure.
    int StartConnect(const QHostAddress &address, quint16 port);
    bool IsConnected() const { return FConnected; }
    bool IsOpen() const { return FFd >= 0; }
    // Queues the bytes; they go out on the next pass of the event loop.
    void Write(const QByteArray &data);
    // Everything received so far that was not yet delivered, without blocking.
    QByteArray ReadOut();
    // Hands the kernel what it takes of the queued bytes now, then closes. No signals follow.
    void Close();

    QHostAddress PeerAddress() const;
    quint16 PeerPort() const;
    QHostAddress LocalAddress() const;
    quint16 LocalPort() const;

signals:
    void Connected();
    void DataReceived(const QByteArray &chunk);
    // The peer ended the connection in order; everything it sent was delivered before.
    void PeerClosed();
    // errno of a failed connect, receive or send; the stream is unusable afterwards.
    void Failed(int error, bool whileConnecting, bool whileSending);

private:
    void Readable();
    void Writable();
    // Sends what the kernel takes now; returns 0 or the errno of a failed send.
    int SendPending();

    int FFd = -1;
    bool FConnected = false;
    QByteArray FOut;
    qsizetype FOutOffset = 0;
    QSocketNotifier *FReadNotifier = nullptr;
    QSocketNotifier *FWriteNotifier = nullptr;
};
