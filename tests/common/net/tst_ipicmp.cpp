// The ICMP echo layer on real sockets: pings of 127.0.0.1, and of hosts in network
// namespaces this test makes for itself (never any other address).
#include "IpIcmp.h"
#include "OwnNetns.h"
#include "SocketError.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <unistd.h>
#include <utility>

namespace {

// Everything one component reports, in order.
struct TRecord
{
    // One entry per OnIcmpEcho, in arrival order; From holds the matching sources at the same
    // indices.
    QList<TIpExtendedEchoInfo> Echoes;
    QStringList From;
    // Count of OnPingComplete signals; the tests expect one per run that is not dropped.
    int Completions = 0;
    bool PingOK = false;
    // Becomes true once an echo arrives after a completion was seen; loopbackPing requires it to
    // stay false.
    bool EchoAfterCompletion = false;
    // -1 until a completion is seen; then the sender's packet counters as they stood at that
    // completion.
    int Sent = -1;
    int Rcvd = -1;

    // Both connections use icmp as context, so they end when that object is destroyed.
    void Attach(TIcmpEcho &icmp)
    {
        QObject::connect(&icmp, &TIcmpEcho::OnIcmpEcho, &icmp,
                         [this](TIcmpEcho *, const TIpExtendedEchoInfo &info, const QString &from) {
                             // A completion already seen means this echo is late.
                             EchoAfterCompletion = EchoAfterCompletion || Completions > 0;
                             Echoes.append(info);
                             From.append(from);
                         });
        QObject::connect(&icmp, &TIcmpEcho::OnPingComplete, &icmp,
                         [this](TIcmpEcho *sender, const QStringList &, bool ok) {
                             ++Completions;
                             PingOK = ok;
                             // Read inside the handler, so the counts are those at completion, not
                             // after later activity changes them.
                             Sent = sender->PacketsSent();
                             Rcvd = sender->PacketsRcvd();
                         });
    }
};

// Default TTL of the IPv4 stack as seen from the calling thread; loopbackPing expects every
// reply's TTL to equal it, and 64 is used if the file cannot be opened.
int DefaultTtl()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_default_ttl"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 64;
}

// Command-line argument that makes main run ExpectNoPermission in a child process instead of the
// tests.
const QString NoPermissionArg = QStringLiteral("--expect-no-icmp-permission");

// Child mode: without raw sockets and ping sockets, Ping must refuse with advice.
int ExpectNoPermission()
{
    // The exit code tells the parent the outcome: 0 when Ping throws WSAEACCES with both hints in
    // the message, 3 for any other socket error, 2 when Ping does not throw.
    TIpIcmp icmp;
    try {
        icmp.Ping(QStringLiteral("127.0.0.1"), 1);
    } catch (const ESocketError &e) {
        // Printed to stdout so the parent can check the text as well as the exit code.
        QTextStream(stdout) << e.Message() << Qt::endl;
        return e.Code() == WinSock::WSAEACCES &&
                       e.Message().contains(QLatin1String("net.ipv4.ping_group_range")) &&
                       e.Message().contains(QLatin1String("setcap cap_net_raw+ep"))
                   ? 0
                   : 3;
    }
    return 2;
}

} // namespace

class TestIpIcmp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void payload_data();
    void payload();
    void loopbackPing_data();
    void loopbackPing();
    void badAddress_data();
    void badAddress();
    void secondPingDropsFirst_data();
    void secondPingDropsFirst();
    void pingFromHandler();
    void destroyFromHandler();
    void destroyWithOutstanding_data();
    void destroyWithOutstanding();
    void unanswered_data();
    void unanswered();
    void icmpErrors_data();
    void icmpErrors();
    void oversize();
    void noPermission();

