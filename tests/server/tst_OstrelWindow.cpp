// The server window as the operator sees it: start and stop, the connection lines,
// disconnecting users, closing, and a port that is already taken.
#include "ChatTestClient.h"
#include "ServerFixture.h"
#include "SocketError.h"
#include "TranscriptView.h"
#include "WaitingGradient.h"
#include "fAbout.h"
#include "fOstrel.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTreeWidget>

using C = TChatTestClient;

namespace {
// Matches the connection line of a loopback client; \S* also accepts an empty host, which yields
// two spaces before the parenthesis.
const QRegularExpression ConnectLine(QStringLiteral("^Verbindung von \\S* \\(127\\.0\\.0\\.1\\)$"));

// Returns null when no such child exists; callers dereference it directly.
QPushButton *Button(TfrmMain &window, const char *name)
{
    return window.findChild<QPushButton *>(QLatin1String(name));
}

QString Status(TfrmMain &window)
{
    return window.findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
}

TWaitingGradient *Gradient(TfrmMain &window)
{
    return window.findChild<TWaitingGradient *>(QStringLiteral("lblGradient"));
}

// Stopped needs all four signs at once: status text, start enabled, stop disabled, and an inactive
// gradient ending in red.
bool Stopped(TfrmMain &window)
{
    return Status(window) == QStringLiteral("Server angehalten.") &&
           Button(window, "btnStart")->isEnabled() && !Button(window, "btnStop")->isEnabled() &&
           !Gradient(window)->Active() && Gradient(window)->EndColor() == QColor(Qt::red);
}

// Running also requires the disconnect-all button enabled and an active gradient ending in the
// colour (0, 0x80, 0).
bool Running(TfrmMain &window)
{
    return Status(window) == QStringLiteral("Server läuft.") &&
           !Button(window, "btnStart")->isEnabled() && Button(window, "btnStop")->isEnabled() &&
           Button(window, "btnCloseAllConn")->isEnabled() && Gradient(window)->Active() &&
           Gradient(window)->EndColor() == QColor(0, 0x80, 0);
}

// True when a fresh connection to port 3000 is refused.
bool Refused()
{
    // A fresh probe socket per call; wait returns false when no error arrives within 5000 ms, so a
    // port that accepts the connection yields false.
    QTcpSocket probe;
    QSignalSpy failed(&probe, &QTcpSocket::errorOccurred);
    probe.connectToHost(QHostAddress::LocalHost, 3000);
    return failed.wait(5000) && probe.error() == QAbstractSocket::ConnectionRefusedError;
}
} // namespace

// Each test gets a freshly shown window from ShowServerWindow, which starts the server listening
// on port 3000; cleanup closes it together with the test's clients.
class TestOstrelWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWhenShown();
    void stopAndStartAgain();
    void connectAndLeaveWithoutHello();
    void sixteenthClientTurnedAway();
    void stopWithThreeUsers();
    void disconnectSelectedUser();
    void clickButtonsOnUserTable_data();
    void clickButtonsOnUserTable();
    void accessibleNames_data();
    void accessibleNames();
    void disconnectAllKeepsListening();
    void closeWithUsersConnected_data();
    void closeWithUsersConnected();
    void portAlreadyTaken();
    void aboutCreditAndMenu();
    void oneRowPerConnection_data();
    void oneRowPerConnection();
    void namesDifferingOnlyByCase();
    void manyHellosKeepOneRow();

private:
    C *Joined(const QByteArray &name);

    std::unique_ptr<TfrmMain> FWindow;
    std::vector<std::unique_ptr<C>> FClients;
};

void TestOstrelWindow::init()
{
    FWindow = ShowServerWindow();
}

void TestOstrelWindow::cleanup()
{
    CloseServerWindow(FWindow, FClients);
}

C *TestOstrelWindow::Joined(const QByteArray &name)
{
    return JoinClient(FClients, name);
}

