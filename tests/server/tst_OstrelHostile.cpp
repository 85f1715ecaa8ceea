// One hostile client against the real server while honest clients chat: a giant line
// without blanks, a burst of hello lines, giant names, and bodies of nothing but line
// break markers. Every honest client stays connected and gets every line, and what the
// server keeps stays bounded.
#include "ChatTestClient.h"
#include "IpServer.h"
#include "LineStore.h"
#include "ServerFixture.h"
#include "TranscriptView.h"
#include "fOstrel.h"

#include <QFile>
#include <QTest>

using C = TChatTestClient;

namespace {

// Resident memory of this process, from the kernel's own count.
qint64 ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : -1;
}

// The longest body a talk line from the sender may carry.
qsizetype LongestBody(const QByteArray &sender)
{
    return TIpServer::MaxLineBuf - C::Talk(sender, {}).size();
}

} // namespace

class TestOstrelHostile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void giantLineIsRelayedWhole_data();
    void giantLineIsRelayedWhole();
    void helloBurstDropsNobody();
    void giantNamesDropNobody();
    void lineBreakFloodLevelsOff();

private:
    C *Joined(const QByteArray &name) { return JoinClient(FClients, name); }
    // Sends a talk line from the honest sender and checks that every other honest client
    // gets it: the chat still flows.
    void CheckChatFlows(C *from, const QList<C *> &to);

    std::unique_ptr<TfrmMain> FWindow;
    std::vector<std::unique_ptr<C>> FClients;
};

void TestOstrelHostile::init()
{
    FWindow = ShowServerWindow();
}

void TestOstrelHostile::cleanup()
{
    CloseServerWindow(FWindow, FClients);
}

void TestOstrelHostile::CheckChatFlows(C *from, const QList<C *> &to)
{
    for (C *client : to)
        client->Lines.clear();
    from->Send(C::Talk("A", "noch da?"));
    for (C *client : to) {
        QVERIFY(client->WaitForLines(1));
        QCOMPARE(client->Lines, QByteArrayList({C::Talk("A", "noch da?")}));
        QVERIFY(client->IsConnected());
    }
}

void TestOstrelHostile::giantLineIsRelayedWhole_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::newRow("one letter") << QByteArray("x");
    QTest::newRow("base64") << QByteArray("QUJDRA+/");
    QByteArray high;
    for (int byte = 0x80; byte < 0xff; ++byte)
        high += char(byte);
    QTest::newRow("every byte above ASCII") << high;
}

void TestOstrelHostile::giantLineIsRelayedWhole()
{
    QFETCH(QByteArray, unit);
    C *a = Joined("A");
    C *b = Joined("B");
    C *x = Joined("X");
    QVERIFY(a && b && x);
    QByteArray body = unit.repeated(LongestBody("X") / unit.size() + 1);
    body.truncate(LongestBody("X"));
    x->Send(C::Talk("X", body));
    b->Send(C::Talk("B", "danach"));
    for (C *client : {a, b, x}) {
        QVERIFY(client->WaitForLines(2, 30000));
        QCOMPARE(client->Lines.size(), 2);
        QVERIFY(client->Lines.contains(C::Talk("B", "danach")));
        QVERIFY(client->Lines.contains(C::Talk("X", body)));
    }
    // The transcript keeps the body whole, however it shows it.
    const TTranscriptView &transcript = Transcript(*FWindow);
    QTRY_VERIFY(transcript.LineCount() >= 2);
    int found = -1;
    for (int i = transcript.LineCount() - 1; i >= 0 && found < 0; --i) {
        if (transcript.LineText(i) == QStringLiteral("X:"))
            found = i;
    }
    QVERIFY(found >= 0);
    QCOMPARE(transcript.LineText(found + 1), Cp1252::toUnicode(body));
    CheckChatFlows(a, {b, x});
}

