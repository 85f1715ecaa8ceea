/*
 * Qt Test suite that drives TIpServer over real loopback TCP connections. Each test starts a
 * server on a port chosen by the OS, attaches a TcpEventLog to record its connect, line, error and
 * disconnect events, and connects QTcpSocket or RawPeer clients. It then spins the event loop
 * through the QTRY_ macros until the log matches. The tests cover CRLF framing, the line length
 * limit, the client cap, close order, error codes raised as ESocketError, send queue limits and
 * address text. The helpers in the anonymous namespace build the server, the clients and the line
 * bursts shared by several tests.
 */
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

// Expected text of the report for an overlong line; lineLimit expects one copy in log.Errors for
// each chunk the server drops.
const QString LineTooLongText = QStringLiteral(
    "WinSock Error (8001): Received line too long, exceeds MaxLineBuf, on API 'Fd_Read'");

// A server on a free port, listening.
std::unique_ptr<TIpServer> StartServer()
{
    // Port 0 makes the OS pick a free port, which LocalPort() then reports; nothing here catches a
    // failing SetActive, so its exception leaves the test.
    auto server = std::make_unique<TIpServer>();
    server->SetDefaultLocalPort(0);
    server->SetActive(true);
    return server;
}

std::unique_ptr<QTcpSocket> ConnectClient(quint16 port)
{
    // connectToHost is asynchronous, so callers wait for the server's connect event rather than
    // for the client's state.
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, port);
    return client;
}

// A server with two peers: a plain socket that sends, and a reader that reads all it gets.
struct SenderAndReader
{
    // Server is declared before Log, so it is built first and Log can attach to it in the
    // initializer list.
    SenderAndReader() : Server(StartServer()), Log(Server.get())
    {
        // If the sender cannot connect, Reader stays null and Ready() times out, because Connected
        // never reaches two entries.
        if (!Sender.Connect(Server->LocalPort()))
            return;
        Reader = ConnectClient(Server->LocalPort());
        // Notes how many lines had been handled when the first reply bytes reached the reader, and
        // counts every byte received.
        QObject::connect(Reader.get(), &QTcpSocket::readyRead, Reader.get(), [this] {
            if (HandledAtFirstReply < 0)
                HandledAtFirstReply = Handled;
            Received += Reader->readAll().size();
        });
        // Every line the sender sends is answered with the reply to the reader.
        QObject::connect(Server.get(), &TIpServer::OnReadLine, Reader.get(),
                         [this](TIpSocket, const QByteArray &) {
                             // Log.Connected[1] is taken to be the reader, since the sender's
                             // connection was opened first; Reader.get() as context ends this
                             // connection when the reader is destroyed.
                             ++Handled;
                             Server->PutString(Log.Connected[1], Reply);
                             // Peak of the bytes queued for the reader, sampled right after each
                             // reply is queued.
                             PeakQueued =
                                 std::max(PeakQueued, Server->BytesToWrite(Log.Connected[1]));
                         });
    }
    bool Ready()
    {
        // qWaitFor spins the event loop until both connect events are logged or its default
        // timeout runs out.
        return QTest::qWaitFor([this] { return Log.Connected.size() == 2; });
    }

    std::unique_ptr<TIpServer> Server;
    TcpEventLog Log;
    RawPeer Sender;
    std::unique_ptr<QTcpSocket> Reader;
    QByteArray Reply;
    // Lines the server handed to the handler so far; HandledAtFirstReply stays -1 until the
    // reader's first bytes arrive.
    int Handled = 0;
    int HandledAtFirstReply = -1;
    qint64 Received = 0;
    qint64 PeakQueued = 0;
};