void TestOstrelWindow::startsWhenShown()
{
    TfrmMain &w = *FWindow;
    QVERIFY(Running(w));
    QVERIFY2(QRegularExpression(QStringLiteral("^Ostrel - [^ ]*\\([0-9.]*\\)$"))
                 .match(w.windowTitle())
                 .hasMatch(),
             qPrintable(w.windowTitle()));
    // The title is the fixed prefix followed by LocalHostInfo, the name and address form that the
    // regular expression above checks.
    QCOMPARE(w.windowTitle(), QStringLiteral("Ostrel - ") + w.LocalHostInfo());
    const QStringList lines = TranscriptLines(w);
    QCOMPARE(lines.size(), 1);
    // The start line begins with today's date in the system locale's short format, followed by a
    // space.
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    QVERIFY2(lines.first().startsWith(today + QLatin1Char(' ')), qPrintable(lines.first()));
    QVERIFY(lines.first().endsWith(QStringLiteral(": Ostrel wurde gestartet.")));
    // The time as the desktop writes it: hours, minutes, seconds, no time zone.
    const QString time = lines.first().mid(today.size() + 1).chopped(25);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}( [AP]M)?$"))
                 .match(time)
                 .hasMatch(),
             qPrintable(time));
    // 550 x 366 as the Windows design gives it, title bar and borders included.
    QCOMPARE(w.size(), QSize(542, 339));
    auto *pages = w.findChild<QTabWidget *>(QStringLiteral("pgMain"));
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(pages->tabText(0), QStringLiteral("Allgemeines"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Benutzer"));
    QTreeWidgetItem *header = UserTable(w).headerItem();
    QCOMPARE(header->text(0), QStringLiteral("Benutzername"));
    QCOMPARE(header->text(3), QStringLiteral("Client-Rechner"));
    QCOMPARE(UserTable(w).columnWidth(0), 200);
    // No row is selected yet, so disconnecting a user is not offered.
    QVERIFY(!Button(w, "btnCloseConn")->isEnabled());
}

void TestOstrelWindow::stopAndStartAgain()
{
    TfrmMain &w = *FWindow;
    QTest::mouseClick(Button(w, "btnStop"), Qt::LeftButton);
    QVERIFY(Stopped(w));
    QVERIFY(!Button(w, "btnCloseAllConn")->isEnabled());
    QVERIFY(TranscriptLines(w).last().endsWith(QStringLiteral(": Ostrel wurde angehalten.")));
    // After stopping, port 3000 refuses fresh connections.
    QVERIFY(Refused());
    QTest::mouseClick(Button(w, "btnStart"), Qt::LeftButton);
    QVERIFY(Running(w));
    QVERIFY(Joined("A"));
}

// A connection that never says hello still writes a connection line; on leaving, the others get a
// leave notice with an empty name and the list, and the transcript gains three lines in all.
void TestOstrelWindow::connectAndLeaveWithoutHello()
{
    C *a = Joined("A");
    QVERIFY(a);
    const int before = Transcript(*FWindow).LineCount();
    C x;
    QVERIFY(x.Connect());
    QTRY_COMPARE(Transcript(*FWindow).LineCount(), before + 1);
    x.Disconnect();
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(a->Lines, QByteArrayList({C::Left(""), C::UserList({"A"})}));
    QTRY_COMPARE(Transcript(*FWindow).LineCount(), before + 3);
    const QStringList lines = TranscriptLines(*FWindow, before);
    QVERIFY2(ConnectLine.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral(" hat den Chat verlassen."));
    QVERIFY2(LoopbackClosingLine.match(lines[2]).hasMatch(), qPrintable(lines[2]));
    QCOMPARE(UserRows(*FWindow), QStringList({"A"}));
    const QTreeWidgetItem *row = UserTable(*FWindow).topLevelItem(0);
    QCOMPARE(row->text(1), QStringLiteral("127.0.0.1"));
    bool numeric = false;
    // Column 2 holds a positive number, read with toUInt's success flag so that non-numeric text
    // fails.
    QVERIFY(row->text(2).toUInt(&numeric) > 0 && numeric);
}

// With 15 users joined, a sixteenth connection is accepted and then closed by the server; each
// user receives an empty-named leave notice and the unchanged list of 15.
void TestOstrelWindow::sixteenthClientTurnedAway()
{
    QByteArrayList names;
    for (int i = 0; i < 15; ++i) {
        names << "U" + QByteArray::number(i);
        QVERIFY(Joined(names.last()));
    }
    const int before = Transcript(*FWindow).LineCount();
    C extra;
    QVERIFY(extra.Connect());
    QVERIFY(extra.WaitForDisconnect());
    for (auto &client : FClients) {
        QVERIFY(client->WaitForLines(2));
        QCOMPARE(client->Lines, QByteArrayList({C::Left(""), C::UserList(names)}));
        QVERIFY(client->IsConnected());
    }
    // Only two transcript lines follow, the leave notice and the closing line, with no connection
    // line before them.
    QTRY_COMPARE(Transcript(*FWindow).LineCount(), before + 2);
    const QStringList lines = TranscriptLines(*FWindow, before);
    QCOMPARE(lines[0], QStringLiteral(" hat den Chat verlassen."));
    QVERIFY2(LoopbackClosingLine.match(lines[1]).hasMatch(), qPrintable(lines[1]));
    QCOMPARE(UserRows(*FWindow).size(), 15);
}

void TestOstrelWindow::stopWithThreeUsers()
{
    C *a = Joined("A");
    C *b = Joined("B");
    C *c = Joined("C");
    QVERIFY(a && b && c);
    const int before = Transcript(*FWindow).LineCount();
    Button(*FWindow, "btnStop")->click();
    QVERIFY(Stopped(*FWindow));
    VerifyStopOfThree(a, b, c, TranscriptLines(*FWindow, before));
    // VerifyStopOfThree reports through QTest, so a failure inside it ends this test before the
    // remaining checks run.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(UserRows(*FWindow).isEmpty());
    QVERIFY(Refused());
}

void TestOstrelWindow::disconnectSelectedUser()
{
    C *a = Joined("A");
    C *b = Joined("B");
    C *c = Joined("C");
    QVERIFY(a && b && c);
    TfrmMain &w = *FWindow;
    w.findChild<QTabWidget *>(QStringLiteral("pgMain"))->setCurrentIndex(1);
    QTreeWidget &table = UserTable(w);
    QTRY_VERIFY(table.isVisible());
    // Row 1 is B, since rows follow join order.
    const QRect rowRect = table.visualItemRect(table.topLevelItem(1));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowRect.center());
    QVERIFY(Button(w, "btnCloseConn")->isEnabled());
    QTest::mouseClick(Button(w, "btnCloseConn"), Qt::LeftButton);
    QVERIFY(b->WaitForDisconnect());
    for (C *client : {a, c}) {
        QVERIFY(client->WaitForLines(2));
        QCOMPARE(client->TakeLines(), QByteArrayList({C::Left("B"), C::UserList({"A", "C"})}));
    }
    QCOMPARE(UserRows(w), QStringList({"A", "C"}));

    // The user is gone: pressing again touches nobody else.
    QVERIFY(table.selectedItems().isEmpty());
    QTest::mouseClick(Button(w, "btnCloseConn"), Qt::LeftButton);
    a->Send(C::Talk("A", "noch da"));
    QVERIFY(c->WaitForLines(1));
    QCOMPARE(c->Lines, QByteArrayList({C::Talk("A", "noch da")}));
    QVERIFY(a->IsConnected() && c->IsConnected());
    QCOMPARE(UserRows(w), QStringList({"A", "C"}));
}

