// What clients see of each other through the real server, the window or the headless
// program (see TServerUnderTest): join and leave notices, user lists, relayed talk and
// private lines, byte for byte.
#include "ChatTestClient.h"
#include "ServerFixture.h"
#include "ServerUnderTest.h"
#include "TranscriptView.h"
#include "fOstrel.h"

#include <QPushButton>

#include <QTest>

using C = TChatTestClient;

// Runs against whichever server TServerUnderTest::FromEnvironment returns, the window or the
// headless program; init starts a fresh one for every test function and cleanup releases it, so no
// client, name or transcript line carries over between tests.
class TestOstrelRouting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void joinAndLeaveAsEveryClientSeesThem();
    void uniqueNames_data();
    void uniqueNames();
    void nameFreeAgainAfterLeave();
    void talkRelayedToAllIncludingSender();
    void privateWithEcho_data();
    void privateWithEcho();
    void talkBeforeHelloNotRelayed();
    void secondHelloRenames();
    void malformedLinesKeepConnection_data();
    void malformedLinesKeepConnection();
    void transcriptShowsRegisteredSender();
    void nameOfSeparatorsRelayedNotShown();

private:
    C *NewClient();
    C *Joined(const QByteArray &name);

    // The user table's captions once they equal the expected ones (at once where the
    // server has no table).
    bool UserRowsBecome(const QStringList &expected) const;

    // Window() and UserRows() return null for the headless program, and the tests skip window-only
    // checks on that null.
    std::unique_ptr<TServerUnderTest> FServer;
    // Owns every client that NewClient creates; the raw pointers the tests hold stay valid until
    // cleanup clears this vector.
    std::vector<std::unique_ptr<C>> FClients;
};

void TestOstrelRouting::init()
{
    // A fresh server per test; Start must succeed before any client connects.
    FServer = TServerUnderTest::FromEnvironment();
    QVERIFY(FServer->Start());
    // For the window, an enabled stop button is its sign of running; the headless program has no
    // window, so the check is skipped.
    if (TfrmMain *window = FServer->Window())
        QVERIFY(window->findChild<QWidget *>(QStringLiteral("btnStop"))->isEnabled());
}

void TestOstrelRouting::cleanup()
{
    // Clients are destroyed first, then the server is closed and released; the null check lets
    // cleanup run even when init never assigned FServer.
    FClients.clear();
    if (FServer)
        FServer->Close();
    FServer.reset();
}

bool TestOstrelRouting::UserRowsBecome(const QStringList &expected) const
{
    // Without a user table there is nothing to wait for, so the check passes at once.
    if (!FServer->UserRows())
        return true;
    // Polls up to 5000 ms, dereferencing the row list afresh on each try; a time-out returns false
    // so callers can QVERIFY it.
    return QTest::qWaitFor([&] { return *FServer->UserRows() == expected; }, 5000);
}

C *TestOstrelRouting::NewClient()
{
    // Not yet connected; each test connects it or calls Join itself.
    FClients.push_back(std::make_unique<C>());
    return FClients.back().get();
}

C *TestOstrelRouting::Joined(const QByteArray &name)
{
    C *client = NewClient();
    // A failed join returns null, so callers QVERIFY the pointer before use.
    if (!client->Join(name))
        return nullptr;
    // The others have seen the join too; start every test from quiet clients.
    for (auto &other : FClients)
        other->WaitForLines(other.get() == client ? 0 : 2, 5000);
    for (auto &other : FClients)
        other->Lines.clear();
    return client;
}

