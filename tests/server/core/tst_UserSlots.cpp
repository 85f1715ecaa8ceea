// The connection slot table and the sender rewriting of the server transcript.
#include "SenderLine.h"
#include "UserSlots.h"

#include <QTest>

// Each test builds its own TUserSlots, so no slot state carries from one test function to the
// next, and QTEST_APPLESS_MAIN runs them without an application object.
class TestUserSlots : public QObject
{
    Q_OBJECT

private slots:
    void freshTableFindsNobody();
    void occupyTakesLowestFreeSlot();
    void occupyWithTableFull();
    void releaseUnknownHandle();
    void releaseHandsBackName();
    void reuseOverwritesAddress();
    void registerNeedsSlot();
    void hostNameArrivesLater();
    void haveName_data();
    void haveName();
    void haveNameSeesFreeSlotsOnly();
    void findClientByName_data();
    void findClientByName();
    void emptyNameMeetsFirstNamelessSlot();
    void withRegisteredSender_data();
    void withRegisteredSender();
};

// A default table has all Count slots at NoSocket, so a lookup by name and a lookup by handle 1
// both come back empty.
void TestUserSlots::freshTableFindsNobody()
{
    const TUserSlots table;
    for (int i = 0; i < TUserSlots::Count; ++i)
        QCOMPARE(table[i].Socket, NoSocket);
    QCOMPARE(table.FindClientByName("Bob"), NoSocket);
    QVERIFY(!table.SlotOf(1));
}

// Occupy returns the index it filled and takes the lowest free slot: after 10 and 12 leave slots 0
// and 2, handle 13 lands in 0 and 14 in 2, while 11 stays in slot 1.
void TestUserSlots::occupyTakesLowestFreeSlot()
{
    TUserSlots table;
    QCOMPARE(table.Occupy(10, "1.1.1.1", "a"), 0);
    QCOMPARE(table.Occupy(11, "1.1.1.2", "b"), 1);
    QCOMPARE(table.Occupy(12, "1.1.1.3", "c"), 2);
    table.Release(10);
    table.Release(12);
    QCOMPARE(table.Occupy(13, "1.1.1.4", "d"), 0);
    QCOMPARE(table.Occupy(14, "1.1.1.5", "e"), 2);
    QCOMPARE(table[1].Socket, TIpSocket(11));
}

// With handles 100 up to 100 + Count - 1 in every slot, the next Occupy returns -1 and records the
// handle nowhere, so SlotOf(200) finds nothing.
void TestUserSlots::occupyWithTableFull()
{
    TUserSlots table;
    for (int i = 0; i < TUserSlots::Count; ++i)
        QCOMPARE(table.Occupy(100 + i, "x", "y"), i);
    QCOMPARE(table.Occupy(200, "x", "y"), -1);
    QVERIFY(!table.SlotOf(200));
}

// Releasing a handle that holds no slot returns an empty name and leaves slot 0's socket and name
// as they were.
void TestUserSlots::releaseUnknownHandle()
{
    TUserSlots table;
    table.Occupy(7, "1.2.3.4", "h");
    table.RegisterName(7, "Bob");
    QCOMPARE(table.Release(8), QByteArray());
    QCOMPARE(table[0].Socket, TIpSocket(7));
    QCOMPARE(table[0].UserName, QByteArray("Bob"));
}

// Release hands back the name the slot held and clears both socket and name, so the name is free
// again for the next user.
void TestUserSlots::releaseHandsBackName()
{
    TUserSlots table;
    table.Occupy(7, "1.2.3.4", "h");
    table.RegisterName(7, "Bob");
    QCOMPARE(table.Release(7), QByteArray("Bob"));
    QCOMPARE(table[0].Socket, NoSocket);
    QVERIFY(table[0].UserName.isEmpty());
    QVERIFY(!table.HaveName("Bob"));
}

// A reused slot takes the new address and the new host name in full; neither the old host name nor
// the old user name survives.
void TestUserSlots::reuseOverwritesAddress()
{
    TUserSlots table;
    table.Occupy(1, "10.0.0.1", "old");
    table.Release(1);
    table.Occupy(2, "10.0.0.2", QString());
    QCOMPARE(table[0].IPAddress, QStringLiteral("10.0.0.2"));
    QCOMPARE(table[0].HostName, QString());
    QVERIFY(table[0].UserName.isEmpty());
}

// RegisterName fails for a handle without a slot and stores nothing, so a hello that comes before
// Occupy registers no name.
void TestUserSlots::registerNeedsSlot()
{
    TUserSlots table;
    QVERIFY(!table.RegisterName(5, "Bob"));
    QVERIFY(!table.HaveName("Bob"));
    table.Occupy(5, "1.1.1.1", QString());
    QVERIFY(table.RegisterName(5, "Bob"));
    QCOMPARE(table.SlotOf(5)->UserName, QByteArray("Bob"));
}