// Count numbered lines of the type.
QByteArray Burst(int lines, const QByteArray &prefix)
{
    // Each line is prefix, index and \x01, then CRLF; Burst(2, "1\x01") gives
    // "1\x010\x01\r\n1\x011\x01\r\n".
    QByteArray burst;
    for (int i = 0; i < lines; ++i)
        burst += prefix + QByteArray::number(i) + "\x01\r\n";
    return burst;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows of the table-driven test
// of the same name.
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
    void readerThatTakesNothingIsDropped();
    void burstIsWorkedThroughInSlices();
    void readerThatKeepsReadingIsNeverDropped();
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
    // The CR and the LF arrive in separate writes, yet together still end the line "a".
    QTest::newRow("CR LF across writes")
        << QByteArrayList{"a\r", "\nb\r\n"} << QByteArrayList{"a", "b"};
    // Only the pair CR LF ends a line; a lone CR or LF stays inside the line's bytes.
    QTest::newRow("lone CR and LF stay")
        << QByteArrayList{"a\rb\nc\r\n"} << QByteArrayList{"a\rb\nc"};
    QTest::newRow("empty lines") << QByteArrayList{"\r\n", "\r\n\r\n"}
                                 << QByteArrayList{"", "", ""};
    // The literal is split after each \x01 because "\x01A" would otherwise be read as one hex
    // escape, not \x01 followed by 'A'.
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
    // Each chunk is written and flushed on its own, with events processed in between, so the
    // server tends to see it as a separate read.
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

    // A line of exactly MaxLineBuf passes whole with no report; one byte more gives one report and
    // a 1-byte remainder; 2 * MaxLineBuf + 100 gives two reports and a 100-byte remainder.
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

    // The overlong run ends in CRLF and is followed by a normal line, so the framing must recover
    // right after the drop.
    client->write(QByteArray(length, 'x') + "\r\nnext\r\n");
    QTRY_COMPARE(log.Lines.size(), 2);
    QCOMPARE(log.Lines[0].size(), remainder);
    QCOMPARE(log.Lines[1], QByteArray("next"));
    // QStringList(n, text) builds n copies, so the report count must match the row exactly.
    QCOMPARE(log.Errors, QStringList(reports, LineTooLongText));

    client->write("still open\r\n");
    QTRY_COMPARE(log.Lines.size(), 3);
    QCOMPARE(log.Lines[2], QByteArray("still open"));
    QVERIFY(log.Disconnected.isEmpty());
    // The overlong line leaves the connection open, and the server still counts it.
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
    // The extra peer speaks right after connecting, so the server has to turn it away while data
    // is already waiting.
    QVERIFY(extra.Connect(server->LocalPort()));
    QVERIFY(extra.Send("1\x01"
                       "Sechzehn\x01\r\n"));
    QTRY_COMPARE(log.Disconnected.size(), 1);
    QCOMPARE(extra.WaitForEnd(), 0);
    QCOMPARE(log.Connected.size(), TIpServer::MaxClients);
    // The refused peer gets a disconnect event but never a connect event, and its handle is above
    // every accepted one, so a handle is issued even for it.
    QVERIFY(!log.Connected.contains(log.Disconnected.first()));
    QVERIFY(log.Disconnected.first() > log.Connected.last());
    // Refusal does not change the count, which stays at the limit.
    QCOMPARE(server->ConnectionCount(), TIpServer::MaxClients);

    // A free place is taken by the next client.
    clients.front()->disconnectFromHost();
    // Wait until the server has noticed the first client leaving before trying the next one.
    QTRY_COMPARE(log.Disconnected.size(), 2);
    auto next = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), TIpServer::MaxClients + 1);
    // One left and one joined, so the log holds MaxClients + 1 connect events while the count is
    // back at the limit.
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

    // CloseAll emits the disconnect events before it returns, which is why the log is compared
    // right away without QTRY.
    server->CloseAll();
    QList<TIpSocket> newestFirst = log.Connected;
    std::reverse(newestFirst.begin(), newestFirst.end());
    QCOMPARE(log.Disconnected, newestFirst);
    QCOMPARE(server->ConnectionCount(), 0);
    // Closing every connection does not stop listening.
    QVERIFY(server->Active());
    // The clients see the close only later, once their own socket events run.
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
    // Handles still open; each disconnect handler removes its own before greeting the others.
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
        // Closing newest first by hand gives the same order CloseAll uses.
        for (int i = 2; i >= 0; --i)
            server->CloseSocket(log.Connected[i]);
    }

    QByteArray expected;
    // Closed in the order 2, 1, 0, the oldest client gets "bye" for handle 2 and then for handle
    // 1, and none for itself.
    for (int i = 2; i >= 1; --i)
        expected += "bye " + QByteArray::number(log.Connected[i]) + "\r\n";
    QByteArray oldest;
    // The comma expression appends on every QTRY retry, as readAll returns only bytes not yet
    // read.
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
    // A value far above any handle this test receives, standing for a handle never issued.
    TIpSocket handle = 0x7ffffff0;
    if (wasOpen) {
        // The client lives only inside this block; the server side is closed before the client
        // goes away.
        auto client = ConnectClient(server->LocalPort());
        QTRY_COMPARE(log.Connected.size(), 1);
        handle = log.Connected.first();
        server->CloseSocket(handle);
        // CloseSocket emits the disconnect before returning.
        QCOMPARE(log.Disconnected, QList<TIpSocket>{handle});
    }
    try {
        if (put)
            server->PutString(handle, "x\r\n");
        else
            server->CloseSocket(handle);
        QFAIL("no exception");
    } catch (const ESocketError &e) {
        // A handle never issued and one already closed both raise WSAENOTSOCK, whose message
        // carries code 10038.
        QCOMPARE(e.Code(), WinSock::WSAENOTSOCK);
        QVERIFY(e.Message().startsWith(QStringLiteral("WinSock Error (10038): ")));
    }
    // The failing call adds no disconnect event of its own.
    QCOMPARE(log.Disconnected.size(), wasOpen ? 1 : 0);
}