// Traced: Anna alone gets her join and the list [Anna]; Ben's join sends the same two lines to
// both; Ben's leave gives Anna a leave notice and [Anna] again.
void TestOstrelRouting::joinAndLeaveAsEveryClientSeesThem()
{
    C *a = NewClient();
    QVERIFY(a->Connect());
    a->Send(C::Hello("Anna"));
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(a->TakeLines(), QByteArrayList({C::Joined("Anna"), C::UserList({"Anna"})}));

    C *b = NewClient();
    QVERIFY(b->Connect());
    b->Send(C::Hello("Ben"));
    // The joining client and the one already present receive identical lines in the same order, so
    // one expected list serves both.
    const QByteArrayList bJoin{C::Joined("Ben"), C::UserList({"Anna", "Ben"})};
    QVERIFY(b->WaitForLines(2));
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(b->TakeLines(), bJoin);
    QCOMPARE(a->TakeLines(), bJoin);

    b->Disconnect();
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(a->TakeLines(), QByteArrayList({C::Left("Ben"), C::UserList({"Anna"})}));
    // Only the window has rows to check; the headless program passes at once.
    QVERIFY(UserRowsBecome({QStringLiteral("Anna")}));
    QTRY_VERIFY(FServer->TranscriptLines().contains(QStringLiteral("Ben hat den Chat verlassen.")));
}

// Each row gives the names already present, the name asked for, and the name the server is
// expected to register. Example "suffixes accumulate": the second Bob became Bob(1), so a third
// asking for Bob finds both taken and gets Bob(1)(2), a suffix added to the suffixed name rather
// than a higher count.
void TestOstrelRouting::uniqueNames_data()
{
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QByteArray>("registered");
    QTest::newRow("free") << QByteArrayList{"Anna"} << QByteArray("Bob") << QByteArray("Bob");
    QTest::newRow("taken once") << QByteArrayList{"Bob"} << QByteArray("Bob")
                                << QByteArray("Bob(1)");
    QTest::newRow("suffixes accumulate")
        << QByteArrayList{"Bob", "Bob"} << QByteArray("Bob") << QByteArray("Bob(1)(2)");
    QTest::newRow("case-insensitive")
        << QByteArrayList{"Bob"} << QByteArray("bob") << QByteArray("bob(1)");
    // The server treats these two byte names as equal when ignoring case, so the newcomer gets the
    // suffix just as in the ASCII row.
    QTest::newRow("umlaut case") << QByteArrayList{"\xC4nne"} << QByteArray("\xE4NNE")
                                 << QByteArray("\xE4NNE(1)");
    // A client that literally chose Bob(1) blocks that name exactly as a suffixed duplicate would.
    QTest::newRow("suffix taken by name")
        << QByteArrayList{"Bob", "Bob(1)"} << QByteArray("Bob") << QByteArray("Bob(1)(2)");
}

void TestOstrelRouting::uniqueNames()
{
    QFETCH(QByteArrayList, present);
    QFETCH(QByteArray, asked);
    QFETCH(QByteArray, registered);
    QByteArrayList names;
    for (const QByteArray &name : present) {
        C *client = NewClient();
        QVERIFY(client->Connect());
        client->Send(C::Hello(name));
        QVERIFY(client->WaitForLines(2));
        // Registered names are read back from each join notice, since duplicates in present were
        // registered under suffixed names; mid(2) drops the type digit and its separator, and
        // chopped removes the notice text and the trailing separator.
        names << client->Lines.first().mid(2).chopped(
            QByteArray(" hat den Chat betreten.\x01").size());
        client->Lines.clear();
    }
    // Earlier clients also received the later joins; clearing all buffers leaves only the
    // newcomer's lines to compare.
    for (auto &client : FClients)
        client->Lines.clear();
    C *newcomer = NewClient();
    QVERIFY(newcomer->Connect());
    newcomer->Send(C::Hello(asked));
    QVERIFY(newcomer->WaitForLines(2));
    QCOMPARE(newcomer->Lines.at(0), C::Joined(registered));
    // The list holds earlier clients in join order, with the newcomer last.
    QCOMPARE(newcomer->Lines.at(1), C::UserList(names + QByteArrayList{registered}));
    // The table gains exactly one row for the newcomer.
    if (FServer->UserRows())
        QTRY_COMPARE(FServer->UserRows()->size(), present.size() + 1);
}