// SetHostName also needs the handle's slot. It changes only that slot's host name: handle 4 in
// slot 0 and the address of handle 5 in slot 1 stay as they were.
void TestUserSlots::hostNameArrivesLater()
{
    TUserSlots table;
    QVERIFY(!table.SetHostName(5, "late.lan"));
    table.Occupy(4, "1.1.1.1", QString());
    table.Occupy(5, "1.1.1.2", QString());
    QVERIFY(table.SetHostName(5, "late.lan"));
    QCOMPARE(table.SlotOf(5)->HostName, QStringLiteral("late.lan"));
    QCOMPARE(table.SlotOf(4)->HostName, QString());
    QCOMPARE(table.SlotOf(5)->IPAddress, QStringLiteral("1.1.1.2"));
}

// HaveName ignores case, also between the upper and lower forms of the high bytes in the umlaut,
// caron and y diaeresis rows. It compares whole names without trimming and keeps an umlaut letter
// apart from the plain letter.
void TestUserSlots::haveName_data()
{
    QTest::addColumn<QByteArray>("registered");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<bool>("taken");
    QTest::newRow("same") << QByteArray("Bob") << QByteArray("Bob") << true;
    QTest::newRow("upper case") << QByteArray("Bob") << QByteArray("BOB") << true;
    QTest::newRow("umlaut case") << QByteArray("\xC4rger") << QByteArray("\xE4RGER") << true;
    QTest::newRow("caron case") << QByteArray("\x8A") << QByteArray("\x9A") << true;
    QTest::newRow("y diaeresis case") << QByteArray("\x9F") << QByteArray("\xFF") << true;
    QTest::newRow("other name") << QByteArray("Bob") << QByteArray("Bobby") << false;
    QTest::newRow("not trimmed") << QByteArray("Bob") << QByteArray(" Bob") << false;
    QTest::newRow("umlaut is not a") << QByteArray("\xE4") << QByteArray("a") << false;
    // The empty name counts as taken because the table keeps one free slot, and that slot's empty
    // name matches.
    QTest::newRow("empty always taken") << QByteArray("Bob") << QByteArray() << true;
}

void TestUserSlots::haveName()
{
    QFETCH(QByteArray, registered);
    QFETCH(QByteArray, asked);
    QFETCH(bool, taken);
    TUserSlots table;
    // Fourteen named users; the last slot stays free.
    for (int i = 0; i < TUserSlots::Count - 1; ++i) {
        table.Occupy(i + 1, "1.1.1.1", QString());
        table.RegisterName(i + 1, "user" + QByteArray::number(i));
    }
    // Handle Count - 1 is the last occupied one, in slot Count - 2; registering again replaces its
    // name, so with Count at 15, handle 14 goes from user13 to the row's name.
    table.RegisterName(TUserSlots::Count - 1, registered);
    QCOMPARE(table.HaveName(asked), taken);
}

void TestUserSlots::haveNameSeesFreeSlotsOnly()
{
    TUserSlots table;
    for (int i = 0; i < TUserSlots::Count; ++i) {
        table.Occupy(i + 1, "1.1.1.1", QString());
        table.RegisterName(i + 1, "user" + QByteArray::number(i));
    }
    // With every slot named, nobody holds the empty name.
    QVERIFY(!table.HaveName(QByteArray()));
    // Releasing handle 3 clears slot 2's name, and HaveName then counts that empty name as held.
    table.Release(3);
    QVERIFY(table.HaveName(QByteArray()));
}

// FindClientByName trims the asked name, tabs and control bytes included, and ignores case. Stored
// names are not trimmed, so a name registered with its own spaces can never match a trimmed
// question.
void TestUserSlots::findClientByName_data()
{
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<TIpSocket>("socket");
    QTest::newRow("exact") << QByteArray("Bob") << TIpSocket(30);
    QTest::newRow("other case, spaces around") << QByteArray("  bob  ") << TIpSocket(30);
    QTest::newRow("tab and control bytes trimmed") << QByteArray("\t\x02"
                                                                 "BOB\x1F ")
                                                   << TIpSocket(30);
    // Handles 10 and 20 hold two case forms of one name; the earlier slot answers, so 10 wins.
    QTest::newRow("first of two equal in slot order") << QByteArray("\xE4lf") << TIpSocket(10);
    QTest::newRow("nobody") << QByteArray("Carol") << NoSocket;
    QTest::newRow("name with its own spaces never found") << QByteArray(" Eve ") << NoSocket;
}

void TestUserSlots::findClientByName()
{
    QFETCH(QByteArray, asked);
    QFETCH(TIpSocket, socket);
    TUserSlots table;
    // Handles 10 to 40 fill slots 0 to 3 in this order, which fixes which of the two equal names
    // comes first.
    table.Occupy(10, "1.1.1.1", QString());
    table.Occupy(20, "1.1.1.2", QString());
    table.Occupy(30, "1.1.1.3", QString());
    table.Occupy(40, "1.1.1.4", QString());
    table.RegisterName(10, "\xC4LF");
    table.RegisterName(20, "\xE4lf");
    table.RegisterName(30, "Bob");
    table.RegisterName(40, " Eve ");
    // A free slot still holds an empty name; it must not answer for a real name.
    QCOMPARE(table.FindClientByName(asked), socket);
}

