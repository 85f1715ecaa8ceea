// A chat client for the server tests: a QTcpSocket to 127.0.0.1 that collects every
// line it receives (without CR LF), plus builders for the lines the server writes.
#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>

#include <memory>
#include <vector>

class TChatTestClient : public QObject
{
    Q_OBJECT

public:
    explicit TChatTestClient(QObject *parent = nullptr);

    bool Connect(quint16 port = 3000);
    // Connects from the given local address (of 127.0.0.0/8) instead of 127.0.0.1.
    bool ConnectFrom(const QHostAddress &local, quint16 port = 3000);
    // Connects, sends the hello line and waits for the join notice and the user list
    // that follow it; Lines is empty again afterwards.
    bool Join(const QByteArray &name, quint16 port = 3000);
    void Send(const QByteArray &line); // CR LF appended
    void SendRaw(const QByteArray &bytes);
    void Disconnect();

    bool WaitForLines(int count, int timeoutMs = 10000);
    bool WaitForDisconnect(int timeoutMs = 10000);
    bool IsConnected() const;
    QByteArrayList TakeLines();

    QTcpSocket Socket;
    QByteArrayList Lines;
    bool Closed = false;

    static QByteArray Hello(const QByteArray &name);
    static QByteArray Joined(const QByteArray &name);
    static QByteArray Left(const QByteArray &name);
    static QByteArray UserList(const QByteArrayList &names);
    static QByteArray Talk(const QByteArray &sender, const QByteArray &body);
    static QByteArray Private(const QByteArray &sender, const QByteArray &recipient,
                              const QByteArray &body);
    static QByteArray Echo(const QByteArray &sender, const QByteArray &recipient,
                           const QByteArray &body);

private:
    void ReadLines();

    QByteArray FBuffer;
    qsizetype FScanned = 0; // bytes of FBuffer already searched for a line end
};

// Connects one more client and joins it under the name; every client's join notice and
// user list are taken, so each starts on the lines that come after. Null when it failed.
TChatTestClient *JoinClient(std::vector<std::unique_ptr<TChatTestClient>> &clients,
                            const QByteArray &name, quint16 port = 3000);

// The transcript's closing line of a connection from 127.0.0.1, whatever its host name.
extern const QRegularExpression LoopbackClosingLine;

// A server with three clients a, b and c, joined in that order, has stopped: every client
// is dropped, the newest first, each with its leave notice and list to those still there,
// and `transcript` (what the server wrote from the stop on) says so in the same order.
void VerifyStopOfThree(TChatTestClient *a, TChatTestClient *b, TChatTestClient *c,
                       const QStringList &transcript);
