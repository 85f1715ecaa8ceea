// The chat core with no window: real clients on 127.0.0.1, a port of its own, what every
// client receives byte for byte, the rows it reports and the lines it writes.
#include "ChatCore.h"
#include "ChatTestClient.h"
#include "RecordingTranscript.h"
#include "SocketError.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <vector>

using C = TChatTestClient;

class TestChatCore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void joinWithUniqueNames_data();
    void joinWithUniqueNames();
    void talkRelayedUnderRegisteredName();
    void privateWithEcho_data();
    void privateWithEcho();
    void leaveNoticeAndUserList();
    void secondHelloRenamesRow();
    void sixteenthConnectionTurnedAway();
    void stopWithUsers();
    void closeOneConnection();
    void startOnTakenPortRaises();

private:
    C *NewClient();
    C *Joined(const QByteArray &name);
    // Every connection has its introducing line, so nothing waits for a lookup any more.
    bool AllIntroduced(int connections) const;

    TRecordingTranscript FTranscript;
    std::unique_ptr<TChatCore> FCore;
    std::unique_ptr<QSignalSpy> FAdded;
    std::unique_ptr<QSignalSpy> FRenamed;
    std::unique_ptr<QSignalSpy> FRemoved;
    std::vector<std::unique_ptr<C>> FClients;
};

void TestChatCore::init()
{
    // A warning from the core or the sockets means a fault here.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // FTranscript is a member kept across tests, so it is cleared before the new core writes to
    // it.
    FTranscript.Clear();
    FCore = std::make_unique<TChatCore>(FTranscript);
    // The spies exist before Start, so no row signal goes unseen.
    FAdded = std::make_unique<QSignalSpy>(FCore.get(), &TChatCore::UserAdded);
    FRenamed = std::make_unique<QSignalSpy>(FCore.get(), &TChatCore::UserRenamed);
    FRemoved = std::make_unique<QSignalSpy>(FCore.get(), &TChatCore::UserRemoved);
    // Port 0 lets the system pick a free port, which is then read back through LocalPort.
    FCore->SetPort(0);
    QSignalSpy running(FCore.get(), &TChatCore::RunningChanged);
    FCore->Start();
    QVERIFY(FCore->Running());
    QVERIFY(FCore->LocalPort() != 0);
    QCOMPARE(running.size(), 1);
    QCOMPARE(running.first().first().toBool(), true);
    // Starting writes exactly one transcript line, the start notice.
    QCOMPARE(FTranscript.Lines.size(), 1);
    QVERIFY(FTranscript.Lines.first().Text.endsWith(QStringLiteral(": Ostrel wurde gestartet.")));
}

void TestChatCore::cleanup()
{
    // Clients close first, then the spies go while the core they watch still exists, and the core
    // goes last.
    FClients.clear();
    FAdded.reset();
    FRenamed.reset();
    FRemoved.reset();
    FCore.reset();
}

C *TestChatCore::NewClient()
{
    FClients.push_back(std::make_unique<C>());
    // The client is created unconnected but owned by FClients, so cleanup closes it.
    return FClients.back().get();
}

C *TestChatCore::Joined(const QByteArray &name)
{
    return JoinClient(FClients, name, FCore->LocalPort());
}

bool TestChatCore::AllIntroduced(int connections) const
{
    return QTest::qWaitFor(
        [&] {
            return FTranscript.Texts()
                       .filter(QRegularExpression(
                           QStringLiteral("^Verbindung von \\S* \\(127\\.0\\.0\\.1\\)$")))
                       .size() == connections;
        },
        10000);
}

void TestChatCore::joinWithUniqueNames_data()
{
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QByteArray>("registered");
    QTest::newRow("free") << QByteArrayList{"Anna"} << QByteArray("Bob") << QByteArray("Bob");
    QTest::newRow("taken once") << QByteArrayList{"Bob"} << QByteArray("Bob")
                                << QByteArray("Bob(1)");
    // The second Bob already became Bob(1), so the asked Bob finds both Bob and Bob(1) taken and
    // gets Bob(1)(2).
    QTest::newRow("suffixes accumulate")
        << QByteArrayList{"Bob", "Bob"} << QByteArray("Bob") << QByteArray("Bob(1)(2)");
    // The asked name differs from the present one only in case, yet it still gets the suffix.
    QTest::newRow("umlaut case") << QByteArrayList{"\xC4nne"} << QByteArray("\xE4NNE")
                                 << QByteArray("\xE4NNE(1)");
}