void TestOstrelWindow::clickButtonsOnUserTable_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("enables");
    QTest::newRow("left") << int(Qt::LeftButton) << true;
    QTest::newRow("right") << int(Qt::RightButton) << false;
    QTest::newRow("middle") << int(Qt::MiddleButton) << false;
}

// Only a left click on a user's row offers "Benutzer trennen".
void TestOstrelWindow::clickButtonsOnUserTable()
{
    QFETCH(int, button);
    QFETCH(bool, enables);
    QVERIFY(Joined("A"));
    TfrmMain &w = *FWindow;
    w.findChild<QTabWidget *>(QStringLiteral("pgMain"))->setCurrentIndex(1);
    QTreeWidget &table = UserTable(w);
    QTRY_VERIFY(table.isVisible());
    QTRY_COMPARE(table.topLevelItemCount(), 1);
    const QRect rowRect = table.visualItemRect(table.topLevelItem(0));
    // The data column stores the button as int; it is cast back to Qt::MouseButton here.
    QTest::mouseClick(table.viewport(), Qt::MouseButton(button), {}, rowRect.center());
    QCOMPARE(Button(w, "btnCloseConn")->isEnabled(), enables);
}

void TestOstrelWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");
    QTest::newRow("transcript") << "redServerMessages"
                                << "Meldungen";
    QTest::newRow("user table") << "lvConnUsers"
                                << "Angemeldete Benutzer";
    // Expects an empty accessible name; every row still requires a non-empty accessible
    // description.
    QTest::newRow("status") << "lblStatus"
                            << "";
}