private:
    // Readies the host's namespace or our near one (with ping sockets allowed there
    // or not); the reason why not, or empty.
    QString Prepare(bool inNamespace, bool pingSockets) const;
    void Start(bool inNamespace, const std::function<void()> &work);
    // Returns once a ping of another component has completed after everything that
    // an earlier run could still have reported (same place, longer time-out).
    void Sentinel(bool inNamespace, const QString &address, int timeout);

    // Network namespaces for the namespace cases; built once in initTestCase and destroyed in
    // cleanupTestCase.
    std::unique_ptr<TOwnNetns> FNet;
    QString FNoIcmp; // why this process may not send ICMP at all, or empty
};

// Probes once whether this process can open an ICMP socket: a loopback ping with count 0 that
// throws leaves its message in FNoIcmp, which Prepare and the cases that ping directly turn into a
// skip.
void TestIpIcmp::initTestCase()
{
    try {
        TIpIcmp probe;
        probe.Ping(QStringLiteral("127.0.0.1"), 0);
    } catch (const ESocketError &e) {
        FNoIcmp = e.Message(); // an unprivileged run: nothing to ping with
    }
    // Built even without ICMP permission; a non-empty Failure text makes the namespace cases skip.
    FNet = std::make_unique<TOwnNetns>();
    if (!FNet->Failure().isEmpty())
        qInfo("namespace cases skipped: %s", qPrintable(FNet->Failure()));
}

void TestIpIcmp::cleanupTestCase()
{
    // Destroys the namespaces before the test object itself goes away.
    FNet.reset();
}

// Checks run in order of precedence: no ICMP at all, then host-namespace cases that need nothing
// more, then a namespace that could not be built, and last the sysctl that picks the socket kind.
QString TestIpIcmp::Prepare(bool inNamespace, bool pingSockets) const
{
    if (!FNoIcmp.isEmpty())
        return FNoIcmp;
    if (!inNamespace)
        return {};
    if (!FNet->Failure().isEmpty())
        return FNet->Failure();
    // The range 0 to 2147483647 admits every group to ping sockets; 1 0 is an empty range that
    // admits none, leaving raw sockets.
    const bool set =
        FNet->NearSysctl(pingSockets ? QStringLiteral("net.ipv4.ping_group_range=0 2147483647")
                                     : QStringLiteral("net.ipv4.ping_group_range=1 0"));
    // An empty result means ready; any text is passed to QSKIP.
    return set ? QString() : QStringLiteral("cannot choose the socket kind in the namespace");
}

// Runs work in the near namespace through InNear, failing the test if that is not possible, or
// directly in the host namespace.
void TestIpIcmp::Start(bool inNamespace, const std::function<void()> &work)
{
    if (inNamespace)
        QVERIFY(FNet->InNear(work));
    else
        work();
}

void TestIpIcmp::Sentinel(bool inNamespace, const QString &address, int timeout)
{
    TIpIcmp sentinel;
    sentinel.Timeout = timeout;
    QSignalSpy done(&sentinel, &TIcmpEcho::OnPingComplete);
    Start(inNamespace, [&] { sentinel.Ping(address, 1); });
    // Allows 10 s beyond the time-out, since one request may take the whole time-out before
    // completing.
    QVERIFY(done.wait(timeout + 10000));
}

void TestIpIcmp::payload_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected");
    // Short data is padded with 'a' up to the size, not repeated.
    QTest::newRow("padded") << QByteArray("abc") << 6 << QByteArray("abcaaa");
    // Longer data is cut to the size.
    QTest::newRow("cut") << QByteArray("Lumask und Ping Demo") << 6 << QByteArray("Lumask");
    QTest::newRow("exact") << QByteArray("xyz") << 3 << QByteArray("xyz");
    QTest::newRow("no data") << QByteArray() << 4 << QByteArray("aaaa");
    // A size of zero or below gives an empty payload.
    QTest::newRow("size 0") << QByteArray("abc") << 0 << QByteArray();
    QTest::newRow("negative size") << QByteArray("abc") << -3 << QByteArray();
    // 20 bytes of text plus 12 'a' make 32.
    QTest::newRow("32 of the tool's text") << QByteArray("Lumask und Ping Demo") << 32
                                           << QByteArray("Lumask und Ping Demoaaaaaaaaaaaa");
    // 34 bytes of text are cut to the first 32.
    QTest::newRow("32 of the client's text")
        << QByteArray("Internet Professional Version 1,15") << 32
        << QByteArray("Internet Professional Version 1,");
}

