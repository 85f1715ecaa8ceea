// The core is announced while it runs: from the start, withdrawn by a stop, announced
// again by a restart, as the operator of the server window does it. Side A of a network
// of the test's own runs the core; side B browses.
#include "AvahiBus.h"
#include "ChatCore.h"
#include "NullTranscript.h"
#include "OwnLan.h"
#include "ServiceBrowser.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestChatCoreAnnounced : public QObject
{
    Q_OBJECT

private slots:
    void announcedWhileRunning();
};

void TestChatCoreAnnounced::announcedWhileRunning()
{
    TOwnLan lan;
    if (!lan.Failure().isEmpty())
        QSKIP(qPrintable(lan.Failure()));
    // The core announces through the system bus: side A's.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", lan.BusAddress(TOwnLan::Side::A).toLocal8Bit());
    const QString browsing = QStringLiteral("b");
    QDBusConnection busB =
        QDBusConnection::connectToBus(lan.BusAddress(TOwnLan::Side::B), browsing);
    QHash<QString, QString> found; // by key: a server may be found again
    const auto seen = [&found] {
        QStringList shown = found.values();
        shown.sort();
        return shown;
    };
    {
        TServiceBrowser browser(Avahi::ChatServiceType, busB);
        connect(&browser, &TServiceBrowser::Found, this,
                [&found](const QString &key, const QString &name, const QString &address,
                         quint16 port) {
                    found.insert(key, name + ' ' + address + ':' + QString::number(port));
                });
        connect(&browser, &TServiceBrowser::Lost, this,
                [&found](const QString &key) { found.remove(key); });
        browser.Start();

        TNullTranscript transcript;
        TChatCore core(transcript);
        core.SetPort(0);
        QSignalSpy announced(&core, &TChatCore::Announced);
        QSignalSpy failed(&core, &TChatCore::AnnouncementFailed);
        core.Start();
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, 15000);
        QCOMPARE(announced.first().first().toString(), TOwnLan::HostName(TOwnLan::Side::A));
        // As B sees it: the name, A's address and the port listened on.
        const auto entry = [&] {
            return TOwnLan::HostName(TOwnLan::Side::A) + ' ' + lan.Address(TOwnLan::Side::A) + ':' +
                   QString::number(core.LocalPort());
        };
        QTRY_COMPARE_WITH_TIMEOUT(seen(), QStringList{entry()}, 15000);

        core.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(seen(), QStringList{}, 15000);

        core.Start();
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 2, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(seen(), QStringList{entry()}, 15000);
        QCOMPARE(failed.count(), 0);
    }
    QDBusConnection::disconnectFromBus(browsing);
}

QTEST_GUILESS_MAIN(TestChatCoreAnnounced)
#include "tst_ChatCoreAnnounced.moc"
