// The server window's reverse lookups against a slow name service of the test's own:
// nobody's relay waits for them, and each connection's lines still begin with its
// "Verbindung von" line, after the answer, a time-out, or too many held lines.
#include "ChatTestClient.h"
#include "HeldTranscript.h"
#include "PrivateResolver.h"
#include "ServerFixture.h"
#include "TranscriptView.h"
#include "fOstrel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using C = TChatTestClient;

class TestOstrelLookup : public QObject
{
    Q_OBJECT

public:
    explicit TestOstrelLookup(const QString &failure) : FFailure(failure) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void slowAnswerStallsNobody();
    void unknownAddressHasEmptyHost();
    void silentNameServiceTimesOut();
    void tooManyHeldLinesStopWaiting();
    void stopWritesHeldLinesFirst();
    void windowGoneWhileLookupsPending();

private:
    C *ConnectFrom(const char *address, const QByteArray &name);
    QStringList Lines() const { return TranscriptLines(*FWindow); }

    QString FFailure;
    std::unique_ptr<TSlowDns> FDns;
    std::unique_ptr<TfrmMain> FWindow;
    std::vector<std::unique_ptr<C>> FClients;
};

void TestOstrelLookup::initTestCase()
{
    if (!FFailure.isEmpty())
        QSKIP(qPrintable(FFailure));
    FDns = std::make_unique<TSlowDns>();
    QVERIFY2(FDns->Listening(), "no DNS responder on 127.0.0.1:53");
}

void TestOstrelLookup::init()
{
    // Timers or posted calls in the wrong thread or to dead objects are faults here.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QObject|QTimer|QMetaObject|QThread")));
    FWindow = ShowServerWindow();
}

void TestOstrelLookup::cleanup()
{
    CloseServerWindow(FWindow, FClients);
    // No worker may stay blocked in a lookup past the test.
    FDns->AnswerHeld();
}

// Connects from the address and says hello; the join notice and user list are taken.
C *TestOstrelLookup::ConnectFrom(const char *address, const QByteArray &name)
{
    FClients.push_back(std::make_unique<C>());
    C *client = FClients.back().get();
    if (!client->ConnectFrom(QHostAddress(QLatin1String(address))))
        return nullptr;
    client->Send(C::Hello(name));
    if (!client->WaitForLines(2, 1000))
        return nullptr;
    client->Lines.clear();
    return client;
}

void TestOstrelLookup::slowAnswerStallsNobody()
{
    FDns->SetRule(QStringLiteral("127.0.0.5"), 2000, "langsam.lan");
    C *a = JoinClient(FClients, "A");
    C *b = JoinClient(FClients, "B");
    QVERIFY(a && b);
    QTRY_VERIFY(Lines().contains(QStringLiteral("B hat den Chat betreten.")));

    QElapsedTimer clock;
    clock.start();
    C *late = ConnectFrom("127.0.0.5", "Lahm");
    QVERIFY(late);
    late->Send(C::Talk("Lahm", "vorab"));
    QVERIFY(a->WaitForLines(3, 1000));
    QCOMPARE(a->TakeLines(), QByteArrayList({C::Joined("Lahm"), C::UserList({"A", "B", "Lahm"}),
                                             C::Talk("Lahm", "vorab")}));
    b->Lines.clear();
    a->Send(C::Talk("A", "hallo"));
    QVERIFY(b->WaitForLines(1, 1000));
    QCOMPARE(b->Lines, QByteArrayList({C::Talk("A", "hallo")}));
    // All of it went over the wire while the name service still had not answered.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(FDns->Answered(QStringLiteral("127.0.0.5")), 0);
    QTRY_COMPARE(Lines().mid(Lines().size() - 2), QStringList({"A:", "hallo"}));
    QVERIFY(!Lines().join('\n').contains(QStringLiteral("Lahm")));

    QTRY_COMPARE_WITH_TIMEOUT(Lines().mid(Lines().size() - 6),
                              QStringList({"A:", "hallo", "Verbindung von langsam.lan (127.0.0.5)",
                                           "Lahm hat den Chat betreten.", "Lahm:", "vorab"}),
                              5000);
    const QTreeWidgetItem *row = UserTable(*FWindow).topLevelItem(2);
    QCOMPARE(row->text(0), QStringLiteral("Lahm"));
    QCOMPARE(row->text(1), QStringLiteral("127.0.0.5"));
    QCOMPARE(row->text(3), QStringLiteral("langsam.lan"));

    // The closing line names the host the lookup gave, right after the leave notice.
    a->Lines.clear(); // its own talk line
    late->Disconnect();
    QVERIFY(a->WaitForLines(2, 1000));
    QCOMPARE(a->TakeLines(), QByteArrayList({C::Left("Lahm"), C::UserList({"A", "B"})}));
    QCOMPARE(Lines().mid(Lines().size() - 2),
             QStringList({"Lahm hat den Chat verlassen.",
                          "Verbindung von langsam.lan (127.0.0.5) wurde getrennt."}));
    QCOMPARE(FDns->Answered(QStringLiteral("127.0.0.5")), 1);
}