void TestIpIcmp::payload()
{
    QFETCH(QByteArray, data);
    QFETCH(int, size);
    QFETCH(QByteArray, expected);
    QCOMPARE(IcmpPayload(data, size), expected);
}

void TestIpIcmp::loopbackPing_data()
{
    QTest::addColumn<bool>("inNamespace");
    QTest::addColumn<bool>("pingSockets");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fragment");
    QTest::addColumn<bool>("resolve");
    QTest::addColumn<QString>("from");

    const QString lo = QStringLiteral("127.0.0.1");
    // Rows with inNamespace false ping in the host namespace, where Prepare ignores pingSockets.
    QTest::newRow("4 x 32") << false << false << lo << 4 << 32 << true << false << lo;
    QTest::newRow("2 x 0") << false << false << lo << 2 << 0 << true << false << lo;
    QTest::newRow("3 x 31") << false << false << lo << 3 << 31 << true << false << lo;
    QTest::newRow("1 x 1400, don't fragment")
        << false << false << lo << 1 << 1400 << false << false << lo;
    QTest::newRow("by name") << false << false << QStringLiteral("localhost") << 2 << 32 << true
                             << false << lo;
    // With ResolveAddress set, the replier is reported by name, here localhost.
    QTest::newRow("replier's name")
        << false << false << lo << 1 << 32 << true << true << QStringLiteral("localhost");
    // Namespace rows pick the socket kind through ping_group_range in Prepare.
    QTest::newRow("ping socket, 4 x 32") << true << true << lo << 4 << 32 << true << false << lo;
    QTest::newRow("ping socket, 1 x 1400, don't fragment")
        << true << true << lo << 1 << 1400 << false << false << lo;
    QTest::newRow("raw socket in namespace, 4 x 32")
        << true << false << lo << 4 << 32 << true << false << lo;
}

void TestIpIcmp::loopbackPing()
{
    QFETCH(bool, inNamespace);
    QFETCH(bool, pingSockets);
    QFETCH(QString, address);
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(bool, fragment);
    QFETCH(bool, resolve);
    QFETCH(QString, from);
    if (const QString why = Prepare(inNamespace, pingSockets); !why.isEmpty())
        QSKIP(qPrintable(why));

    TIpIcmp icmp;
    icmp.PacketSize = size;
    icmp.PacketData = "Lumask und Ping Demo";
    icmp.AllowFragmentation = fragment;
    icmp.ResolveAddress = resolve;
    TRecord record;
    record.Attach(icmp);
    QSignalSpy done(&icmp, &TIcmpEcho::OnPingComplete);
    // Read inside Start so that, in the namespace rows, it is read where the ping runs.
    int ttl = 0;
    Start(inNamespace, [&] {
        ttl = DefaultTtl();
        icmp.Ping(address, count);
    });
    QCOMPARE(record.Echoes.size(), 0); // nothing is reported inside Ping
    QVERIFY(done.wait(10000));
    // Lets any surplus echo or second completion of icmp arrive before the counts are checked.
    Sentinel(inNamespace, QStringLiteral("127.0.0.1"), 1000);

    QCOMPARE(record.Echoes.size(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(record.Echoes.at(i).Status, IpStatus::IP_SUCCESS);
        QCOMPARE(int(record.Echoes.at(i).DataSize), size);
        // Loopback replies must carry the default TTL read above.
        QCOMPARE(int(record.Echoes.at(i).Ttl), ttl);
        QCOMPARE(record.From.at(i), from);
    }
    QCOMPARE(record.Completions, 1);
    QVERIFY(!record.EchoAfterCompletion);
    QVERIFY(record.PingOK);
    QCOMPARE(record.Sent, count);
    QCOMPARE(record.Rcvd, count);
}

void TestIpIcmp::badAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("runFirst");
    QTest::addColumn<bool>("inNamespace"); // lookups that could ask a resolver stay in ours

    // Every row must fail with the same code and message, whatever makes the address unusable.
    QTest::newRow("empty") << QString() << false << false;
    QTest::newRow("0.0.0.0") << QStringLiteral("0.0.0.0") << false << false;
    // A NUL after a valid address must not be cut off and the rest accepted.
    QTest::newRow("nul inside") << QStringLiteral("127.0.0.1") + QChar(0) << false << false;
    QTest::newRow("unknown name") << QStringLiteral("no-such-host.invalid") << false << true;
    QTest::newRow("blank") << QStringLiteral(" ") << false << true;
    // A bad address given while a 4-ping run is going must still throw, and that run must then
    // report no echo and no completion.
    QTest::newRow("during a run") << QStringLiteral("0.0.0.0") << true << false;
}

