// The server under pressure: an over-long line, a client that never reads, and a
// burst of lines from several clients to the full house of fifteen.
#include "ChatTestClient.h"
#include "IpServer.h"
#include "ServerFixture.h"
#include "fOstrel.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using C = TChatTestClient;

namespace {
// A client that sends its hello and then never reads: a plain socket with a small
// receive buffer, so that what the server sends piles up on the server's side.
class TStalledClient
{
public:
    TStalledClient()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~TStalledClient()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TStalledClient(const TStalledClient &) = delete;
    TStalledClient &operator=(const TStalledClient &) = delete;

    bool Connect()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(3000);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(FFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    bool Send(const QByteArray &line)
    {
        const QByteArray wire = line + "\r\n";
        return ::send(FFd, wire.constData(), size_t(wire.size()), 0) == wire.size();
    }

private:
    int FFd = -1;
};

// Checks that the talk lines among the lines are, per sender, the bodies 0..count-1 in order.
QString CheckSequences(const QByteArrayList &lines, const QByteArrayList &senders, int count,
                       const QByteArray &padding)
{
    QHash<QByteArray, int> next;
    for (const QByteArray &line : lines) {
        if (!line.startsWith('4'))
            continue;
        const QByteArrayList fields = line.split('\x01');
        if (fields.size() != 4)
            return QStringLiteral("malformed: ") + QString::fromLatin1(line.left(60));
        const QByteArray expected = QByteArray::number(next[fields[1]]++) + padding;
        if (fields[2] != expected)
            return QStringLiteral("from %1 out of order: %2")
                .arg(QString::fromLatin1(fields[1]), QString::fromLatin1(fields[2].left(20)));
    }
    for (const QByteArray &sender : senders) {
        if (next.value(sender) != count)
            return QStringLiteral("from %1 got %2 of %3")
                .arg(QString::fromLatin1(sender))
                .arg(next.value(sender))
                .arg(count);
    }
    return {};
}
} // namespace

class TestOstrelLoad : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineOverOneMiB();
    void clientThatNeverReads();
    void burstReachesFifteenClients();

private:
    C *Joined(const QByteArray &name);

    std::unique_ptr<TfrmMain> FWindow;
    std::vector<std::unique_ptr<C>> FClients;
};

void TestOstrelLoad::init()
{
    FWindow = ShowServerWindow();
}

void TestOstrelLoad::cleanup()
{
    CloseServerWindow(FWindow, FClients);
}

C *TestOstrelLoad::Joined(const QByteArray &name)
{
    return JoinClient(FClients, name);
}

void TestOstrelLoad::lineOverOneMiB()
{
    C *a = Joined("A");
    C *b = Joined("B");
    QVERIFY(a && b);
    // A talk line whose body alone is longer than the line buffer of the server.
    a->SendRaw("4\x01"
               "A\x01" +
               QByteArray(TIpServer::MaxLineBuf + 4096, 'x') + "\x01\r\n");
    a->Send(C::Talk("A", "danach"));
    QVERIFY(b->WaitForLines(1, 30000));
    QCOMPARE(b->Lines, QByteArrayList({C::Talk("A", "danach")}));
    QVERIFY(a->WaitForLines(1));
    QCOMPARE(a->Lines, QByteArrayList({C::Talk("A", "danach")}));
    QVERIFY(a->IsConnected());
}

void TestOstrelLoad::clientThatNeverReads()
{
    // The stalled peer holds slot 0, so every broadcast meets it before the others.
    TStalledClient stalled;
    QVERIFY(stalled.Connect());
    QVERIFY(stalled.Send(C::Hello("S")));
    QTRY_COMPARE(UserRows(*FWindow), QStringList({"S"}));
    C *a = Joined("A");
    C *b = Joined("B");
    C *c = Joined("C");
    QVERIFY(a && b && c);

    // Far more than the send queue cap and every kernel buffer on the way together.
    constexpr int PerSender = 4000;
    const QByteArray padding = ' ' + QByteArray(2000, 'p');
    for (int i = 0; i < PerSender; ++i) {
        a->Send(C::Talk("A", QByteArray::number(i) + padding));
        b->Send(C::Talk("B", QByteArray::number(i) + padding));
    }
    const int expectedLines = 2 * PerSender + 2; // plus the leave notice and user list of S
    for (C *client : {a, b, c}) {
        QVERIFY2(client->WaitForLines(expectedLines, 60000),
                 qPrintable(QString::number(client->Lines.size())));
        QCOMPARE(client->Lines.size(), expectedLines);
        const QString problem = CheckSequences(client->Lines, {"A", "B"}, PerSender, padding);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The server dropped the stalled peer instead of queueing for it without end.
        QVERIFY(client->Lines.contains(C::Left("S")));
        QVERIFY(client->Lines.contains(C::UserList({"A", "B", "C"})));
        QCOMPARE(client->Lines.count(C::Left("S")), 1);
        QVERIFY(client->IsConnected());
    }
}

void TestOstrelLoad::burstReachesFifteenClients()
{
    for (int i = 0; i < 15; ++i)
        QVERIFY(Joined("U" + QByteArray::number(i)));
    constexpr int PerSender = 1000;
    const QByteArrayList senders{"U0", "U7", "U14"};
    const QByteArray padding = " Lorem ipsum dolor sit amet";
    for (int i = 0; i < PerSender; ++i) {
        for (const QByteArray &sender : senders) {
            const int index = sender.mid(1).toInt();
            FClients[size_t(index)]->Send(C::Talk(sender, QByteArray::number(i) + padding));
        }
    }
    const int expected = PerSender * int(senders.size());
    for (auto &client : FClients) {
        QVERIFY2(client->WaitForLines(expected, 60000),
                 qPrintable(QString::number(client->Lines.size())));
        QCOMPARE(client->Lines.size(), expected);
        const QString problem = CheckSequences(client->Lines, senders, PerSender, padding);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

QTEST_MAIN(TestOstrelLoad)
#include "tst_OstrelLoad.moc"
