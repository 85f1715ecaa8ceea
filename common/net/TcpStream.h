// TTcpStream: one TCP connection on a non-blocking descriptor with socket notifiers,
// either connected by us or accepted by a listener. Unlike QTcpSocket it tells a
// reset from an orderly close and reports the system's error numbers (turned into
// WinSock codes by its users), reads straight into one reused buffer, and sends
// everything written during one pass of the event loop with one system call. Large
// writes are queued as shared buffers, so a line sent to many connections is held once.
#pragma once

#include "IpTypes.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <deque>

class QSocketNotifier;

class TTcpStream : public QObject
{
    Q_OBJECT

public:
    explicit TTcpStream(QObject *parent = nullptr);
    ~TTcpStream() override;

    // Starts a non-blocking connect; returns 0, or the errno of an immediate failure.
    int StartConnect(const QHostAddress &address, quint16 port);
    // Takes over an accepted, connected descriptor.
    void Adopt(int fd);
    bool IsConnected() const { return FConnected; }
    bool IsOpen() const { return FFd >= 0; }
    // Queues the bytes; they go out on the next pass of the event loop.
    void Write(const QByteArray &data);
    // Bytes written and not yet taken by the kernel.
    qint64 Queued() const { return FQueued; }
    // Bytes the kernel has taken so far; grows while the peer reads.
    quint64 Sent() const { return FSent; }
    // Stops or resumes reading; while stopped, what the peer sends waits in the kernel.
    void SetReading(bool reading);
    // Everything received so far that was not yet delivered, without blocking.
    QByteArray ReadOut();
    // Hands the kernel what it takes of the queued bytes now, then closes. No signals follow.
    void Close();
    // Sends what was written; runs by itself at the start of the next pass of the loop.
    void Flush();

    // Both ends of the connection, as the system reports them.
    TIpConnRec Endpoints() const;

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
    void StartReading();
    // Sends what the kernel takes now; returns 0 or the errno of a failed send.
    int SendPending();
    // Drops what the kernel took from the front of the queue.
    void Consume(qsizetype sent);

    int FFd = -1;
    bool FConnected = false;
    bool FFlushScheduled = false;
    bool FReading = true;
    QByteArray FIn; // reused for every read
    // Waiting to go out, in order; the front one from FOutOffset on.
    std::deque<QByteArray> FOut;
    qsizetype FOutOffset = 0;
    QByteArray FSpare; // an emptied buffer kept for the next pass
    qint64 FQueued = 0;
    quint64 FSent = 0;
    QSocketNotifier *FReadNotifier = nullptr;
    QSocketNotifier *FWriteNotifier = nullptr;
};