void TestIpIcmp::badAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, runFirst);
    QFETCH(bool, inNamespace);
    if (const QString why = Prepare(inNamespace, false); !why.isEmpty())
        QSKIP(qPrintable(why));

    TIpIcmp icmp;
    TRecord record;
    record.Attach(icmp);
    // The first run starts in the host namespace before the bad address is tried.
    if (runFirst)
        icmp.Ping(QStringLiteral("127.0.0.1"), 4);
    // Stays 0 if Ping does not throw, which then fails the comparison below.
    int code = 0;
    QString message;
    Start(inNamespace, [&] {
        try {
            icmp.Ping(address, 4);
        } catch (const ESocketError &e) {
            code = e.Code();
            message = e.Message();
        }
    });
    QCOMPARE(code, WinSock::WSAHOST_NOT_FOUND);
    QCOMPARE(message,
             QStringLiteral("WinSock Error (11001): Host not found, on API 'Host not found'"));
    // Always in the host namespace, where replies of the runFirst run would arrive.
    Sentinel(false, QStringLiteral("127.0.0.1"), 1000);
    QCOMPARE(record.Echoes.size(), 0);
    QCOMPARE(record.Completions, 0);
    // No packet is counted, even with a run started before.
    QCOMPARE(icmp.PacketsSent(), 0);
    QCOMPARE(icmp.PacketsRcvd(), 0);
}

void TestIpIcmp::secondPingDropsFirst_data()
{
    QTest::addColumn<bool>("inNamespace");
    QTest::addColumn<QString>("firstTarget");
    QTest::addColumn<int>("firstTimeout");

    // In the first row the first run's replies are still due when it is replaced; in the second
    // the far address does not answer, so its short time-outs would fall due instead.
    QTest::newRow("replies of the first run") << false << QStringLiteral("127.0.0.1") << 5000;
    QTest::newRow("time-outs of the first run")
        << true << QString::fromLatin1(TOwnNetns::FarAddress) << 200;
}