void TestChatCore::joinWithUniqueNames()
{
    QFETCH(QByteArrayList, present);
    QFETCH(QByteArray, asked);
    QFETCH(QByteArray, registered);
    QByteArrayList names;
    for (const QByteArray &name : present) {
        C *client = Joined(name);
        QVERIFY(client);
        // The expected user list holds the names as the core registered them, suffixes included,
        // in join order.
        names << FCore->Users()[int(names.size())].UserName;
    }
    C *newcomer = NewClient();
    QVERIFY(newcomer->Connect(FCore->LocalPort()));
    newcomer->Send(C::Hello(asked));
    // The newcomer and every earlier client get the same join notice and list; FClients includes
    // the newcomer, so the loop checks it once more.
    const QByteArrayList expected{C::Joined(registered),
                                  C::UserList(names + QByteArrayList{registered})};
    QVERIFY(newcomer->WaitForLines(2));
    QCOMPARE(newcomer->Lines, expected);
    for (auto &client : FClients) {
        QVERIFY(client->WaitForLines(2));
        QCOMPARE(client->Lines, expected);
    }
    // One row per connection, under the name as text.
    QCOMPARE(FAdded->size(), present.size() + 1);
    // UserAdded carries the socket handle, the name as text and the peer address, in that order.
    const QList<QVariant> row = FAdded->last();
    QCOMPARE(row.at(1).toString(), Cp1252::toUnicode(registered));
    QCOMPARE(row.at(2).toString(), QStringLiteral("127.0.0.1"));
    const TIpSocket socket = row.at(0).value<TIpSocket>();
    // The handle is a real socket, and Users() finds the slot under it holding the registered
    // bytes.
    QVERIFY(socket != NoSocket);
    QCOMPARE(FCore->Users().SlotOf(socket)->UserName, registered);
    // The join notice in olive, bold italic.
    QTRY_VERIFY(!FTranscript.Lines.isEmpty() &&
                FTranscript.Lines.last().Text ==
                    Cp1252::toUnicode(registered) + QStringLiteral(" hat den Chat betreten."));
    QCOMPARE(FTranscript.Lines.last().Color, TextColor::clOlive);
    QCOMPARE(FTranscript.Lines.last().Styles, FontStyle::fsBold | FontStyle::fsItalic);
}

void TestChatCore::talkRelayedUnderRegisteredName()
{
    C *a = Joined("A");
    C *b = Joined("B");
    QVERIFY(a && b);
    QTRY_VERIFY(FTranscript.Texts().contains(QStringLiteral("B hat den Chat betreten.")));
    const qsizetype before = FTranscript.Lines.size();
    // The sender field is ignored: the relay uses the name B registered, and the body bytes pass
    // through unchanged.
    b->Send(C::Talk("Mallory", "Hallo\xFFWelt"));
    for (C *client : {a, b}) {
        QVERIFY(client->WaitForLines(1));
        QCOMPARE(client->Lines, QByteArrayList({C::Talk("B", "Hallo\xFFWelt")}));
    }
    // The transcript gets the name line in blue, then the body in black lines, split as the
    // expected list shows.
    QTRY_COMPARE(FTranscript.Texts(before), QStringList({"B:", "Hallo", "Welt"}));
    QCOMPARE(FTranscript.Lines.at(before).Color, TextColor::clBlue);
    QCOMPARE(FTranscript.Lines.at(before + 1).Color, TextColor::clBlack);
}

void TestChatCore::privateWithEcho_data()
{
    QTest::addColumn<QByteArray>("recipient");
    QTest::addColumn<bool>("toBen");
    QTest::addColumn<bool>("toSelf");
    // The recipient is matched trimmed and regardless of case, yet the relayed and echoed lines
    // repeat it as sent.
    QTest::newRow("to another") << QByteArray("Ben") << true << false;
    QTest::newRow("trimmed, other case") << QByteArray(" bEN ") << true << false;
    // A message to oneself gives the private line and then the echo; a message to nobody gives
    // only the echo.
    QTest::newRow("to self") << QByteArray("Anna") << false << true;
    QTest::newRow("to nobody") << QByteArray("Zoe") << false << false;
}

