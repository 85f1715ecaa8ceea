/*
 * Drives one TCP connection to a local chat server as a test peer. Incoming bytes collect in
 * FBuffer and are cut at CR LF into Lines as readyRead arrives, and the disconnected signal sets
 * Closed. The Wait methods run the event loop until Lines or Closed change, so a test sends,
 * waits, then compares Lines with lines built by the static helpers. Those helpers put a one-digit
 * kind first, then fields each preceded by Sep, and close with Sep.
 */
#include "ChatTestClient.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>

namespace {
const char Sep = '\x01';
}

TChatTestClient::TChatTestClient(QObject *parent) : QObject(parent)
{
    connect(&Socket, &QTcpSocket::readyRead, this, &TChatTestClient::ReadLines);
    connect(&Socket, &QTcpSocket::disconnected, this, [this] { Closed = true; });
}

bool TChatTestClient::Connect(quint16 port)
{
    // The spy exists before connectToHost, so a connected signal emitted at once is still caught.
    // The state check covers a connection that is already up; otherwise the wait gives up after 5
    // s.
    QSignalSpy connected(&Socket, &QTcpSocket::connected);
    Socket.connectToHost(QHostAddress::LocalHost, port);
    return Socket.state() == QAbstractSocket::ConnectedState || connected.wait(5000);
}

bool TChatTestClient::ConnectFrom(const QHostAddress &local, quint16 port)
{
    // Bind must come first so the connection leaves from that address; a failed bind returns false
    // without trying to connect.
    return Socket.bind(local) && Connect(port);
}

bool TChatTestClient::Join(const QByteArray &name, quint16 port)
{
    if (!Connect(port))
        return false;
    Send(Hello(name));
    // A hello is followed by two lines, the join notice and the user list; Lines is cleared even
    // when they did not arrive, and the result tells which.
    const bool ok = WaitForLines(2);
    Lines.clear();
    return ok;
}

void TChatTestClient::Send(const QByteArray &line)
{
    Socket.write(line + "\r\n");
}

void TChatTestClient::SendRaw(const QByteArray &bytes)
{
    Socket.write(bytes);
}

void TChatTestClient::Disconnect()
{
    Socket.disconnectFromHost();
}

bool TChatTestClient::WaitForLines(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return Lines.size() >= count; }, timeoutMs);
}

bool TChatTestClient::WaitForDisconnect(int timeoutMs)
{
    return QTest::qWaitFor([&] { return Closed; }, timeoutMs);
}

bool TChatTestClient::IsConnected() const
{
    return !Closed && Socket.state() == QAbstractSocket::ConnectedState;
}

QByteArrayList TChatTestClient::TakeLines()
{
    QByteArrayList taken;
    taken.swap(Lines);
    return taken;
}

void TChatTestClient::ReadLines()
{
    FBuffer += Socket.readAll();
    qsizetype start = 0;
    // A long line comes in many reads: look for its end only in what is new.
    qsizetype from = qMax<qsizetype>(0, FScanned - 1);
    for (;;) {
        const qsizetype end = FBuffer.indexOf("\r\n", from);
        if (end < 0)
            break;
        Lines.append(FBuffer.mid(start, end - start));
        // The next line starts after the CR LF; after the loop the bytes before start are dropped,
        // leaving only an unfinished line.
        start = from = end + 2;
    }
    FBuffer.remove(0, start);
    FScanned = FBuffer.size();
}

QByteArray TChatTestClient::Hello(const QByteArray &name)
{
    // Sep is joined to name first because "1" + Sep alone would add a char to a pointer instead of
    // building a byte array.
    return "1" + (Sep + name) + Sep;
}

QByteArray TChatTestClient::Joined(const QByteArray &name)
{
    return "2" + (Sep + name) + " hat den Chat betreten." + Sep;
}

QByteArray TChatTestClient::Left(const QByteArray &name)
{
    return "2" + (Sep + name) + " hat den Chat verlassen." + Sep;
}

QByteArray TChatTestClient::UserList(const QByteArrayList &names)
{
    QByteArray line = "3" + QByteArray(1, Sep);
    // Each name is followed by '#', so {"A","B"} gives "3", Sep, "A#B#", Sep, and an empty list
    // gives "3" with two Seps.
    for (const QByteArray &name : names)
        line += name + '#';
    return line + Sep;
}

QByteArray TChatTestClient::Talk(const QByteArray &sender, const QByteArray &body)
{
    return "4" + (Sep + sender) + Sep + body + Sep;
}

QByteArray TChatTestClient::Private(const QByteArray &sender, const QByteArray &recipient,
                                    const QByteArray &body)
{
    return "5" + (Sep + sender) + Sep + recipient + Sep + body + Sep;
}

QByteArray TChatTestClient::Echo(const QByteArray &sender, const QByteArray &recipient,
                                 const QByteArray &body)
{
    return "6" + (Sep + sender) + Sep + recipient + Sep + body + Sep;
}

TChatTestClient *JoinClient(std::vector<std::unique_ptr<TChatTestClient>> &clients,
                            const QByteArray &name, quint16 port)
{
    // The client is stored before it joins, so even after a failed join it stays owned by clients.
    clients.push_back(std::make_unique<TChatTestClient>());
    TChatTestClient *client = clients.back().get();
    if (!client->Join(name, port))
        return nullptr;
    // Each earlier client receives the same join notice and user list; it waits up to 5 s for them
    // before its lines are dropped, while the new client's lines are already empty.
    for (auto &other : clients) {
        if (other.get() != client)
            other->WaitForLines(2, 5000);
        other->Lines.clear();
    }
    return client;
}

const QRegularExpression LoopbackClosingLine(
    QStringLiteral("^Verbindung von \\S* \\(127\\.0\\.0\\.1\\) wurde getrennt\\.$"));

void VerifyStopOfThree(TChatTestClient *a, TChatTestClient *b, TChatTestClient *c,
                       const QStringList &transcript)
{
    using C = TChatTestClient;
    for (C *client : {a, b, c})
        QVERIFY(client->WaitForDisconnect());
    // A, the oldest, hears both leaves, each with the list that remains; B is dropped right after
    // C and so hears only C's; C, dropped first, hears nothing.
    QCOMPARE(a->Lines, QByteArrayList({C::Left("C"), C::UserList({"A", "B"}), C::Left("B"),
                                       C::UserList({"A"})}));
    QCOMPARE(b->Lines, QByteArrayList({C::Left("C"), C::UserList({"A", "B"})}));
    QVERIFY(c->Lines.isEmpty());
    // One stop line, then for C, B and A in turn a leave line and a closing line: for i = 2 these
    // are transcript[5] and transcript[6].
    QCOMPARE(transcript.size(), 7);
    QVERIFY2(transcript[0].endsWith(QStringLiteral(": Ostrel wurde angehalten.")),
             qPrintable(transcript[0]));
    const char *order[] = {"C", "B", "A"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(transcript[1 + 2 * i],
                 QLatin1String(order[i]) + QStringLiteral(" hat den Chat verlassen."));
        QVERIFY2(LoopbackClosingLine.match(transcript[2 + 2 * i]).hasMatch(),
                 qPrintable(transcript[2 + 2 * i]));
    }
}