void TestIpIcmp::secondPingDropsFirst()
{
    QFETCH(bool, inNamespace);
    QFETCH(QString, firstTarget);
    QFETCH(int, firstTimeout);
    if (const QString why = Prepare(inNamespace, false); !why.isEmpty())
        QSKIP(qPrintable(why));

    TIpIcmp icmp;
    TRecord record;
    record.Attach(icmp);
    QSignalSpy done(&icmp, &TIcmpEcho::OnPingComplete);
    // Both Pings run back to back inside Start, so the first run has been neither answered nor
    // timed out when the second begins.
    Start(inNamespace, [&] {
        icmp.Timeout = firstTimeout;
        icmp.Ping(firstTarget, 4);
        icmp.Timeout = 5000;
        icmp.Ping(QStringLiteral("127.0.0.1"), 2);
    });
    QVERIFY(done.wait(10000));
    // Waits at the first target with a longer time-out, past the point where the first run's
    // replies or time-outs would have arrived.
    Sentinel(inNamespace, firstTarget, firstTimeout + 500);

    // Only the second run's two echoes remain; any echo or completion from the first would show up
    // here.
    QCOMPARE(record.Echoes.size(), 2);
    for (const TIpExtendedEchoInfo &echo : std::as_const(record.Echoes))
        QCOMPARE(echo.Status, IpStatus::IP_SUCCESS);
    QCOMPARE(record.Completions, 1);
    QCOMPARE(record.Sent, 2);
    QCOMPARE(record.Rcvd, 2);
    QCOMPARE(icmp.PacketsSent(), 2);
    QCOMPARE(icmp.PacketsRcvd(), 2);
}

void TestIpIcmp::pingFromHandler()
{
    if (!FNoIcmp.isEmpty())
        QSKIP(qPrintable(FNoIcmp));
    TIpIcmp icmp;
    TRecord record;
    record.Attach(icmp);
    // Starts a new Ping only on the first echo; std::exchange returns the old flag and clears it.
    connect(&icmp, &TIcmpEcho::OnIcmpEcho, this, [&icmp, first = true]() mutable {
        if (std::exchange(first, false))
            icmp.Ping(QStringLiteral("127.0.0.1"), 2);
    });
    QSignalSpy done(&icmp, &TIcmpEcho::OnPingComplete);
    icmp.Ping(QStringLiteral("127.0.0.1"), 4);
    QVERIFY(done.wait(10000));
    Sentinel(false, QStringLiteral("127.0.0.1"), 1000);

    QCOMPARE(record.Echoes.size(), 3); // the first run's first, then the second run's two
    QCOMPARE(record.Completions, 1);
    // The counters belong to the second run: 2 sent and 2 received, despite 4 requests in the
    // first.
    QCOMPARE(record.Sent, 2);
    QCOMPARE(record.Rcvd, 2);
}

void TestIpIcmp::destroyFromHandler()
{
    if (!FNoIcmp.isEmpty())
        QSKIP(qPrintable(FNoIcmp));
    int echoes = 0;
    // On the heap because the handler deletes it from inside its own OnIcmpEcho emission.
    auto *icmp = new TIpIcmp;
    // The context is the test object, so only the deletion of icmp as sender ends this connection.
    connect(icmp, &TIcmpEcho::OnIcmpEcho, this, [&echoes, icmp] {
        ++echoes;
        delete icmp;
    });
    icmp->Ping(QStringLiteral("127.0.0.1"), 4);
    // Gives the remaining replies time to arrive; none of them may be reported.
    Sentinel(false, QStringLiteral("127.0.0.1"), 1000);
    QCOMPARE(echoes, 1);
}

void TestIpIcmp::destroyWithOutstanding_data()
{
    // Same two rows: outstanding replies in the host namespace, outstanding time-outs in the near
    // one.
    secondPingDropsFirst_data();
}

void TestIpIcmp::destroyWithOutstanding()
{
    QFETCH(bool, inNamespace);
    QFETCH(QString, firstTarget);
    QFETCH(int, firstTimeout);
    if (const QString why = Prepare(inNamespace, false); !why.isEmpty())
        QSKIP(qPrintable(why));

    int events = 0;
    auto icmp = std::make_unique<TIpIcmp>();
    connect(icmp.get(), &TIcmpEcho::OnIcmpEcho, this, [&] { ++events; });
    connect(icmp.get(), &TIcmpEcho::OnPingComplete, this, [&] { ++events; });
    icmp->Timeout = firstTimeout;
    Start(inNamespace, [&] { icmp->Ping(firstTarget, 4); });
    // Destroyed right after Ping returns, with all four requests outstanding.
    icmp.reset();
    Sentinel(inNamespace, firstTarget, firstTimeout + 500);
    // No echo and no completion may be emitted once the object is gone, whether replies or
    // time-outs were pending.
    QCOMPARE(events, 0);
}