void TestChatCore::privateWithEcho()
{
    QFETCH(QByteArray, recipient);
    QFETCH(bool, toBen);
    QFETCH(bool, toSelf);
    C *anna = Joined("Anna");
    C *ben = Joined("Ben");
    C *carl = Joined("Carl");
    QVERIFY(anna && ben && carl);
    // Mallory in the sender field is replaced by Anna's registered name, as priv shows.
    anna->Send(C::Private("Mallory", recipient, "geheim"));
    // Carl's talk line is the marker: once everyone has it, the private lines are through.
    carl->Send(C::Talk("Carl", "ende"));
    const QByteArray marker = C::Talk("Carl", "ende");
    const QByteArray priv = C::Private("Anna", recipient, "geheim");
    QByteArrayList annaExpected;
    if (toSelf)
        annaExpected << priv;
    // The sender always gets the echo, whoever the recipient is.
    annaExpected << C::Echo("Anna", recipient, "geheim") << marker;
    QByteArrayList benExpected;
    if (toBen)
        benExpected << priv;
    benExpected << marker;
    QVERIFY(anna->WaitForLines(int(annaExpected.size())));
    QVERIFY(ben->WaitForLines(int(benExpected.size())));
    QVERIFY(carl->WaitForLines(1));
    QCOMPARE(anna->Lines, annaExpected);
    QCOMPARE(ben->Lines, benExpected);
    QCOMPARE(carl->Lines, QByteArrayList({marker}));
    // The transcript names the recipient as sent, decoded as Latin-1.
    QTRY_VERIFY(FTranscript.Texts().contains(QStringLiteral("Private Nachricht von Anna an ") +
                                             QString::fromLatin1(recipient) + QLatin1Char(':')));
}

void TestChatCore::leaveNoticeAndUserList()
{
    C *a = Joined("Anna");
    C *b = Joined("Ben");
    QVERIFY(a && b);
    // The last UserAdded row is Ben's, since he joined last.
    const TIpSocket benSocket = FAdded->last().at(0).value<TIpSocket>();
    b->Disconnect();
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(a->Lines, QByteArrayList({C::Left("Ben"), C::UserList({"Anna"})}));
    QCOMPARE(FRemoved->size(), 1);
    // UserRemoved reports the same handle UserAdded gave for Ben.
    QCOMPARE(FRemoved->first().at(0).value<TIpSocket>(), benSocket);
    QTRY_VERIFY(FTranscript.Texts().contains(QStringLiteral("Ben hat den Chat verlassen.")));
    // The closing line of the connection comes after the leave line.
    QTRY_VERIFY(LoopbackClosingLine.match(FTranscript.Lines.last().Text).hasMatch());
}

void TestChatCore::secondHelloRenamesRow()
{
    C *a = Joined("Anna");
    C *b = Joined("Ben");
    QVERIFY(a && b);
    const TIpSocket benSocket = FAdded->last().at(0).value<TIpSocket>();
    b->Send(C::Hello("Carl"));
    QVERIFY(a->WaitForLines(2));
    // A second hello changes the name and announces it again with the new list, without adding a
    // row.
    QCOMPARE(a->TakeLines(), QByteArrayList({C::Joined("Carl"), C::UserList({"Anna", "Carl"})}));
    QCOMPARE(FAdded->size(), 2);
    // The row keeps its socket; only its caption changes.
    QCOMPARE(FRenamed->size(), 1);
    QCOMPARE(FRenamed->first().at(0).value<TIpSocket>(), benSocket);
    QCOMPARE(FRenamed->first().at(1).toString(), QStringLiteral("Carl"));
    b->Send(C::Talk("Ben", "x"));
    QVERIFY(a->WaitForLines(1));
    // Talk after the rename goes out under Carl, and the sender field is ignored.
    QCOMPARE(a->Lines, QByteArrayList({C::Talk("Carl", "x")}));
}