void TestIpServer::portInUseRaisesAndStaysInactive()
{
    QTcpServer blocker;
    // The blocker holds a port on AnyIPv4, so binding the server to the same port fails.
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
        // what() returns the same text as Message(), as UTF-8.
        QCOMPARE(QString::fromUtf8(e.what()), e.Message());
    }
    // A failed bind leaves the server inactive, so a later SetActive(true) starts from scratch.
    QVERIFY(!server.Active());

    // Once the port is free, starting again works.
    blocker.close();
    server.SetActive(true);
    QVERIFY(server.Active());
    // With a fixed port configured, the port listened on is the one asked for.
    QCOMPARE(server.LocalPort(), server.DefaultLocalPort());
}

void TestIpServer::inactiveKeepsConnections()
{
    auto server = StartServer();
    const quint16 port = server->LocalPort();
    TcpEventLog log(server.get());
    auto client = ConnectClient(port);
    QTRY_COMPARE(log.Connected.size(), 1);

    // Stopping the server only stops listening; the open connection still reads lines and takes
    // writes, and no disconnect is reported.
    server->SetActive(false);
    QVERIFY(!server->Active());
    QVERIFY(log.Disconnected.isEmpty());
    client->write("still here\r\n");
    QTRY_COMPARE(log.Lines, QByteArrayList{"still here"});
    server->PutString(log.Connected.first(), "pong\r\n");
    QByteArray got;
    QTRY_COMPARE((got += client->readAll(), got), QByteArray("pong\r\n"));

    auto late = ConnectClient(port);
    // With nothing listening any more, the new connection fails and emits errorOccurred within
    // five seconds; no connect event is logged.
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

    // Two whole lines and an unterminated fragment reach the server just before it closes the
    // connection.
    QVERIFY(peer.Send("late 1\r\nlate 2\r\nunfinished"));
    server->CloseSocket(handle);
    // Right after CloseSocket only connect and disconnect are logged; the lines arrive on later
    // passes of the loop, and the fragment never becomes a line.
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
    // With one connection, equal lists mean its disconnect was reported.
    QTRY_COMPARE(log.Disconnected, log.Connected);
    QCOMPARE(server->ConnectionCount(), 0);
    // Bytes that arrived before the end are never lost, and only a reset is an error.
    QTRY_COMPARE(log.Lines, QByteArrayList{"last words"});
    const QString h = QString::number(log.Connected.first());
    if (reset) {
        QCOMPARE(log.Errors,
                 QStringList{QStringLiteral(
                     "WinSock Error (10054): Connection reset by peer, on API 'Fd_Read'")});
        // On a reset the error event for 10054 is logged before the disconnect event.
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
    // The third argument asks for the connection to close once the queued bytes are sent.
    server->PutString(log.Connected.first(), "last\r\n", true);
    QVERIFY(log.Disconnected.isEmpty()); // the close follows on a later pass
    try {
        // Once a close after send is pending, the handle is still known but further writes raise
        // WSAENOTCONN.
        server->PutString(log.Connected.first(), "too late\r\n");
        QFAIL("no exception");
    } catch (const ESocketError &e) {
        QCOMPARE(e.Code(), int(WinSock::WSAENOTCONN));
    }
    QTRY_COMPARE(log.Disconnected, log.Connected);
    QByteArray got;
    // Both strings reach the client before the close takes effect.
    QTRY_COMPARE((got += client->readAll(), got), QByteArray("first\r\nlast\r\n"));
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
}

void TestIpServer::handlesNeverReused()
{
    QList<TIpSocket> seen;
    // Two separate server instances in turn; the handles must keep rising across both, so
    // numbering is not restarted per instance.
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
    // The first handle is at least 1, so 0 is never issued as a handle.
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
    // Every byte value plus stray CR and LF, in both orders, must pass through without any change
    // or framing.
    const QByteArray payload = all + "\r\n\n\r" + all;
    server->PutString(log.Connected.first(), payload);
    // An empty string adds nothing, so the total received must equal the payload size exactly.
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
    // Each line makes the handler relay one reply to all three peers; three lines give three
    // replies per peer.
    connect(server.get(), &TIpServer::OnReadLine, this, [&](TIpSocket, const QByteArray &) {
        ++handled;
        for (TIpSocket socket : log.Connected)
            server->PutString(socket, reply);
    });
    // The waiting work is queued in the same pass of the loop that reads the lines.
    struct Bell
    {
        // Both ends of the socket pair are closed when the test returns, on every exit path.
        int Fd[2] = {-1, -1};
        ~Bell()
        {
            for (int fd : Fd)
                if (fd >= 0)
                    ::close(fd);
        }
    } bell;
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, bell.Fd) == 0);
    // Watches the read end; it becomes readable when a byte is written to the other end.
    QSocketNotifier rung(bell.Fd[0], QSocketNotifier::Read);
    // Runs the Run callback when it receives the posted User event and hands any other event to
    // QObject.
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
    // Records, at the moment the low-priority work runs, how many lines had been handled and the
    // smallest Arrived() value across the peers.
    waiting.Run = [&] {
        handledBefore = handled;
        leastArrived = std::numeric_limits<qsizetype>::max();
        for (const RawPeer &peer : peers)
            leastArrived = std::min(leastArrived, peer.Arrived());
    };
    connect(&rung, &QSocketNotifier::activated, this, [&] {
        // The bell's byte is never read, so the notifier is disabled to fire once and post a
        // single event.
        rung.setEnabled(false);
        QCoreApplication::postEvent(&waiting, new QEvent(QEvent::User), Qt::LowEventPriority);
    });

    for (RawPeer &peer : peers)
        QVERIFY(peer.Send("line\r\n"));
    // The bell rings after the lines are sent, so lines and bell can be ready in the same pass.
    QVERIFY(::write(bell.Fd[1], "!", 1) == 1);
    QTRY_VERIFY(handledBefore >= 0);
    QCOMPARE(handledBefore, 3);
    // The reply is 9 bytes, so every peer must already show 27 bytes by the time the waiting work
    // runs.
    QCOMPARE(leastArrived, 3 * reply.size());
}