void TestOstrelRouting::nameFreeAgainAfterLeave()
{
    C *first = Joined("Bob");
    QVERIFY(first);
    C *second = NewClient();
    QVERIFY(second->Connect());
    second->Send(C::Hello("Bob"));
    QVERIFY(second->WaitForLines(2));
    QCOMPARE(second->TakeLines().first(), C::Joined("Bob(1)"));
    // Once Bob leaves, the second client (Bob(1)) receives the leave notice and list, and plain
    // Bob becomes free for the third.
    first->Disconnect();
    QVERIFY(second->WaitForLines(2));
    second->Lines.clear();
    C *third = NewClient();
    QVERIFY(third->Connect());
    third->Send(C::Hello("Bob"));
    QVERIFY(third->WaitForLines(2));
    // The freed slot 0 comes first in the list.
    QCOMPARE(third->Lines, QByteArrayList({C::Joined("Bob"), C::UserList({"Bob", "Bob(1)"})}));
}

void TestOstrelRouting::talkRelayedToAllIncludingSender()
{
    C *a = Joined("A");
    C *b = Joined("B");
    C *c = Joined("C");
    QVERIFY(a && b && c);
    // The sender field is not trusted: the relay uses the registered name.
    b->Send(C::Talk("Mallory", "Hallo\xFFWelt"));
    // The sender receives its own talk line as well, and the 0xFF byte in the body comes through
    // unchanged.
    for (C *client : {a, b, c}) {
        QVERIFY(client->WaitForLines(1));
        QCOMPARE(client->Lines, QByteArrayList({C::Talk("B", "Hallo\xFFWelt")}));
    }
}

// toBen says whether Ben receives the private line, toSelf whether Anna receives it as its
// recipient; Anna gets the echo in every row.
void TestOstrelRouting::privateWithEcho_data()
{
    QTest::addColumn<QByteArray>("recipient");
    QTest::addColumn<bool>("toBen");
    QTest::addColumn<bool>("toSelf");
    QTest::newRow("to another") << QByteArray("Ben") << true << false;
    // The recipient is matched after trimming and ignoring case, yet the relayed and echoed lines
    // carry it exactly as sent, spaces included.
    QTest::newRow("trimmed, other case") << QByteArray("  bEN ") << true << false;
    QTest::newRow("to self") << QByteArray("Anna") << false << true;
    // An unknown recipient gets nothing; the sender still receives its echo and no error line.
    QTest::newRow("to nobody") << QByteArray("Zoe") << false << false;
}

void TestOstrelRouting::privateWithEcho()
{
    QFETCH(QByteArray, recipient);
    QFETCH(bool, toBen);
    QFETCH(bool, toSelf);
    C *anna = Joined("Anna");
    C *ben = Joined("Ben");
    C *carl = Joined("Carl");
    QVERIFY(anna && ben && carl);
    anna->Send(C::Private("Anna", recipient, "geheim\xFFnoch"));
    const QByteArray priv = C::Private("Anna", recipient, "geheim\xFFnoch");
    const QByteArray echo = C::Echo("Anna", recipient, "geheim\xFFnoch");
    // Carl is the marker: once he has the talk line, the private lines are through.
    carl->Send(C::Talk("Carl", "ende"));
    const QByteArray marker = C::Talk("Carl", "ende");
    // Traced for "to self": Anna expects private, echo, marker in that order, since QCOMPARE
    // compares whole lists; for "to nobody" Anna gets echo and marker and Ben only the marker.
    QByteArrayList annaExpected;
    if (toSelf)
        annaExpected << priv;
    annaExpected << echo << marker;
    QByteArrayList benExpected;
    if (toBen)
        benExpected << priv;
    benExpected << marker;
    QVERIFY(anna->WaitForLines(annaExpected.size()));
    QVERIFY(ben->WaitForLines(benExpected.size()));
    QVERIFY(carl->WaitForLines(1));
    QCOMPARE(anna->Lines, annaExpected);
    QCOMPARE(ben->Lines, benExpected);
    QCOMPARE(carl->Lines, QByteArrayList({marker}));
}

