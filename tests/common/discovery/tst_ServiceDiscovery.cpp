// Announcing and browsing through real Avahi daemons on a network of the test's own:
// side A announces, side B browses, over multicast DNS on a veth pair.
#include "AvahiBus.h"
#include "OwnLan.h"
#include "ServiceAnnouncer.h"
#include "ServiceBrowser.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// What a browser reports, by key.
struct TSeen : QObject
{
    // Keeps the browser's current view as key → "name address:port"; a second Found with the same
    // key overwrites the first entry.
    explicit TSeen(TServiceBrowser &browser)
    {
        connect(
            &browser, &TServiceBrowser::Found, this,
            [this](const QString &key, const QString &name, const QString &address, quint16 port) {
                Servers.insert(key, name + ' ' + address + ':' + QString::number(port));
            });
        connect(&browser, &TServiceBrowser::Lost, this, [this](const QString &key) {
            // QVERIFY2 inside the lambda records a test failure and returns only from the lambda.
            QVERIFY2(Servers.remove(key), "lost what was never found");
        });
    }
    QStringList Shown() const
    {
        QStringList shown = Servers.values();
        // Sorting makes the comparisons independent of the order in which servers arrive.
        shown.sort();
        return shown;
    }
    QHash<QString, QString> Servers;
};

} // namespace

// All tests share one network built in initTestCase; side A announces and side B browses.
class TestServiceDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void foundWithAddressAndWithdrawn_data();
    void foundWithAddressAndWithdrawn();
    void takenNameGetsAnother();
    void daemonRestartAnnouncesAgain();
    void noBusIsToldOnce();

private:
    std::unique_ptr<TOwnLan> FLan;
    // A connection made from an empty name is not connected until initTestCase assigns the real
    // one.
    QDBusConnection BusA{QString()};
    QDBusConnection BusB{QString()};
};

void TestServiceDiscovery::initTestCase()
{
    FLan = std::make_unique<TOwnLan>();
    if (!FLan->Failure().isEmpty())
        QSKIP(qPrintable(FLan->Failure()));
    // The two connection names differ, so Qt keeps two separate connections, one to each side's
    // bus.
    BusA = QDBusConnection::connectToBus(FLan->BusAddress(TOwnLan::Side::A), QStringLiteral("a"));
    BusB = QDBusConnection::connectToBus(FLan->BusAddress(TOwnLan::Side::B), QStringLiteral("b"));
    QVERIFY(BusA.isConnected());
    QVERIFY(BusB.isConnected());
}

void TestServiceDiscovery::cleanupTestCase()
{
    FLan.reset();
}

void TestServiceDiscovery::foundWithAddressAndWithdrawn_data()
{
    QTest::addColumn<bool>("browseFirst");
    // Browsing that starts first sees the server come; browsing that starts later gets
    // it from the daemon's cache, maybe before it learns its browser's name.
    QTest::newRow("browsing first") << true;
    QTest::newRow("announced first") << false;
}

void TestServiceDiscovery::foundWithAddressAndWithdrawn()
{
    QFETCH(bool, browseFirst);
    TServiceBrowser browser(Avahi::ChatServiceType, BusB);
    TSeen seen(browser);
    TServiceAnnouncer announcer(BusA);
    QSignalSpy established(&announcer, &TServiceAnnouncer::Established);
    QSignalSpy unavailable(&announcer, &TServiceAnnouncer::Unavailable);
    if (browseFirst)
        browser.Start();
    announcer.Announce(3000);
    QTRY_COMPARE_WITH_TIMEOUT(established.count(), 1, 15000);
    // Established carries the name under which the server was announced, here the host name
    // "lan-a".
    QCOMPARE(established.first().first().toString(), TOwnLan::HostName(TOwnLan::Side::A));
    QCOMPARE(announcer.Name(), TOwnLan::HostName(TOwnLan::Side::A));
    if (!browseFirst)
        browser.Start();
    const QString expected = TOwnLan::HostName(TOwnLan::Side::A) + ' ' +
                             FLan->Address(TOwnLan::Side::A) + QStringLiteral(":3000");
    QTRY_COMPARE_WITH_TIMEOUT(seen.Shown(), QStringList{expected}, 15000);

    announcer.Withdraw();
    QTRY_COMPARE_WITH_TIMEOUT(seen.Shown(), QStringList{}, 15000);
    QCOMPARE(announcer.Name(), QString());
    // Announcing and withdrawing normally must not emit Unavailable.
    QCOMPARE(unavailable.count(), 0);
}