// A client that never reads while the server writes a lot: the server queues at
// most MaxSendBacklog for it, then drops it, and another client still gets everything.
void TestIpServer::stalledReaderIsCappedAndDropped()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    RawPeer stalled;
    // The stalled peer never reads; 4096 is passed to its Connect.
    QVERIFY(stalled.Connect(server->LocalPort(), 4096));
    QTRY_COMPARE(log.Connected.size(), 1);
    auto reader = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), 2);
    const TIpSocket slow = log.Connected[0];
    const TIpSocket fast = log.Connected[1];

    qint64 received = 0;
    connect(reader.get(), &QTcpSocket::readyRead, this,
            [&] { received += reader->readAll().size(); });

    // Each block is exactly 64 KiB: 65534 'z' bytes plus CRLF.
    const QByteArray block = QByteArray(64 * 1024 - 2, 'z') + "\r\n";
    qint64 sent = 0;
    qint64 peakQueued = 0;
    int refusals = 0;
    int firstCode = 0;
    for (int i = 0; i < 2000 && log.Disconnected.isEmpty(); ++i) {
        try {
            // Writes to the stalled peer may be refused once its queue is full; only the first
            // error code is kept.
            server->PutString(slow, block);
        } catch (const ESocketError &e) {
            if (refusals++ == 0)
                firstCode = e.Code();
        }
        peakQueued = std::max(peakQueued, server->BytesToWrite(slow));
        server->PutString(fast, block);
        sent += block.size();
        // The reading client is given time to drain below half of MaxSendQueue, so it never looks
        // stalled itself.
        QTRY_VERIFY(server->BytesToWrite(fast) < TIpServer::MaxSendQueue / 2);
        QCoreApplication::processEvents();
    }
    QCOMPARE(firstCode, int(WinSock::WSAENOBUFS));
    QTRY_COMPARE(log.Disconnected, QList<TIpSocket>{slow});
    // The queue for the stalled peer grew past MaxSendQueue but never past MaxSendBacklog.
    QVERIFY(peakQueued > TIpServer::MaxSendQueue);
    QVERIFY(peakQueued <= TIpServer::MaxSendBacklog);
    QCOMPARE(server->ConnectionCount(), 1);

    // After the drop, more blocks go to the remaining client, and every byte sent to it must
    // arrive.
    for (int i = 0; i < 20; ++i) {
        server->PutString(fast, block);
        sent += block.size();
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(received, sent);
}

