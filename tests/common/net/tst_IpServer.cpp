#include "IpServer.h"
#include "RawPeer.h"
#include "SocketError.h"
#include "TcpEventLog.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString LineTooLongText = QStringLiteral(
    "WinSock Error (8001): Received line too long, exceeds MaxLineBuf, on API 'Fd_Read'");

// A server on a free port, listening.
std::unique_ptr<TIpServer> StartServer()
{
    auto server = std::make_unique<TIpServer>();
    server->SetDefaultLocalPort(0);
    server->SetActive(true);
    return server;
}

std::unique_ptr<QTcpSocket> ConnectClient(quint16 port)
{
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, port);
    return client;
}

} // namespace

class TestIpServer : public QObject
{
    Q_OBJECT

private slots:
    void framingOverSocket_data();
    void framingOverSocket();
    void lineLimit_data();
    void lineLimit();
    void sixteenthConnectionTurnedAway();
    void closeAllNewestFirstInsideCall();
    void noticeWrittenBeforeCloseGoesOut_data();
    void noticeWrittenBeforeCloseGoesOut();
    void unknownHandleRaises_data();
    void unknownHandleRaises();
    void portInUseRaisesAndStaysInactive();
    void inactiveKeepsConnections();
    void linesReadAtCloseComeAfterDisconnect();
    void peerEndIsDisconnect_data();
    void peerEndIsDisconnect();
    void closeAfterSend();
    void handlesNeverReused();
    void putStringSendsBytesUnchanged();
    void repliesGoOutBeforeWaitingWork();
    void stalledReaderIsCappedAndDropped();
    void connectionRecord();
    void addressText_data();
    void addressText();
};

void TestIpServer::framingOverSocket_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("one line") << QByteArrayList{"Hallo\r\n"} << QByteArrayList{"Hallo"};
    QTest::newRow("split line") << QByteArrayList{"Hal", "lo\r\n"} << QByteArrayList{"Hallo"};
    QTest::newRow("CR LF across writes")
        << QByteArrayList{"a\r", "\nb\r\n"} << QByteArrayList{"a", "b"};
    QTest::newRow("lone CR and LF stay")
        << QByteArrayList{"a\rb\nc\r\n"} << QByteArrayList{"a\rb\nc"};
    QTest::newRow("empty lines") << QByteArrayList{"\r\n", "\r\n\r\n"}
                                 << QByteArrayList{"", "", ""};
    QTest::newRow("many in one write") << QByteArrayList{"1\x01"
                                                         "A\x01\r\n4\x01"
                                                         "A\x01"
                                                         "B\x01\r\n"}
                                       << QByteArrayList{"1\x01"
                                                         "A\x01",
                                                         "4\x01"
                                                         "A\x01"
                                                         "B\x01"};
}

void TestIpServer::framingOverSocket()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);

    auto server = StartServer();
    TcpEventLog log(server.get());
    auto client = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), 1);
    for (const QByteArray &chunk : chunks) {
        client->write(chunk);
        QVERIFY(client->waitForBytesWritten(5000));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(log.Lines, lines);
    QVERIFY(log.Errors.isEmpty());
}

void TestIpServer::lineLimit_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<int>("reports");
    QTest::addColumn<qsizetype>("remainder");

    QTest::newRow("exactly the limit") << TIpServer::MaxLineBuf << 0 << TIpServer::MaxLineBuf;
    QTest::newRow("one byte over") << TIpServer::MaxLineBuf + 1 << 1 << qsizetype(1);
    QTest::newRow("far over") << 2 * TIpServer::MaxLineBuf + 100 << 2 << qsizetype(100);
}