void TestServiceDiscovery::takenNameGetsAnother()
{
    TServiceBrowser browser(Avahi::ChatServiceType, BusB);
    TSeen seen(browser);
    browser.Start();
    TServiceAnnouncer first(BusA);
    TServiceAnnouncer second(BusA);
    QSignalSpy firstUp(&first, &TServiceAnnouncer::Established);
    QSignalSpy secondUp(&second, &TServiceAnnouncer::Established);
    first.Announce(3000);
    QTRY_COMPARE_WITH_TIMEOUT(firstUp.count(), 1, 15000);
    second.Announce(3001);
    QTRY_COMPARE_WITH_TIMEOUT(secondUp.count(), 1, 15000);
    const QString host = TOwnLan::HostName(TOwnLan::Side::A);
    // The second announcement on the same host finds the name taken and gets the suffix " #2".
    QCOMPARE(second.Name(), host + QStringLiteral(" #2"));
    const QString address = FLan->Address(TOwnLan::Side::A);
    QTRY_COMPARE_WITH_TIMEOUT(
        seen.Shown(),
        (QStringList{host + " #2 " + address + ":3001", host + ' ' + address + ":3000"}), 15000);
}

void TestServiceDiscovery::daemonRestartAnnouncesAgain()
{
    TServiceBrowser browser(Avahi::ChatServiceType, BusB);
    TSeen seen(browser);
    browser.Start();
    TServiceAnnouncer announcer(BusA);
    QSignalSpy established(&announcer, &TServiceAnnouncer::Established);
    QSignalSpy unavailable(&announcer, &TServiceAnnouncer::Unavailable);
    announcer.Announce(3000);
    QTRY_COMPARE_WITH_TIMEOUT(established.count(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(seen.Shown().size(), 1, 15000);

    QVERIFY(FLan->StopAvahi(TOwnLan::Side::A));
    // Stopping A's daemon must make the announcer emit Unavailable once, and the browser must lose
    // the server.
    QTRY_COMPARE_WITH_TIMEOUT(unavailable.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(seen.Shown(), QStringList{}, 15000);

    QVERIFY(FLan->StartAvahi(TOwnLan::Side::A));
    // Once the daemon is back, the announcer must announce again by itself, without a new Announce
    // call, so Established reaches 2.
    QTRY_COMPARE_WITH_TIMEOUT(established.count(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(seen.Shown().size(), 1, 15000);

    // The browsing side's daemon ending takes every server with it; it browses again
    // when a daemon comes back.
    QVERIFY(FLan->StopAvahi(TOwnLan::Side::B));
    QTRY_COMPARE_WITH_TIMEOUT(seen.Shown(), QStringList{}, 10000);
    QVERIFY(FLan->StartAvahi(TOwnLan::Side::B));
    QTRY_COMPARE_WITH_TIMEOUT(seen.Shown().size(), 1, 15000);
}

void TestServiceDiscovery::noBusIsToldOnce()
{
    const QString name = QStringLiteral("nowhere");
    {
        QDBusConnection none =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/no-bus"), name);
        TServiceAnnouncer announcer(none);
        QSignalSpy unavailable(&announcer, &TServiceAnnouncer::Unavailable);
        announcer.Announce(3000);
        announcer.Announce(3000); // each try is told once
        // The counts are checked without waiting, so a failing Announce must emit Unavailable
        // before it returns.
        QCOMPARE(unavailable.count(), 2);
        QVERIFY(unavailable.first().first().toString().contains(QStringLiteral("D-Bus")));
        QCOMPARE(announcer.Name(), QString());

        TServiceBrowser browser(Avahi::ChatServiceType, none);
        TSeen seen(browser);
        browser.Start();
        // Browsing without a bus must stay silent instead of reporting servers.
        QTest::qWait(200);
        QCOMPARE(seen.Shown(), QStringList{});
        browser.Stop();
    }
    // The connection object is destroyed with the inner block before its name is freed, the same
    // order AvahiOnBus uses.
    QDBusConnection::disconnectFromBus(name);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestServiceDiscovery)
#include "tst_ServiceDiscovery.moc"