// Behind by more than MaxSendQueue and taking nothing for seconds: dropped with an
// error report, although far below the backlog; a reader beside it stays.
void TestIpServer::readerThatTakesNothingIsDropped()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    RawPeer stalled;
    QVERIFY(stalled.Connect(server->LocalPort(), 4096));
    auto reader = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), 2);
    connect(reader.get(), &QTcpSocket::readyRead, this, [&] { reader->readAll(); });

    // Past the queue limit once every kernel buffer on the way is full.
    const QByteArray block = QByteArray(64 * 1024 - 2, 'z') + "\r\n";
    // Stops as soon as the stalled peer's queue exceeds MaxSendQueue, or after 1000 rounds.
    for (int i = 0; i < 1000 && server->BytesToWrite(log.Connected[0]) <= TIpServer::MaxSendQueue;
         ++i) {
        server->PutString(log.Connected[0], block);
        server->PutString(log.Connected[1], block);
        QCoreApplication::processEvents();
    }
    QVERIFY(server->BytesToWrite(log.Connected[0]) > TIpServer::MaxSendQueue);
    // Being over MaxSendQueue does not drop the peer at once; the drop comes only after it has
    // taken nothing for a while, hence the 15-second wait.
    QVERIFY(log.Disconnected.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(log.Disconnected, QList<TIpSocket>{log.Connected[0]}, 15000);
    QCOMPARE(log.Errors.size(), 1);
    // The single report carries code 10055 and names Fd_Write as the failing call.
    QVERIFY2(log.Errors.first().startsWith("WinSock Error (10055)") &&
                 log.Errors.first().endsWith("'Fd_Write'"),
             qPrintable(log.Errors.first()));
    QCOMPARE(log.Events.filter("error:").first(),
             QStringLiteral("error:%1:10055").arg(log.Connected[0]));
    QCOMPARE(server->ConnectionCount(), 1);
}