void TestIpIcmp::unanswered_data()
{
    QTest::addColumn<bool>("pingSockets");
    QTest::newRow("raw socket") << false;
    QTest::newRow("ping socket") << true;
}

void TestIpIcmp::unanswered()
{
    QFETCH(bool, pingSockets);
    if (const QString why = Prepare(true, pingSockets); !why.isEmpty())
        QSKIP(qPrintable(why));

    TIpIcmp icmp;
    // Short time-out so that four unanswered requests end quickly.
    icmp.Timeout = 300;
    TRecord record;
    record.Attach(icmp);
    QSignalSpy done(&icmp, &TIcmpEcho::OnPingComplete);
    QElapsedTimer clock;
    clock.start();
    Start(true, [&] { icmp.Ping(QString::fromLatin1(TOwnNetns::FarAddress), 4); });
    QVERIFY(done.wait(10000));
    // Whether the time-outs run one after another or overlap is not asserted; the time is only
    // logged.
    qInfo("4 unanswered requests with a 300 ms time-out ended after %lld ms", clock.elapsed());
    Sentinel(true, QStringLiteral("127.0.0.1"), 1000);

    QCOMPARE(record.Echoes.size(), 4);
    // Each unanswered request is reported with IP_REQ_TIMED_OUT.
    for (const TIpExtendedEchoInfo &echo : std::as_const(record.Echoes))
        QCOMPARE(echo.Status, IpStatus::IP_REQ_TIMED_OUT);
    QCOMPARE(record.Completions, 1);
    QVERIFY(!record.PingOK);
    QCOMPARE(record.Sent, 4);
    // All four were sent and none received, so the run failed.
    QCOMPARE(record.Rcvd, 0);
}

void TestIpIcmp::icmpErrors_data()
{
    QTest::addColumn<bool>("pingSockets");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fragment");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QString>("from");

    const QString unreachable = QString::fromLatin1(TOwnNetns::UnreachableAddress);
    const QString looping = QString::fromLatin1(TOwnNetns::LoopingAddress);
    const QString far = QString::fromLatin1(TOwnNetns::FarAddress);
    // Every case runs once with a raw socket and once with a ping socket.
    for (const bool ping : {false, true}) {
        const char *kind = ping ? "ping socket" : "raw socket";
        // TTL 255 and fragmentation allowed, so only the missing route can cause the error, which
        // far reports.
        QTest::addRow("%s, unreachable", kind) << ping << unreachable << 255 << 32 << true
                                               << IpStatus::IP_DEST_HOST_UNREACHABLE << far;
        // TTL 1 makes the request expire on its way to the looping address; far reports it.
        QTest::addRow("%s, TTL expired", kind)
            << ping << looping << 1 << 32 << true << IpStatus::IP_TTL_EXPIRED_TRANSIT << far;
        // The veth link has an MTU of 1500.
        QTest::addRow("%s, 2000 bytes, don't fragment", kind)
            << ping << unreachable << 255 << 2000 << false << IpStatus::IP_PACKET_TOO_BIG
            << unreachable;
        // Sent in fragments, reassembled by far, and left unanswered there.
        QTest::addRow("%s, 2000 bytes, fragmented", kind)
            << ping << far << 255 << 2000 << true << IpStatus::IP_REQ_TIMED_OUT << far;
    }
}