// A name of only blanks trims to empty and meets the first slot without a name: while that is free
// slot 0 the answer is NoSocket, and once unnamed handle 20 sits in slot 1 behind Bob, 20 answers.
void TestUserSlots::emptyNameMeetsFirstNamelessSlot()
{
    TUserSlots table;
    QCOMPARE(table.FindClientByName("   "), NoSocket); // slot 0 is free
    table.Occupy(10, "1.1.1.1", QString());
    table.RegisterName(10, "Bob");
    table.Occupy(20, "1.1.1.2", QString()); // no hello yet
    QCOMPARE(table.FindClientByName("  "), TIpSocket(20));
}

// WithRegisteredSender overwrites the sender field, which starts at the third byte after the digit
// and the second byte, with the registered name. It keeps everything from the sender's closing
// separator on.
void TestUserSlots::withRegisteredSender_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("usable");
    // Whatever sender the client claims, here Mallory, is replaced by the registered Alice.
    QTest::newRow("talk") << QByteArray("4\x01Mallory\x01hi\x01") << QByteArray("Alice")
                          << QByteArray("4\x01"
                                        "Alice\x01hi\x01")
                          << true;
    QTest::newRow("own name") << QByteArray("4\x01"
                                            "Alice\x01hi\x01")
                              << QByteArray("Alice")
                              << QByteArray("4\x01"
                                            "Alice\x01hi\x01")
                              << true;
    // Control bytes in front of the sender, here a \x02, are dropped along with the claimed
    // sender.
    QTest::newRow("own name after blanks") << QByteArray("4\x01\x02"
                                                         "Alice\x01hi")
                                           << QByteArray("Alice")
                                           << QByteArray("4\x01"
                                                         "Alice\x01hi")
                                           << true;
    // The whole field is replaced, not just the name at its start: Alicex becomes Alice.
    QTest::newRow("name is only the start") << QByteArray("4\x01"
                                                          "Alicex\x01hi")
                                            << QByteArray("Alice")
                                            << QByteArray("4\x01"
                                                          "Alice\x01hi")
                                            << true;
    // In a private line only the first field is the sender; the recipient Bob and the body stay
    // untouched.
    QTest::newRow("private") << QByteArray("5\x01M\x01"
                                           "Bob\x01"
                                           "x\x01")
                             << QByteArray("Al")
                             << QByteArray("5\x01"
                                           "Al\x01"
                                           "Bob\x01"
                                           "x\x01")
                             << true;
    // Separator, tab and space bytes before the sender are skipped as blanks, so the result has a
    // single separator in front of the name.
    QTest::newRow("blanks before sender") << QByteArray("4\x01\x01\t M\x01"
                                                        "b\x01")
                                          << QByteArray("A")
                                          << QByteArray("4\x01"
                                                        "A\x01"
                                                        "b\x01")
                                          << true;
    // The second byte is kept as it stands, separator or not; the sender is read from the third
    // byte on.
    QTest::newRow("second byte not a separator") << QByteArray("4XM\x01"
                                                               "b")
                                                 << QByteArray("A")
                                                 << QByteArray("4XA\x01"
                                                               "b")
                                                 << true;
    QTest::newRow("name with spaces") << QByteArray("4\x01M\x01"
                                                    "b\x01")
                                      << QByteArray("A B")
                                      << QByteArray("4\x01"
                                                    "A B\x01"
                                                    "b\x01")
                                      << true;
    // A line that ends before any sender text, whether right after the digit, after its separator
    // or after separators only, comes back unchanged and gets no name.
    QTest::newRow("no fields") << QByteArray("4\x01") << QByteArray("A") << QByteArray("4\x01")
                               << true;
    QTest::newRow("only the digit")
        << QByteArray("4") << QByteArray("A") << QByteArray("4") << true;
    QTest::newRow("only blanks") << QByteArray("4\x01\x01\x01") << QByteArray("A")
                                 << QByteArray("4\x01\x01\x01") << true;
    // A name containing the separator byte yields no value, so no line is built from it.
    QTest::newRow("name with separator byte") << QByteArray("4\x01M\x01"
                                                            "b\x01")
                                              << QByteArray("\x01(1)") << QByteArray() << false;
}

void TestUserSlots::withRegisteredSender()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    QFETCH(bool, usable);
    // has_value is compared first, so *result is only read for rows that expect a line.
    const std::optional<QByteArray> result = WithRegisteredSender(line, name);
    QCOMPARE(result.has_value(), usable);
    if (usable)
        QCOMPARE(*result, expected);
}

QTEST_APPLESS_MAIN(TestUserSlots)
#include "tst_UserSlots.moc"