void TestOstrelWindow::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    auto *widget = FWindow->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), accessibleName); // empty: the label's text names it
    QVERIFY(!widget->accessibleDescription().isEmpty());
}

void TestOstrelWindow::disconnectAllKeepsListening()
{
    C *a = Joined("A");
    C *b = Joined("B");
    QVERIFY(a && b);
    Button(*FWindow, "btnCloseAllConn")->click();
    QVERIFY(a->WaitForDisconnect());
    QVERIFY(b->WaitForDisconnect());
    // A still receives B's leave notice and the list before its own connection is closed.
    QCOMPARE(a->Lines, QByteArrayList({C::Left("B"), C::UserList({"A"})}));
    // Disconnecting all users leaves the server listening, so a new client can join right after.
    QVERIFY(Running(*FWindow));
    QVERIFY(UserRows(*FWindow).isEmpty());
    QVERIFY(Joined("C"));
}

void TestOstrelWindow::closeWithUsersConnected_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("general tab") << QStringLiteral("btnClose2");
    QTest::newRow("users tab") << QStringLiteral("btnClose");
}

// Either close button hides the window, disconnects every client, stops the server and frees port
// 3000.
void TestOstrelWindow::closeWithUsersConnected()
{
    QFETCH(QString, button);
    C *a = Joined("A");
    C *b = Joined("B");
    QVERIFY(a && b);
    FWindow->findChild<QPushButton *>(button)->click();
    QVERIFY(!FWindow->isVisible());
    QVERIFY(a->WaitForDisconnect());
    QVERIFY(b->WaitForDisconnect());
    QCOMPARE(a->Lines, QByteArrayList({C::Left("B"), C::UserList({"A"})}));
    QVERIFY(Stopped(*FWindow));
    QVERIFY(Refused());
}

void TestOstrelWindow::portAlreadyTaken()
{
    // Closes the fixture's window first so that port 3000 is free for the blocker.
    cleanup();
    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::Any, 3000));
    // Not shown, so it has not started; btnStartClick is called directly and its exception reaches
    // this test.
    TfrmMain w;
    try {
        w.btnStartClick();
        QFAIL("start on a taken port did not raise");
    } catch (const ESocketError &e) {
        // The test expects this code together with the "Address already in use" message from the
        // bind.
        QCOMPARE(e.Code(), 10048);
        QCOMPARE(e.Message(),
                 QStringLiteral("WinSock Error (10048): Address already in use, on API 'Bind'"));
    }
    QVERIFY(Stopped(w));
    // A failed start writes no transcript line and leaves the window stopped.
    QCOMPARE(Transcript(w).LineCount(), 0);
    blocker.close();
    // Once the blocker closes, the same window starts and accepts a join.
    w.btnStartClick();
    QVERIFY(Running(w));
    C a;
    QVERIFY(a.Join("A"));
    w.close();
}

void TestOstrelWindow::aboutCreditAndMenu()
{
    cleanup();
    TfrmAbout about;
    // The global is set only while the window is created, which adds the network components credit
    // to this about form, and is reset before about goes out of scope.
    frmAbout = &about;
    const QString before = about.Components();
    auto window = ShowServerWindow();
    frmAbout = nullptr;
    QCOMPARE(about.Components(), before + NetworkComponentsCredit(2));
    const QMenu *menu = window->findChild<QMenu *>();
    QVERIFY(menu);
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    QVERIFY2(texts.contains(QStringLiteral("&Info über...")), qPrintable(texts.join(u'|')));
    window->close();
}

