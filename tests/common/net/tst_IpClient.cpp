#include "IpClient.h"
#include "RawPeer.h"
#include "SocketError.h"
#include "TcpEventLog.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port on 127.0.0.1 where nothing listens.
quint16 ClosedPort()
{
    // Port 0 lets the system pick a free port. The probe stops listening when it is destroyed on
    // return, so nothing listens there afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestIpClient : public QObject
{
    Q_OBJECT

private slots:
    void connectAndExchange_data();
    void connectAndExchange();
    void failedConnect_data();
    void failedConnect();
    void connectTimesOut();
    void closeBeforeConnectCompletes();
    void noConnection();
    void lineLimit();
    void remoteCloseIsNoError();
    void resetIsError();
    void linesReadAtCloseComeAfterDisconnect();
};

namespace {

// The peer side of the test's connection, accepted by a plain QTcpServer.
std::unique_ptr<QTcpSocket> Accept(QTcpServer &listener)
{
    // The connection may already be queued, in which case no wait is needed.
    if (!listener.hasPendingConnections() && !listener.waitForNewConnection(5000))
        return nullptr;
    return std::unique_ptr<QTcpSocket>(listener.nextPendingConnection());
}

// A client connected to a plain peer on loopback, its events logged.
struct TConnectedClient
{
    QTcpServer Listener;
    TIpClient Client;
    // Members are built in declaration order, so Client exists before Log connects to its signals.
    TcpEventLog Log{&Client};
    std::unique_ptr<QTcpSocket> Peer;
    TIpSocket Handle = 0;

    // Connects and waits until both ends stand; false when that failed.
    bool Open()
    {
        if (!Listener.listen(QHostAddress::LocalHost, 0))
            return false;
        Client.SetDefaultPort(Listener.serverPort());
        Handle = Client.ConnectSocket(QStringLiteral("127.0.0.1"));
        Peer = Accept(Listener);
        // Both the accepted peer and the client's connect event must arrive within five seconds.
        return Peer && QTest::qWaitFor([this] { return Log.Connected.size() == 1; }, 5000);
    }
};

} // namespace

void TestIpClient::connectAndExchange_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("dotted") << "127.0.0.1";
    QTest::newRow("host name") << "localhost";
}

void TestIpClient::connectAndExchange()
{
    QFETCH(QString, address);

    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    TIpClient client;
    QCOMPARE(client.DefaultPort(), quint16(3000));
    client.SetDefaultPort(listener.serverPort());
    TcpEventLog log(&client);

    const TIpSocket handle = client.ConnectSocket(address);
    QVERIFY(handle >= 1);
    // Nothing has been reported yet when ConnectSocket returns.
    QVERIFY(log.Events.isEmpty()); // the outcome comes later
    QTRY_COMPARE(log.Connected, QList<TIpSocket>{handle});
    QVERIFY(client.Connected());
    QCOMPARE(log.LastRec.RemotePort, listener.serverPort());
    auto peer = Accept(listener);
    QVERIFY(peer);

    const QByteArray hello("1\x01"
                           "Bob\x01\r\n");
    client.PutString(hello);
    QByteArray got;
    // readAll may return the data in parts, so it is appended until the whole greeting has
    // arrived.
    QTRY_COMPARE((got += peer->readAll(), got), hello);

    // The second line's CRLF comes in a later write, so the split line must be joined. The extra
    // CRLF yields an empty line. Lines are reported without CRLF: "2…\x01", "3\x01Bob#\x01", then
    // "".
    peer->write("2\x01"
                "Bob hat den Chat betreten.\x01\r\n3\x01"
                "Bob#\x01");
    peer->write("\r\n\r\n");
    QTRY_COMPARE(log.Lines, QByteArrayList({"2\x01"
                                            "Bob hat den Chat betreten.\x01",
                                            "3\x01"
                                            "Bob#\x01",
                                            ""}));
    QVERIFY(log.Errors.isEmpty());
}

void TestIpClient::failedConnect_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("closeInHandler");

    const QString refused =
        QStringLiteral("WinSock Error (10061): Connection refused, on API 'Fd_Connect'");
    const QString noHost =
        QStringLiteral("WinSock Error (11001): Host not found, on API 'Host not found'");
    // The rows where the handler closes check that calling CloseSocket inside OnError adds no
    // second disconnect.
    QTest::newRow("refused, handler closes") << "127.0.0.1" << 10061 << refused << true;
    QTest::newRow("refused, nobody closes") << "127.0.0.1" << 10061 << refused << false;
    QTest::newRow("no address, handler closes") << "" << 11001 << noHost << true;
    // An address of only blanks is treated like an empty one and gives the same host-not-found
    // error.
    QTest::newRow("blank address") << "   " << 11001 << noHost << false;
}

// The client window closes the connection inside its error handler; either way
// the error comes first, then exactly one disconnect, and both after ConnectSocket returns.
void TestIpClient::failedConnect()
{
    QFETCH(QString, address);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, closeInHandler);

    TIpClient client;
    client.SetDefaultPort(ClosedPort());
    TcpEventLog log(&client);
    if (closeInHandler)
        connect(&client, &TIpClient::OnError, this, [&] { client.CloseSocket(); });

    const TIpSocket handle = client.ConnectSocket(address);
    QVERIFY(log.Events.isEmpty());
    const QString h = QString::number(handle);
    QTRY_COMPARE(log.Events,
                 QStringList({QStringLiteral("error:%1:%2").arg(h).arg(code), "disconnect:" + h}));
    QCOMPARE(log.Errors, QStringList{text});
    QVERIFY(!client.Connected());
    // Closing again after the disconnect adds no event: the count stays at 2.
    client.CloseSocket();
    QCOMPARE(log.Events.size(), 2);
}