void TestChatCore::sixteenthConnectionTurnedAway()
{
    QByteArrayList names;
    for (int i = 0; i < TUserSlots::Count; ++i) {
        names << "U" + QByteArray::number(i);
        QVERIFY(Joined(names.last()));
    }
    // Waiting for every introducing line keeps late lines from skewing the count taken next.
    QVERIFY(AllIntroduced(TUserSlots::Count));
    const qsizetype before = FTranscript.Lines.size();
    C extra;
    QVERIFY(extra.Connect(FCore->LocalPort()));
    // The server accepts the extra connection and then drops it.
    QVERIFY(extra.WaitForDisconnect());
    for (auto &client : FClients) {
        QVERIFY(client->WaitForLines(2));
        // The turned-away connection never had a name, so the others get a leave notice with an
        // empty name and the unchanged list.
        QCOMPARE(client->Lines, QByteArrayList({C::Left(""), C::UserList(names)}));
        QVERIFY(client->IsConnected());
    }
    QTRY_COMPARE(FTranscript.Lines.size(), before + 2);
    QCOMPARE(FTranscript.Lines.at(before).Text, QStringLiteral(" hat den Chat verlassen."));
    QVERIFY(LoopbackClosingLine.match(FTranscript.Lines.at(before + 1).Text).hasMatch());
    // No row is added or removed for it.
    QCOMPARE(FAdded->size(), TUserSlots::Count);
    QCOMPARE(FRemoved->size(), 0);
}

void TestChatCore::stopWithUsers()
{
    C *a = Joined("A");
    C *b = Joined("B");
    C *c = Joined("C");
    QVERIFY(a && b && c);
    QList<TIpSocket> sockets;
    // The handles are collected in join order: A, B, C.
    for (const QList<QVariant> &row : std::as_const(*FAdded))
        sockets << row.at(0).value<TIpSocket>();
    QVERIFY(AllIntroduced(3));
    const qsizetype before = FTranscript.Lines.size();
    QSignalSpy running(FCore.get(), &TChatCore::RunningChanged);
    FCore->Stop();
    QVERIFY(!FCore->Running());
    // Stopping frees the port, and LocalPort reports 0.
    QCOMPARE(FCore->LocalPort(), quint16(0));
    QCOMPARE(running.size(), 1);
    QCOMPARE(running.first().first().toBool(), false);
    // The newest connection goes first, each with its rows and notices.
    QList<TIpSocket> removed;
    for (const QList<QVariant> &row : std::as_const(*FRemoved))
        removed << row.at(0).value<TIpSocket>();
    // Rows are removed newest first: C, B, A.
    QCOMPARE(removed, QList<TIpSocket>({sockets[2], sockets[1], sockets[0]}));
    VerifyStopOfThree(a, b, c, FTranscript.Texts(before));
}

void TestChatCore::closeOneConnection()
{
    C *a = Joined("A");
    C *b = Joined("B");
    QVERIFY(a && b);
    const TIpSocket bSocket = FAdded->last().at(0).value<TIpSocket>();
    // Closing from the server side looks to A like B leaving.
    FCore->CloseSocket(bSocket);
    QVERIFY(b->WaitForDisconnect());
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(a->Lines, QByteArrayList({C::Left("B"), C::UserList({"A"})}));
    // Closing it again, or a handle never given, touches nobody.
    FCore->CloseSocket(bSocket);
    FCore->CloseSocket(NoSocket);
    QVERIFY(a->IsConnected());
    QVERIFY(FCore->Running());
}

void TestChatCore::startOnTakenPortRaises()
{
    QTcpServer blocker;
    // Takes any free port and holds it, so the core's bind to the same port fails.
    QVERIFY(blocker.listen(QHostAddress::Any, 0));
    TRecordingTranscript transcript;
    TChatCore core(transcript);
    core.SetPort(blocker.serverPort());
    QSignalSpy running(&core, &TChatCore::RunningChanged);
    try {
        core.Start();
        QFAIL("start on a taken port did not raise");
    } catch (const ESocketError &e) {
        // The message is compared literally, in the form ESocketError builds it.
        QCOMPARE(e.Message(),
                 QStringLiteral("WinSock Error (10048): Address already in use, on API 'Bind'"));
    }
    QVERIFY(!core.Running());
    // A failed start emits no RunningChanged and writes nothing to the transcript.
    QVERIFY(running.isEmpty());
    QVERIFY(transcript.Lines.isEmpty());
}

QTEST_GUILESS_MAIN(TestChatCore)
#include "tst_ChatCore.moc"