// Talk and private lines sent before hello are neither relayed nor written to the transcript; X's
// first lines are its own join.
void TestOstrelRouting::talkBeforeHelloNotRelayed()
{
    C *a = Joined("A");
    QVERIFY(a);
    C *x = NewClient();
    QVERIFY(x->Connect());
    x->Send(C::Talk("X", "zu frueh"));
    x->Send(C::Private("X", "A", "auch zu frueh"));
    x->Send(C::Hello("X"));
    QVERIFY(x->WaitForLines(2));
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(x->Lines, QByteArrayList({C::Joined("X"), C::UserList({"A", "X"})}));
    QCOMPARE(a->Lines, x->Lines);
    for (const QString &line : FServer->TranscriptLines())
        QVERIFY2(!line.contains(QStringLiteral("zu frueh")), qPrintable(line));
}

// A second hello renames the same connection: others see a join notice under the new name and the
// list, not a leave.
void TestOstrelRouting::secondHelloRenames()
{
    C *a = Joined("Anna");
    QVERIFY(a);
    C *b = Joined("Ben");
    QVERIFY(b);
    b->Send(C::Hello("Ben")); // its own current name counts as taken
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(a->TakeLines(),
             QByteArrayList({C::Joined("Ben(1)"), C::UserList({"Anna", "Ben(1)"})}));
    b->Send(C::Hello("Carl"));
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(a->TakeLines(), QByteArrayList({C::Joined("Carl"), C::UserList({"Anna", "Carl"})}));
    // One row per connection, under its newest name.
    QVERIFY(UserRowsBecome({"Anna", "Carl"}));
    // The renamed connection's talk goes out under its newest name, whatever the sender field
    // says.
    b->Send(C::Talk("Ben", "x"));
    QVERIFY(a->WaitForLines(1));
    QCOMPARE(a->TakeLines(), QByteArrayList({C::Talk("Carl", "x")}));
}

// Rows cover empty input, unknown and out-of-range type digits, missing fields, server-only line
// types sent by a client, and lone CR or LF inside a body.
void TestOstrelRouting::malformedLinesKeepConnection_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("letter") << QByteArray("x\x01"
                                          "A\x01"
                                          "b\x01");
    QTest::newRow("type 9") << QByteArray("9\x01"
                                          "A\x01"
                                          "b\x01");
    QTest::newRow("type 0") << QByteArray("0\x01"
                                          "A\x01");
    QTest::newRow("hello without name") << QByteArray("1");
    QTest::newRow("talk without body") << QByteArray("4\x01"
                                                     "A\x01\x01");
    QTest::newRow("private without body") << QByteArray("5\x01"
                                                        "A\x01"
                                                        "B\x01");
    QTest::newRow("info from a client") << QByteArray("2\x01"
                                                      "Fake hat den Chat betreten.\x01");
    QTest::newRow("user list from a client") << QByteArray("3\x01"
                                                           "Fake#\x01");
    QTest::newRow("echo from a client") << QByteArray("6\x01"
                                                      "A\x01"
                                                      "B\x01"
                                                      "c\x01");
    // The lone CR ends the line early, so its first part is a valid talk with body "a"; nothing
    // from the remainder reaches anyone.
    QTest::newRow("lone CR and LF") << QByteArray("4\x01"
                                                  "A\x01"
                                                  "a\rb\nc\x01");
    QTest::newRow("only the type digit") << QByteArray("4");
}

