// The one reverse lookup: blocking and on a worker thread it gives the same name, the
// answer arrives in the thread of its object, and never after the object is gone.
// Only loopback addresses that the hosts file names are looked up here.
#include "ReverseLookup.h"
#include "uVekNetwork.h"

#include <QProcess>
#include <QTest>
#include <QThread>

namespace {

// What getent says the hosts file calls 127.0.0.1.
QString LoopbackName()
{
    QProcess p;
    p.start(QStringLiteral("getent"), {QStringLiteral("hosts"), QStringLiteral("127.0.0.1")});
    if (!p.waitForFinished(20000))
        return {};
    const QStringList fields =
        QString::fromLocal8Bit(p.readAllStandardOutput()).simplified().split(' ');
    return fields.size() >= 2 ? fields.at(1) : QString();
}

} // namespace

class TestReverseLookup : public QObject
{
    Q_OBJECT

private slots:
    void blockingForm_data();
    void blockingForm();
    void workerAnswersInOwnThread();
    void noAnswerAfterDestruction();
};

void TestReverseLookup::blockingForm_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::addColumn<bool>("named");
    QTest::newRow("IPv4 loopback") << QHostAddress(QHostAddress::LocalHost) << true;
    QTest::newRow("IPv4 mapped in IPv6")
        << QHostAddress(QStringLiteral("::ffff:127.0.0.1")) << true;
    // Not asked at all: the programs know IPv4 names only.
    QTest::newRow("IPv6 loopback") << QHostAddress(QHostAddress::LocalHostIPv6) << false;
    QTest::newRow("null address") << QHostAddress() << false;
}

void TestReverseLookup::blockingForm()
{
    QFETCH(QHostAddress, address);
    QFETCH(bool, named);
    const QString expected = named ? LoopbackName() : QString();
    QVERIFY(!named || !expected.isEmpty());
    QCOMPARE(ReverseLookupName(address), expected);
    if (named)
        QCOMPARE(IPAddrToName(QStringLiteral("127.0.0.1")), expected);
}

void TestReverseLookup::workerAnswersInOwnThread()
{
    TReverseLookup lookup;
    QStringList answers;
    QList<QThread *> threads;
    for (const QHostAddress &address :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        lookup.Lookup(address, [&](const QString &name) {
            answers << name;
            threads << QThread::currentThread();
        });
    }
    QTRY_COMPARE(answers.size(), 2);
    QVERIFY(answers.contains(LoopbackName()));
    QVERIFY(answers.contains(QString()));
    QCOMPARE(threads, QList<QThread *>({QThread::currentThread(), QThread::currentThread()}));
}

void TestReverseLookup::noAnswerAfterDestruction()
{
    bool lateAnswer = false;
    {
        TReverseLookup gone;
        gone.Lookup(QHostAddress(QHostAddress::LocalHost),
                    [&](const QString &) { lateAnswer = true; });
    }
    // A second lookup of the same address, started later, has answered: the first
    // has had every chance to do so too.
    TReverseLookup other;
    bool answered = false;
    other.Lookup(QHostAddress(QHostAddress::LocalHost), [&](const QString &) { answered = true; });
    QTRY_VERIFY(answered);
    QCoreApplication::processEvents();
    QVERIFY(!lateAnswer);
}

QTEST_GUILESS_MAIN(TestReverseLookup)
#include "tst_ReverseLookup.moc"