// The listener is bound to port 0, and the assigned port is read back with getsockname. With a
// backlog of 0, the filler connection occupies the queue. A 300 ms connect timeout must then give
// error 10060 and a disconnect, with no connect event.
void TestIpClient::connectTimesOut()
{
    // A listener whose accept queue is full: the kernel drops further SYNs.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    QCOMPARE(::listen(fd, 0), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    const quint16 port = ntohs(sa.sin_port);
    RawPeer filler;
    QVERIFY(filler.Connect(port));

    TIpClient client;
    client.SetDefaultPort(port);
    client.SetConnectTimeout(300);
    TcpEventLog log(&client);
    const TIpSocket handle = client.ConnectSocket(QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(log.Disconnected, QList<TIpSocket>{handle});
    QCOMPARE(log.Errors, QStringList{QStringLiteral(
                             "WinSock Error (10060): Connection timed out, on API 'Fd_Connect'")});
    QVERIFY(log.Connected.isEmpty());
    ::close(fd);
}

// Closing while the connect is still pending reports the disconnect synchronously. No further
// status event may follow within 300 ms, and no error may be reported.
void TestIpClient::closeBeforeConnectCompletes()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    TIpClient client;
    client.SetDefaultPort(listener.serverPort());
    TcpEventLog log(&client);

    const TIpSocket handle = client.ConnectSocket(QStringLiteral("127.0.0.1"));
    client.CloseSocket();
    QCOMPARE(log.Events, QStringList{"disconnect:" + QString::number(handle)});
    QSignalSpy status(&client, &TIpClient::OnStatus);
    QVERIFY(!status.wait(300));
    QVERIFY(log.Errors.isEmpty());
    QVERIFY(!client.Connected());
}

// CloseSocket without a connection emits nothing. PutString then throws ESocketError with
// WSAENOTCONN instead of reporting through OnError.
void TestIpClient::noConnection()
{
    TIpClient client;
    TcpEventLog log(&client);
    client.CloseSocket();
    QVERIFY(log.Events.isEmpty());
    try {
        client.PutString("1\x01"
                         "x\x01\r\n");
        QFAIL("no exception");
    } catch (const ESocketError &e) {
        QCOMPARE(e.Code(), int(WinSock::WSAENOTCONN));
    }
}

// The expected lines show that "before" arrives whole, one error is reported, and only a single
// "x" is delivered from the line of MaxLineBuf + 1 bytes.
void TestIpClient::lineLimit()
{
    TConnectedClient c;
    QVERIFY(c.Open());
    TcpEventLog &log = c.Log;
    QTcpSocket *peer = c.Peer.get();

    peer->write("before\r\n" + QByteArray(TIpClient::MaxLineBuf + 1, 'x') + "\r\n");
    QTRY_COMPARE(log.Errors.size(), 1);
    QCOMPARE(
        log.Errors.first(),
        QStringLiteral(
            "WinSock Error (8001): Received line too long, exceeds MaxLineBuf, on API 'Fd_Read'"));
    QTRY_COMPARE(log.Lines, QByteArrayList({"before", "x"}));
}

// An orderly close from the peer delivers the pending line and one disconnect for the connected
// handle, with no error.
void TestIpClient::remoteCloseIsNoError()
{
    TConnectedClient c;
    QVERIFY(c.Open());
    TIpClient &client = c.Client;
    TcpEventLog &log = c.Log;
    QTcpSocket *peer = c.Peer.get();

    peer->write("bye\r\n");
    peer->disconnectFromHost();
    QTRY_COMPARE(log.Disconnected, log.Connected);
    QTRY_COMPARE(log.Lines, QByteArrayList{"bye"});
    QVERIFY(log.Errors.isEmpty());
    QVERIFY(!client.Connected());
}

void TestIpClient::resetIsError()
{
    TConnectedClient c;
    QVERIFY(c.Open());
    TcpEventLog &log = c.Log;
    QTcpSocket *peer = c.Peer.get();
    const TIpSocket handle = c.Handle;

    // SO_LINGER with a zero timeout makes abort send RST. The client must then report error 10054
    // between its connect and disconnect.
    linger lg{1, 0};
    ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    peer->abort();
    const QString h = QString::number(handle);
    QTRY_COMPARE(log.Events,
                 QStringList({"connect:" + h, "error:" + h + ":10054", "disconnect:" + h}));
    QCOMPARE(log.Errors, QStringList{QStringLiteral(
                             "WinSock Error (10054): Connection reset by peer, on API 'Fd_Read'")});
}

void TestIpClient::linesReadAtCloseComeAfterDisconnect()
{
    TConnectedClient c;
    QVERIFY(c.Open());
    TIpClient &client = c.Client;
    TcpEventLog &log = c.Log;
    QTcpSocket *peer = c.Peer.get();
    const TIpSocket handle = c.Handle;

    peer->write("3\x01"
                "Alice#\x01\r\nlate\r\n");
    // Waiting here puts both lines on their way before the client closes.
    QVERIFY(peer->waitForBytesWritten(5000));
    client.CloseSocket();
    const QString h = QString::number(handle);
    // The local close reports the disconnect at once. The two lines already sent are delivered
    // afterwards, bringing Events to four entries.
    QCOMPARE(log.Events, QStringList({"connect:" + h, "disconnect:" + h}));
    QTRY_COMPARE(log.Lines, QByteArrayList({"3\x01"
                                            "Alice#\x01",
                                            "late"}));
    QCOMPARE(log.Events.size(), 4);
    QVERIFY(log.Errors.isEmpty());
}

QTEST_GUILESS_MAIN(TestIpClient)
#include "tst_IpClient.moc"