// The caption is the name registered by the last hello. "own name again" gives Ben(1) because the
// connection's current name counts as taken; "back to the first" gives Ben because renaming to
// Carl freed it.
void TestOstrelWindow::oneRowPerConnection_data()
{
    QTest::addColumn<QByteArrayList>("hellos");
    QTest::addColumn<QString>("caption");
    QTest::newRow("second hello") << QByteArrayList({"Ben", "Carl"}) << QStringLiteral("Carl");
    QTest::newRow("third hello") << QByteArrayList({"Ben", "Carl", "Dora"})
                                 << QStringLiteral("Dora");
    QTest::newRow("own name again") << QByteArrayList({"Ben", "Ben"}) << QStringLiteral("Ben(1)");
    QTest::newRow("back to the first")
        << QByteArrayList({"Ben", "Carl", "Ben"}) << QStringLiteral("Ben");
}

void TestOstrelWindow::oneRowPerConnection()
{
    QFETCH(QByteArrayList, hellos);
    QFETCH(QString, caption);
    C *a = Joined("A");
    QVERIFY(a);
    C *b = Joined(hellos.first());
    QVERIFY(b);
    const QTreeWidgetItem *row = UserTable(*FWindow).topLevelItem(1);
    // Columns 1 to 3 of b's row, captured after its first hello, must be the same after every
    // rename.
    const QStringList columns = {row->text(1), row->text(2), row->text(3)};
    for (const QByteArray &name : hellos.mid(1)) {
        b->Send(C::Hello(name));
        // Each rename sends A a join notice and the list; clearing keeps the next wait counting
        // from zero.
        QVERIFY(a->WaitForLines(2));
        a->Lines.clear();
    }
    QCOMPARE(UserRows(*FWindow), QStringList({"A", caption}));
    row = UserTable(*FWindow).topLevelItem(1);
    QCOMPARE(QStringList({row->text(1), row->text(2), row->text(3)}), columns);
    b->Disconnect();
    QVERIFY(a->WaitForLines(2));
    QCOMPARE(UserRows(*FWindow), QStringList({"A"}));
}

void TestOstrelWindow::namesDifferingOnlyByCase()
{
    // "Bob" is free again once its connection is renamed, so "bob" may take it.
    C *first = Joined("Bob");
    QVERIFY(first);
    first->Send(C::Hello("Carl"));
    QTRY_COMPARE(UserRows(*FWindow), QStringList({"Carl"}));
    // "bob" may take the name freed by the rename; "BOB" then clashes with "bob" ignoring case and
    // becomes BOB(1).
    C *second = Joined("bob");
    QVERIFY(second);
    C *third = Joined("BOB");
    QVERIFY(third);
    QCOMPARE(UserRows(*FWindow), QStringList({"Carl", "bob", "BOB(1)"}));
    second->Disconnect();
    QTRY_COMPARE(UserRows(*FWindow), QStringList({"Carl", "BOB(1)"}));
    // Once bob has left, the first connection gets plain Bob back, and its row keeps its place
    // ahead of BOB(1).
    first->Send(C::Hello("Bob"));
    QTRY_COMPARE(UserRows(*FWindow), QStringList({"Bob", "BOB(1)"}));
    third->Disconnect();
    QTRY_COMPARE(UserRows(*FWindow), QStringList({"Bob"}));
}

void TestOstrelWindow::manyHellosKeepOneRow()
{
    C *a = Joined("A");
    C *b = Joined("B");
    QVERIFY(a && b);
    constexpr int Hellos = 2000;
    QByteArray burst;
    // The hellos alternate N0 and N1, so no rename asks for the connection's current name; i =
    // 1999 is odd, so the last registered name is N1.
    for (int i = 0; i < Hellos; ++i)
        burst += C::Hello("N" + QByteArray::number(i % 2)) + "\r\n";
    // All 2000 hellos go out in one write, so the server reads many lines from a single arrival.
    b->SendRaw(burst);
    // Two lines to everyone per hello: join notice and user list.
    QVERIFY(a->WaitForLines(2 * Hellos));
    QCOMPARE(a->Lines.last(), C::UserList({"A", "N1"}));
    QCOMPARE(UserRows(*FWindow), QStringList({"A", "N1"}));
    b->Disconnect();
    // The disconnect adds the leave notice and list, two more lines.
    QVERIFY(a->WaitForLines(2 * Hellos + 2));
    QCOMPARE(UserRows(*FWindow), QStringList({"A"}));
}

QTEST_MAIN(TestOstrelWindow)
#include "tst_OstrelWindow.moc"