// The held part of an overlong line is dropped and reported, the rest arrives
// as a line of its own, and the connection stays open.
void TestIpServer::lineLimit()
{
    QFETCH(qsizetype, length);
    QFETCH(int, reports);
    QFETCH(qsizetype, remainder);

    auto server = StartServer();
    TcpEventLog log(server.get());
    auto client = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), 1);

    client->write(QByteArray(length, 'x') + "\r\nnext\r\n");
    QTRY_COMPARE(log.Lines.size(), 2);
    QCOMPARE(log.Lines[0].size(), remainder);
    QCOMPARE(log.Lines[1], QByteArray("next"));
    QCOMPARE(log.Errors, QStringList(reports, LineTooLongText));

    client->write("still open\r\n");
    QTRY_COMPARE(log.Lines.size(), 3);
    QCOMPARE(log.Lines[2], QByteArray("still open"));
    QVERIFY(log.Disconnected.isEmpty());
    QCOMPARE(server->ConnectionCount(), 1);
}

void TestIpServer::sixteenthConnectionTurnedAway()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // One at a time: the backlog of 5 would make the kernel delay a burst of connects.
    for (int i = 0; i < TIpServer::MaxClients; ++i) {
        clients.push_back(ConnectClient(server->LocalPort()));
        QTRY_COMPARE(log.Connected.size(), i + 1);
    }

    // It speaks at once; being turned away still ends in order, not with a reset.
    RawPeer extra;
    QVERIFY(extra.Connect(server->LocalPort()));
    QVERIFY(extra.Send("1\x01"
                       "Sechzehn\x01\r\n"));
    QTRY_COMPARE(log.Disconnected.size(), 1);
    QCOMPARE(extra.WaitForEnd(), 0);
    QCOMPARE(log.Connected.size(), TIpServer::MaxClients);
    QVERIFY(!log.Connected.contains(log.Disconnected.first()));
    QVERIFY(log.Disconnected.first() > log.Connected.last());
    QCOMPARE(server->ConnectionCount(), TIpServer::MaxClients);

    // A free place is taken by the next client.
    clients.front()->disconnectFromHost();
    QTRY_COMPARE(log.Disconnected.size(), 2);
    auto next = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), TIpServer::MaxClients + 1);
    QCOMPARE(server->ConnectionCount(), TIpServer::MaxClients);
}

void TestIpServer::closeAllNewestFirstInsideCall()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(ConnectClient(server->LocalPort()));
        QTRY_COMPARE(log.Connected.size(), i + 1);
    }

    server->CloseAll();
    QList<TIpSocket> newestFirst = log.Connected;
    std::reverse(newestFirst.begin(), newestFirst.end());
    QCOMPARE(log.Disconnected, newestFirst);
    QCOMPARE(server->ConnectionCount(), 0);
    QVERIFY(server->Active());
    for (auto &client : clients)
        QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
}

void TestIpServer::noticeWrittenBeforeCloseGoesOut_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("CloseAll") << true;
    QTest::newRow("CloseSocket") << false;
}

// As the server does when users leave: each disconnect handler writes a notice
// to those still connected, and the oldest receives every notice before its own close.
void TestIpServer::noticeWrittenBeforeCloseGoesOut()
{
    QFETCH(bool, all);

    auto server = StartServer();
    TcpEventLog log(server.get());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(ConnectClient(server->LocalPort()));
        QTRY_COMPARE(log.Connected.size(), i + 1);
    }
    QList<TIpSocket> open = log.Connected;
    connect(server.get(), &TIpServer::OnStatus, this,
            [&](TIpSocket socket, TIpStatusEvent event, const TIpConnRec &) {
                if (event != TIpStatusEvent::stDisconnect)
                    return;
                open.removeAll(socket);
                for (TIpSocket other : open)
                    server->PutString(other, "bye " + QByteArray::number(socket) + "\r\n");
            });

    if (all) {
        server->CloseAll();
    } else {
        for (int i = 2; i >= 0; --i)
            server->CloseSocket(log.Connected[i]);
    }

    QByteArray expected;
    for (int i = 2; i >= 1; --i)
        expected += "bye " + QByteArray::number(log.Connected[i]) + "\r\n";
    QByteArray oldest;
    QTRY_COMPARE((oldest += clients[0]->readAll(), oldest), expected);
    QTRY_COMPARE(clients[0]->state(), QAbstractSocket::UnconnectedState);
}