void TestOstrelHostile::helloBurstDropsNobody()
{
    C *a = Joined("A");
    C *b = Joined("B");
    C *c = Joined("C");
    C *x = Joined("X");
    QVERIFY(a && b && c && x);
    constexpr int Hellos = 100000;
    QByteArray burst;
    for (int i = 0; i < Hellos; ++i)
        burst += C::Hello("X" + QByteArray::number(i)) + "\r\n";
    x->SendRaw(burst);
    // Every hello renames X: a join notice and a user list each, to everyone.
    for (C *client : {a, b, c}) {
        QVERIFY2(client->WaitForLines(2 * Hellos, 120000),
                 qPrintable(QString::number(client->Lines.size())));
        QCOMPARE(client->Lines.size(), 2 * Hellos);
        QVERIFY(client->IsConnected());
        for (const int i : {0, Hellos / 2, Hellos - 1}) {
            const QByteArray name = "X" + QByteArray::number(i);
            QCOMPARE(client->Lines[2 * i], C::Joined(name));
            QCOMPARE(client->Lines[2 * i + 1], C::UserList({"A", "B", "C", name}));
        }
    }
    // One row per connection, whatever it calls itself.
    QCOMPARE(UserRows(*FWindow), QStringList({"A", "B", "C", "X" + QString::number(Hellos - 1)}));
    CheckChatFlows(a, {b, c});
}

void TestOstrelHostile::giantNamesDropNobody()
{
    C *a = Joined("A");
    C *b = Joined("B");
    C *c = Joined("C");
    QVERIFY(a && b && c);
    // Four names of about a mebibyte: the user list alone grows to four.
    QByteArrayList names;
    std::vector<std::unique_ptr<C>> giants;
    for (const char letter : {'k', 'l', 'm', 'n'}) {
        names.append(QByteArray(TIpServer::MaxLineBuf - C::Hello({}).size(), letter));
        giants.push_back(std::make_unique<C>());
        QVERIFY(giants.back()->Connect());
        giants.back()->Send(C::Hello(names.back()));
    }
    for (C *client : {a, b, c}) {
        QVERIFY2(client->WaitForLines(2 * 4, 60000),
                 qPrintable(QString::number(client->Lines.size())));
        QCOMPARE(client->Lines.size(), 2 * 4);
        QVERIFY(client->IsConnected());
        // The joins may come in any order; the last user list names all.
        QByteArrayList all{"A", "B", "C"};
        QCOMPARE(client->Lines.last().size(), C::UserList(all + names).size());
        for (const QByteArray &name : names)
            QVERIFY(client->Lines.contains(C::Joined(name)));
    }
    CheckChatFlows(a, {b, c});
}

void TestOstrelHostile::lineBreakFloodLevelsOff()
{
    C *a = Joined("A");
    C *b = Joined("B");
    C *x = Joined("X");
    QVERIFY(a && b && x);
    // Each body is a thousand line break markers: a thousand transcript lines.
    const QByteArray flood = C::Talk("X", QByteArray(1000, '\xff')) + "\r\n";
    const TTranscriptView &transcript = Transcript(*FWindow);
    const auto sendRound = [&](int messages) {
        b->Lines.clear();
        x->SendRaw(flood.repeated(messages));
        return b->WaitForLines(messages, 120000);
    };
    // Twice the scrollback, then as much again: the second round keeps no more memory.
    const int round = 2 * int(TLineStore::DefaultMaxLines) / 1000;
    QVERIFY(sendRound(round));
    QTRY_COMPARE(transcript.LineCount(), int(TLineStore::DefaultMaxLines));
    const qint64 before = ResidentBytes();
    QVERIFY(sendRound(round));
    QTRY_COMPARE(transcript.LineCount(), int(TLineStore::DefaultMaxLines));
    const qint64 after = ResidentBytes();
    QVERIFY2(after - before < 16 * 1024 * 1024,
             qPrintable(QStringLiteral("%1 -> %2 bytes").arg(before).arg(after)));
    // The newest lines are kept.
    QCOMPARE(transcript.LineText(transcript.LineCount() - 1), QString());
    QCOMPARE(transcript.LineText(transcript.LineCount() - 1001), QStringLiteral("X:"));
    CheckChatFlows(a, {b, x});
}

QTEST_MAIN(TestOstrelHostile)
#include "tst_OstrelHostile.moc"