void TestOstrelLookup::unknownAddressHasEmptyHost()
{
    // No rule: the responder says "no such name" at once.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(ConnectFrom("127.0.0.10", "Niemand"));
    QTRY_COMPARE(Lines().mid(Lines().size() - 2),
                 QStringList({"Verbindung von  (127.0.0.10)", "Niemand hat den Chat betreten."}));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    FClients.back()->Disconnect();
    QTRY_COMPARE(Lines().mid(Lines().size() - 2),
                 QStringList({"Niemand hat den Chat verlassen.",
                              "Verbindung von  (127.0.0.10) wurde getrennt."}));
}

void TestOstrelLookup::silentNameServiceTimesOut()
{
    FDns->SetRule(QStringLiteral("127.0.0.6"), TSlowDns::Hold, "stumm.lan");
    C *a = JoinClient(FClients, "A");
    QVERIFY(a);
    QTRY_VERIFY(Lines().contains(QStringLiteral("A hat den Chat betreten.")));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(ConnectFrom("127.0.0.6", "Stumm"));
    QVERIFY(a->WaitForLines(2, 1000));
    QTRY_COMPARE_WITH_TIMEOUT(
        Lines().mid(Lines().size() - 2),
        QStringList({"Verbindung von  (127.0.0.6)", "Stumm hat den Chat betreten."}), 7000);
    QVERIFY2(clock.elapsed() >= 4500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(UserTable(*FWindow).topLevelItem(1)->text(3), QString());

    // A late answer changes nothing, the closing line included.
    FDns->SetRule(QStringLiteral("127.0.0.6"), 0, "wieder.da");
    FDns->AnswerHeld();
    QTRY_COMPARE(FDns->Answered(QStringLiteral("127.0.0.6")), 1);
    FClients.back()->Disconnect();
    QTRY_COMPARE(Lines().mid(Lines().size() - 2),
                 QStringList({"Stumm hat den Chat verlassen.",
                              "Verbindung von  (127.0.0.6) wurde getrennt."}));
    QCOMPARE(Lines().filter(QStringLiteral("(127.0.0.6)")).size(), 2);
}

void TestOstrelLookup::tooManyHeldLinesStopWaiting()
{
    FDns->SetRule(QStringLiteral("127.0.0.7"), TSlowDns::Hold, "viel.lan");
    QElapsedTimer clock;
    clock.start();
    C *chatty = ConnectFrom("127.0.0.7", "Viel");
    QVERIFY(chatty);
    // Each talk line is two transcript lines: past the limit after half as many.
    const int talks = int(THeldTranscript::MaxLines / 2) + 1;
    QByteArray burst;
    for (int i = 0; i < talks; ++i)
        burst += C::Talk("Viel", QByteArray::number(i)) + "\r\n";
    chatty->SendRaw(burst);
    QTRY_VERIFY_WITH_TIMEOUT(Lines().contains(QStringLiteral("Verbindung von  (127.0.0.7)")), 4000);
    QVERIFY2(clock.elapsed() < TConnectionLog::LookupTimeoutMs - 500,
             qPrintable(QString::number(clock.elapsed())));
    const qsizetype intro = Lines().indexOf(QStringLiteral("Verbindung von  (127.0.0.7)"));
    QCOMPARE(Lines().mid(intro, 4), QStringList({"Verbindung von  (127.0.0.7)",
                                                 "Viel hat den Chat betreten.", "Viel:", "0"}));
    QTRY_COMPARE(Lines().last(), QString::number(talks - 1));
}

void TestOstrelLookup::stopWritesHeldLinesFirst()
{
    FDns->SetRule(QStringLiteral("127.0.0.8"), TSlowDns::Hold, "halt.lan");
    C *held = ConnectFrom("127.0.0.8", "Halt");
    QVERIFY(held);
    const int before = Transcript(*FWindow).LineCount();
    FWindow->findChild<QPushButton *>(QStringLiteral("btnStop"))->click();
    const QStringList lines = TranscriptLines(*FWindow, before);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.mid(0, 2),
             QStringList({"Verbindung von  (127.0.0.8)", "Halt hat den Chat betreten."}));
    QVERIFY(lines[2].endsWith(QStringLiteral(": Ostrel wurde angehalten.")));
    QCOMPARE(lines.mid(3), QStringList({"Halt hat den Chat verlassen.",
                                        "Verbindung von  (127.0.0.8) wurde getrennt."}));
}

void TestOstrelLookup::windowGoneWhileLookupsPending()
{
    FDns->SetRule(QStringLiteral("127.0.0.9"), TSlowDns::Hold, "weg.lan");
    QVERIFY(ConnectFrom("127.0.0.9", "Weg"));
    CloseServerWindow(FWindow, FClients);
    QTRY_VERIFY((FDns->AnswerHeld(), FDns->Answered(QStringLiteral("127.0.0.9")) == 1));
    // The answers arrive with nobody to take them; a new window works as ever.
    FWindow = ShowServerWindow();
    C *a = JoinClient(FClients, "A");
    QVERIFY(a);
    QTRY_VERIFY(Lines().contains(QStringLiteral("A hat den Chat betreten.")));
}

int main(int argc, char *argv[])
{
    // Before QApplication: the namespaces belong to this thread and the threads it starts.
    const QString failure = EnterPrivateResolver();
    QApplication app(argc, argv);
    TestOstrelLookup test(failure);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OstrelLookup.moc"