void TestIpServer::unknownHandleRaises_data()
{
    QTest::addColumn<bool>("put");
    QTest::addColumn<bool>("wasOpen");

    QTest::newRow("CloseSocket, never issued") << false << false;
    QTest::newRow("PutString, never issued") << true << false;
    QTest::newRow("CloseSocket, already closed") << false << true;
    QTest::newRow("PutString, already closed") << true << true;
}

void TestIpServer::unknownHandleRaises()
{
    QFETCH(bool, put);
    QFETCH(bool, wasOpen);

    auto server = StartServer();
    TcpEventLog log(server.get());
    TIpSocket handle = 0x7ffffff0;
    if (wasOpen) {
        auto client = ConnectClient(server->LocalPort());
        QTRY_COMPARE(log.Connected.size(), 1);
        handle = log.Connected.first();
        server->CloseSocket(handle);
        QCOMPARE(log.Disconnected, QList<TIpSocket>{handle});
    }
    try {
        if (put)
            server->PutString(handle, "x\r\n");
        else
            server->CloseSocket(handle);
        QFAIL("no exception");
    } catch (const ESocketError &e) {
        QCOMPARE(e.Code(), WinSock::WSAENOTSOCK);
        QVERIFY(e.Message().startsWith(QStringLiteral("WinSock Error (10038): ")));
    }
    QCOMPARE(log.Disconnected.size(), wasOpen ? 1 : 0);
}

void TestIpServer::portInUseRaisesAndStaysInactive()
{
    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::AnyIPv4, 0));
    TIpServer server;
    server.SetDefaultLocalPort(blocker.serverPort());
    try {
        server.SetActive(true);
        QFAIL("no exception");
    } catch (const ESocketError &e) {
        QCOMPARE(e.Code(), 10048);
        QCOMPARE(e.Message(),
                 QStringLiteral("WinSock Error (10048): Address already in use, on API 'Bind'"));
        QCOMPARE(QString::fromUtf8(e.what()), e.Message());
    }
    QVERIFY(!server.Active());

    // Once the port is free, starting again works.
    blocker.close();
    server.SetActive(true);
    QVERIFY(server.Active());
    QCOMPARE(server.LocalPort(), server.DefaultLocalPort());
}

void TestIpServer::inactiveKeepsConnections()
{
    auto server = StartServer();
    const quint16 port = server->LocalPort();
    TcpEventLog log(server.get());
    auto client = ConnectClient(port);
    QTRY_COMPARE(log.Connected.size(), 1);

    server->SetActive(false);
    QVERIFY(!server->Active());
    QVERIFY(log.Disconnected.isEmpty());
    client->write("still here\r\n");
    QTRY_COMPARE(log.Lines, QByteArrayList{"still here"});
    server->PutString(log.Connected.first(), "pong\r\n");
    QByteArray got;
    QTRY_COMPARE((got += client->readAll(), got), QByteArray("pong\r\n"));

    auto late = ConnectClient(port);
    QSignalSpy refused(late.get(), &QTcpSocket::errorOccurred);
    QVERIFY(refused.wait(5000));
    QCOMPARE(log.Connected.size(), 1);
}

// Lines read while a connection is being closed are posted, so they come after its
// disconnect event, never before and never lost.
void TestIpServer::linesReadAtCloseComeAfterDisconnect()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    RawPeer peer;
    QVERIFY(peer.Connect(server->LocalPort()));
    QTRY_COMPARE(log.Connected.size(), 1);
    const TIpSocket handle = log.Connected.first();
    const QString h = QString::number(handle);

    QVERIFY(peer.Send("late 1\r\nlate 2\r\nunfinished"));
    server->CloseSocket(handle);
    QCOMPARE(log.Events, QStringList({"connect:" + h, "disconnect:" + h}));
    QTRY_COMPARE(log.Events, QStringList({"connect:" + h, "disconnect:" + h,
                                          "line:" + h + ":late 1", "line:" + h + ":late 2"}));
}