void TestIpIcmp::icmpErrors()
{
    QFETCH(bool, pingSockets);
    QFETCH(QString, address);
    QFETCH(int, ttl);
    QFETCH(int, size);
    QFETCH(bool, fragment);
    QFETCH(quint32, status);
    QFETCH(QString, from);
    if (const QString why = Prepare(true, pingSockets); !why.isEmpty())
        QSKIP(qPrintable(why));

    TIpIcmp icmp;
    icmp.Timeout = 1000;
    icmp.PacketTTL = ttl;
    icmp.PacketSize = size;
    icmp.AllowFragmentation = fragment;
    TRecord record;
    record.Attach(icmp);
    QSignalSpy done(&icmp, &TIcmpEcho::OnPingComplete);
    // One request each: the far side may rate-limit its error reports.
    Start(true, [&] { icmp.Ping(address, 1); });
    QCOMPARE(record.Echoes.size(), 0); // not even a failed send is reported inside Ping
    QVERIFY(done.wait(10000));

    QCOMPARE(record.Echoes.size(), 1);
    QCOMPARE(record.Echoes.at(0).Status, status);
    // An error carries no echoed data, so DataSize is 0.
    QCOMPARE(int(record.Echoes.at(0).DataSize), 0);
    QCOMPARE(record.From.at(0), from);
    QCOMPARE(record.Completions, 1);
    // A run whose only answer is an error counts as failed, with one request sent and none
    // received.
    QVERIFY(!record.PingOK);
    QCOMPARE(record.Sent, 1);
    QCOMPARE(record.Rcvd, 0);
}

void TestIpIcmp::oversize()
{
    if (!FNoIcmp.isEmpty())
        QSKIP(qPrintable(FNoIcmp));
    TIpIcmp icmp;
    icmp.PacketSize = 70000; // more than an IPv4 datagram holds
    TRecord record;
    record.Attach(icmp);
    QSignalSpy done(&icmp, &TIcmpEcho::OnPingComplete);
    icmp.Ping(QStringLiteral("127.0.0.1"), 2);
    // Even the failing sends are reported only later, not inside Ping.
    QCOMPARE(record.Echoes.size(), 0);
    QVERIFY(done.wait(10000));
    QCOMPARE(record.Echoes.size(), 2);
    // Each of the two requests is reported as too big, and the run as failed.
    for (const TIpExtendedEchoInfo &echo : std::as_const(record.Echoes))
        QCOMPARE(echo.Status, IpStatus::IP_PACKET_TOO_BIG);
    QCOMPARE(record.Completions, 1);
    QVERIFY(!record.PingOK);
}

void TestIpIcmp::noPermission()
{
    // setpriv starts the child without the raw-socket capability.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to take the raw-socket capability away");
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    QVERIFY(range.open(QIODevice::ReadOnly));
    const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
    // If group 0 lies within ping_group_range, root could use a ping socket and Ping would not
    // fail, so the case is skipped.
    if (bounds.size() == 2 && bounds.at(0).toLongLong() <= 0 && bounds.at(1).toLongLong() >= 0)
        QSKIP("ping sockets are allowed for root here");

    QProcess child;
    // The child is this same binary in child mode, with net_raw removed from its bounding and
    // inheritable capability sets.
    child.start(setpriv,
                {QStringLiteral("--bounding-set=-net_raw"), QStringLiteral("--inh-caps=-net_raw"),
                 QCoreApplication::applicationFilePath(), NoPermissionArg});
    QVERIFY(child.waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    // Exit code 0 means ExpectNoPermission saw WSAEACCES with both hints; the output is shown on
    // failure.
    QVERIFY2(child.exitCode() == 0, qPrintable(output));
    // The message starts with the WinSock-style code and text for access denied.
    QVERIFY(output.startsWith(QLatin1String("WinSock Error (10013): Permission denied")));
}

// A main of its own, so child mode can be chosen before QTest parses the arguments.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Exactly one argument equal to NoPermissionArg selects child mode; anything else runs the
    // tests.
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == NoPermissionArg)
        return ExpectNoPermission();
    TestIpIcmp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ipicmp.moc"