void TestOstrelRouting::malformedLinesKeepConnection()
{
    QFETCH(QByteArray, line);
    C *a = Joined("A");
    C *b = Joined("B");
    QVERIFY(a && b);
    QTRY_VERIFY(FServer->TranscriptLines().contains(QStringLiteral("B hat den Chat betreten.")));
    // Counted after B's join is on screen, so only what this row adds is compared.
    const int before = FServer->LineCount();
    a->Send(line);
    a->Send(C::Talk("A", "danach"));
    QVERIFY(b->WaitForLines(1));
    QVERIFY(a->WaitForLines(1));
    // Only a talk line whose body survives the lone CR/LF split reaches anyone.
    const QByteArrayList expected = line.startsWith("4\x01"
                                                    "A\x01"
                                                    "a\r")
                                        ? QByteArrayList{C::Talk("A", "a"), C::Talk("A", "danach")}
                                        : QByteArrayList{C::Talk("A", "danach")};
    // The earlier waits ask for one line; this one waits for the full expected count before
    // comparing.
    QVERIFY(b->WaitForLines(expected.size()));
    QCOMPARE(b->Lines, expected);
    // A malformed line never closes the sender's connection.
    QVERIFY(a->IsConnected());
    // Nothing else reaches the transcript: no faked notices, lists or echo bodies.
    QStringList shown;
    if (expected.size() == 2)
        shown << QStringLiteral("A:") << QStringLiteral("a");
    shown << QStringLiteral("A:") << QStringLiteral("danach");
    QTRY_COMPARE(FServer->TranscriptLines(before), shown);
}

void TestOstrelRouting::transcriptShowsRegisteredSender()
{
    C *alice = Joined("Alice");
    C *bob = Joined("Bob");
    QVERIFY(alice && bob);
    C *anon = NewClient();
    QVERIFY(anon->Connect());
    // The nameless client's connection line must be written before before is taken, or it would be
    // counted as new output.
    QTRY_VERIFY(!FServer->TranscriptLines().isEmpty() &&
                FServer->TranscriptLines().last().startsWith(QStringLiteral("Verbindung von ")));
    const int before = FServer->LineCount();
    anon->Send(C::Talk("Bob", "ohne Namen"));
    alice->Send(C::Talk("Mallory", "hallo"));
    alice->Send(C::Private("Mallory", "Bob", "psst"));
    // Bob gets only two lines: the talk from the client without hello is dropped, and Alice's
    // lines carry her registered name instead of Mallory.
    QVERIFY(bob->WaitForLines(2));
    QCOMPARE(bob->Lines,
             QByteArrayList({C::Talk("Alice", "hallo"), C::Private("Alice", "Bob", "psst")}));
    QTRY_COMPARE(FServer->TranscriptLines(before),
                 QStringList({"Alice:", "hallo", "Private Nachricht von Alice an Bob:", "psst"}));
    if (!FServer->Window())
        return; // colours are the window's
    const TTranscriptView &view = Transcript(*FServer->Window());
    // Talk headers are blue and underlined, private headers purple, two lines further down.
    QCOMPARE(view.LineColor(before), TextColor::clBlue);
    QCOMPARE(view.LineStyles(before), FontStyles(FontStyle::fsUnderline));
    QCOMPARE(view.LineColor(before + 2), TextColor::clPurple);
}

void TestOstrelRouting::nameOfSeparatorsRelayedNotShown()
{
    // A hello of separators only registers the first separator byte as the name.
    C *odd = Joined("\x01");
    C *b = Joined("B");
    QVERIFY(odd && b);
    QTRY_VERIFY(FServer->TranscriptLines().contains(QStringLiteral("B hat den Chat betreten.")));
    const int before = FServer->LineCount();
    odd->Send(C::Talk("X", "hi"));
    b->Send(C::Talk("B", "marker"));
    QVERIFY(b->WaitForLines(2));
    // B's own marker arriving second shows odd's talk was relayed first, under the separator name.
    QCOMPARE(b->Lines, QByteArrayList({C::Talk("\x01", "hi"), C::Talk("B", "marker")}));
    // The transcript after before holds only B's talk, so the line from the separator-named sender
    // is relayed but not shown.
    QTRY_COMPARE(FServer->TranscriptLines(before), QStringList({"B:", "marker"}));
}

QTEST_MAIN(TestOstrelRouting)
#include "tst_OstrelRouting.moc"