void TestIpServer::peerEndIsDisconnect_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("orderly close") << false;
    QTest::newRow("reset") << true;
}

void TestIpServer::peerEndIsDisconnect()
{
    QFETCH(bool, reset);

    auto server = StartServer();
    TcpEventLog log(server.get());
    RawPeer peer;
    QVERIFY(peer.Connect(server->LocalPort()));
    QTRY_COMPARE(log.Connected.size(), 1);
    QVERIFY(peer.Send("last words\r\n"));
    if (reset)
        peer.Reset();
    else
        peer.Close();
    QTRY_COMPARE(log.Disconnected, log.Connected);
    QCOMPARE(server->ConnectionCount(), 0);
    // Bytes that arrived before the end are never lost, and only a reset is an error.
    QTRY_COMPARE(log.Lines, QByteArrayList{"last words"});
    const QString h = QString::number(log.Connected.first());
    if (reset) {
        QCOMPARE(log.Errors,
                 QStringList{QStringLiteral(
                     "WinSock Error (10054): Connection reset by peer, on API 'Fd_Read'")});
        QVERIFY(log.Events.indexOf("error:" + h + ":10054") <
                log.Events.indexOf("disconnect:" + h));
    } else {
        QVERIFY(log.Errors.isEmpty());
    }
}

void TestIpServer::closeAfterSend()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    auto client = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), 1);

    server->PutString(log.Connected.first(), "first\r\n");
    server->PutString(log.Connected.first(), "last\r\n", true);
    QVERIFY(log.Disconnected.isEmpty()); // the close follows on a later pass
    try {
        server->PutString(log.Connected.first(), "too late\r\n");
        QFAIL("no exception");
    } catch (const ESocketError &e) {
        QCOMPARE(e.Code(), int(WinSock::WSAENOTCONN));
    }
    QTRY_COMPARE(log.Disconnected, log.Connected);
    QByteArray got;
    QTRY_COMPARE((got += client->readAll(), got), QByteArray("first\r\nlast\r\n"));
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
}

void TestIpServer::handlesNeverReused()
{
    QList<TIpSocket> seen;
    for (int round = 0; round < 2; ++round) {
        auto server = StartServer();
        TcpEventLog log(server.get());
        for (int i = 0; i < 4; ++i) {
            auto client = ConnectClient(server->LocalPort());
            QTRY_COMPARE(log.Connected.size(), i + 1);
            client->disconnectFromHost();
            QTRY_COMPARE(log.Disconnected.size(), i + 1);
        }
        QCOMPARE(log.Disconnected, log.Connected);
        seen += log.Connected;
    }
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY2(seen[i] > seen[i - 1], "handles must be new every time");
    QVERIFY(seen.first() >= 1);
}

void TestIpServer::putStringSendsBytesUnchanged()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    auto client = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), 1);

    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QByteArray payload = all + "\r\n\n\r" + all;
    server->PutString(log.Connected.first(), payload);
    server->PutString(log.Connected.first(), QByteArray());
    QByteArray got;
    QTRY_COMPARE((got += client->readAll(), got.size()), payload.size());
    QCOMPARE(got, payload);
}