// A burst of lines in one read is handed to the handlers in slices, with the replies
// going out in between: the reader sees the first replies long before the last line
// of the burst was handled.
void TestIpServer::burstIsWorkedThroughInSlices()
{
    SenderAndReader peers;
    QVERIFY(peers.Ready());
    constexpr int Lines = 20000;
    // 20000 lines with 200-byte replies make 4,000,000 bytes for the reader.
    peers.Reply = QByteArray(198, 'r') + "\r\n";
    QVERIFY(peers.Sender.Send(Burst(Lines, "1\x01")));
    QTRY_COMPARE(peers.Received, qint64(Lines) * peers.Reply.size());
    QCOMPARE(peers.Handled, Lines);
    // The first reply must arrive after at least one line and at most 2000 handled lines, a tenth
    // of the burst.
    QVERIFY2(peers.HandledAtFirstReply > 0 && peers.HandledAtFirstReply <= Lines / 10,
             qPrintable(QString::number(peers.HandledAtFirstReply)));
    QVERIFY(peers.Log.Disconnected.isEmpty());
}

// Every line makes a large reply to a reader that reads as fast as it can: the input
// waits while the reader is behind, so the reader is never taken for a stalled one and
// what is queued for it stays near MaxSendQueue (a slice more, when this busy process
// itself kept the reader from reading for a moment).
void TestIpServer::readerThatKeepsReadingIsNeverDropped()
{
    SenderAndReader peers;
    QVERIFY(peers.Ready());
    constexpr int Lines = 4000;
    // 4000 replies of 32 KiB, 131,072,000 bytes in all, hence the 30-second timeout.
    peers.Reply = QByteArray(32 * 1024 - 2, 'r') + "\r\n";
    QVERIFY(peers.Sender.Send(Burst(Lines, "4\x01X\x01")));
    QTRY_COMPARE_WITH_TIMEOUT(peers.Received, qint64(Lines) * peers.Reply.size(), 30000);
    QVERIFY(peers.Log.Disconnected.isEmpty());
    QVERIFY(peers.Log.Errors.isEmpty());
    // Queued bytes may reach twice MaxSendQueue, leaving room for the slice noted above.
    QVERIFY2(peers.PeakQueued <= 2 * TIpServer::MaxSendQueue,
             qPrintable(QString::number(peers.PeakQueued)));
}

void TestIpServer::connectionRecord()
{
    auto server = StartServer();
    TcpEventLog log(server.get());
    auto client = ConnectClient(server->LocalPort());
    QTRY_COMPARE(log.Connected.size(), 1);
    // The client's local port is only known for certain once it reports ConnectedState.
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(log.LastRec.RemoteAddress, QHostAddress(QHostAddress::LocalHost));
    // The record's remote port is the client's own local port, and its local port is the server's
    // listening port.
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
    // An IPv4-mapped IPv6 address is shown in dotted IPv4 form.
    QTest::newRow("IPv4-mapped IPv6") << "::ffff:127.0.0.2"
                                      << "127.0.0.2";
}

void TestIpServer::addressText()
{
    QFETCH(QString, address);
    QFETCH(QString, text);
    QCOMPARE(TIpServer::NetAddr2String(QHostAddress(address)), text);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestIpServer)
#include "tst_IpServer.moc"