// Work of lower priority that was already waiting when lines came in (a repaint of the
// window, say) runs after the handlers of those lines; what they wrote is on its way by
// then, so a relay never waits behind a repaint.
void TestIpServer::repliesGoOutBeforeWaitingWork()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    RawPeer peers[3];
    for (RawPeer &peer : peers)
        QVERIFY(peer.Connect(server->LocalPort()));
    QTRY_COMPARE(log.Connected.size(), 3);

    const QByteArray reply = "relayed\r\n";
    int handled = 0;
    connect(server.get(), &TIpServer::OnReadLine, this, [&](TIpSocket, const QByteArray &) {
        ++handled;
        for (TIpSocket socket : log.Connected)
            server->PutString(socket, reply);
    });
    // The waiting work is queued in the same pass of the loop that reads the lines.
    struct Bell
    {
        int Fd[2] = {-1, -1};
        ~Bell()
        {
            for (int fd : Fd)
                if (fd >= 0)
                    ::close(fd);
        }
    } bell;
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, bell.Fd) == 0);
    QSocketNotifier rung(bell.Fd[0], QSocketNotifier::Read);
    struct Waiting : QObject
    {
        std::function<void()> Run;
        bool event(QEvent *e) override
        {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            Run();
            return true;
        }
    } waiting;
    int handledBefore = -1;
    qsizetype leastArrived = -1;
    waiting.Run = [&] {
        handledBefore = handled;
        leastArrived = std::numeric_limits<qsizetype>::max();
        for (const RawPeer &peer : peers)
            leastArrived = std::min(leastArrived, peer.Arrived());
    };
    connect(&rung, &QSocketNotifier::activated, this, [&] {
        rung.setEnabled(false);
        QCoreApplication::postEvent(&waiting, new QEvent(QEvent::User), Qt::LowEventPriority);
    });

    for (RawPeer &peer : peers)
        QVERIFY(peer.Send("line\r\n"));
    QVERIFY(::write(bell.Fd[1], "!", 1) == 1);
    QTRY_VERIFY(handledBefore >= 0);
    QCOMPARE(handledBefore, 3);
    QCOMPARE(leastArrived, 3 * reply.size());
}

// A client that never reads while the server writes a lot: the server queues at
// most MaxSendQueue for it, then drops it, and another client still gets everything.
void TestIpServer::stalledReaderIsCappedAndDropped()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    RawPeer stalled;
    QVERIFY(stalled.Connect(server->LocalPort(), 4096));
    QTRY_COMPARE(log.Connected.size(), 1);
    auto reader = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), 2);
    const TIpSocket slow = log.Connected[0];
    const TIpSocket fast = log.Connected[1];

    qint64 received = 0;
    connect(reader.get(), &QTcpSocket::readyRead, this,
            [&] { received += reader->readAll().size(); });

    const QByteArray block = QByteArray(64 * 1024 - 2, 'z') + "\r\n";
    qint64 sent = 0;
    qint64 peakQueued = 0;
    int refusals = 0;
    int firstCode = 0;
    for (int i = 0; i < 2000 && log.Disconnected.isEmpty(); ++i) {
        try {
            server->PutString(slow, block);
        } catch (const ESocketError &e) {
            if (refusals++ == 0)
                firstCode = e.Code();
        }
        peakQueued = std::max(peakQueued, server->BytesToWrite(slow));
        server->PutString(fast, block);
        sent += block.size();
        QTRY_VERIFY(server->BytesToWrite(fast) < TIpServer::MaxSendQueue / 2);
        QCoreApplication::processEvents();
    }
    QCOMPARE(firstCode, int(WinSock::WSAENOBUFS));
    QTRY_COMPARE(log.Disconnected, QList<TIpSocket>{slow});
    QVERIFY(peakQueued <= TIpServer::MaxSendQueue);
    QCOMPARE(server->ConnectionCount(), 1);

    for (int i = 0; i < 20; ++i) {
        server->PutString(fast, block);
        sent += block.size();
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(received, sent);
}

void TestIpServer::connectionRecord()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    auto client = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), 1);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(log.LastRec.RemoteAddress, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(log.LastRec.RemotePort, client->localPort());
    QCOMPARE(log.LastRec.LocalPort, server->LocalPort());
    QCOMPARE(TIpServer::NetAddr2String(log.LastRec.RemoteAddress), QStringLiteral("127.0.0.1"));
}

void TestIpServer::addressText_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("text");

    QTest::newRow("dotted") << "127.0.0.1"
                            << "127.0.0.1";
    QTest::newRow("IPv4-mapped IPv6") << "::ffff:127.0.0.2"
                                      << "127.0.0.2";
}

void TestIpServer::addressText()
{
    QFETCH(QString, address);
    QFETCH(QString, text);
    QCOMPARE(TIpServer::NetAddr2String(QHostAddress(address)), text);
}

QTEST_GUILESS_MAIN(TestIpServer)
#include "tst_IpServer.moc"
