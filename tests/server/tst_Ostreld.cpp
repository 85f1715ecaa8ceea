// The headless server end to end: a process of its own on port 3000, real clients on
// 127.0.0.1, its transcript on standard output, its errors on standard error, and the
// stop by signal that closes every connection as closing the window does.
#include "ChatTestClient.h"
#include "OstreldProcess.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <vector>

using C = TChatTestClient;

namespace {
// Splits a transcript line into a stamp of the form yyyy-MM-ddThh:mm:ss, to the second and with no
// zone, in group 1, and the text after the single space in group 2.
const QRegularExpression
    StampedLine(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}) (.*)$"));
// One such line per accepted connection: the host name may be empty (\S*), but the address must be
// loopback, so counting matches counts this test's clients.
const QRegularExpression ConnectLine(QStringLiteral("^Verbindung von \\S* \\(127\\.0\\.0\\.1\\)$"));
} // namespace

class TestOstreld : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void joinRelayAndPrivate();
    void stopBySignal_data();
    void stopBySignal();
    void portTaken();
    void transcriptStampedInOrder();
    void noGuiLibraries();
    void version();

private:
    C *Joined(const QByteArray &name);
    bool AllIntroduced(int connections) const;

    std::unique_ptr<TOstreldProcess> FServer;
    std::vector<std::unique_ptr<C>> FClients;
};

// Each test gets a fresh process object that is not yet running; tests start it themselves with
// Start, or with Launch when it is expected to fail.
void TestOstreld::init()
{
    FServer = std::make_unique<TOstreldProcess>();
}

void TestOstreld::cleanup()
{
    // Clients are dropped first. The server is stopped only if it still runs, because tests such
    // as portTaken end with it already exited.
    FClients.clear();
    if (FServer->Running())
        FServer->Stop();
    FServer.reset();
}

C *TestOstreld::Joined(const QByteArray &name)
{
    // JoinClient stores the client in FClients, which owns it; the returned pointer may be null,
    // so callers check it.
    return JoinClient(FClients, name);
}

bool TestOstreld::AllIntroduced(int connections) const
{
    // Polls for up to 10 s and needs exactly this many connect lines, so one line too many fails
    // just as a timeout does.
    return QTest::qWaitFor(
        [&] { return FServer->Lines().filter(ConnectLine).size() == connections; }, 10000);
}

void TestOstreld::joinRelayAndPrivate()
{
    QVERIFY(FServer->Start());
    C *anna = Joined("Anna");
    QVERIFY(anna);
    // Bob connects by hand and asks for the name already taken, so the server hands him "Anna(1)",
    // and both clients see the same join and list.
    FClients.push_back(std::make_unique<C>());
    C *bob = FClients.back().get();
    QVERIFY(bob->Connect());
    bob->Send(C::Hello("Anna"));
    const QByteArrayList join{C::Joined("Anna(1)"), C::UserList({"Anna", "Anna(1)"})};
    QVERIFY(bob->WaitForLines(2));
    QVERIFY(anna->WaitForLines(2));
    QCOMPARE(bob->TakeLines(), join);
    QCOMPARE(anna->TakeLines(), join);

    // The sender name inside the message is ignored; the relay names the connection's own name,
    // "Anna(1)".
    bob->Send(C::Talk("Mallory", "Hallo"));
    for (C *client : {anna, bob}) {
        QVERIFY(client->WaitForLines(1));
        QCOMPARE(client->TakeLines(), QByteArrayList({C::Talk("Anna(1)", "Hallo")}));
    }
    // Addressed to "anna" in lower case, yet it reaches Anna, and the sender gets an echo instead
    // of a copy.
    bob->Send(C::Private("Anna(1)", "anna", "psst"));
    QVERIFY(anna->WaitForLines(1));
    QVERIFY(bob->WaitForLines(1));
    QCOMPARE(anna->TakeLines(), QByteArrayList({C::Private("Anna(1)", "anna", "psst")}));
    QCOMPARE(bob->TakeLines(), QByteArrayList({C::Echo("Anna(1)", "anna", "psst")}));
    QTRY_VERIFY(
        FServer->Lines().contains(QStringLiteral("Private Nachricht von Anna(1) an anna:")));
}

void TestOstreld::stopBySignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestOstreld::stopBySignal()
{
    QFETCH(int, signalNumber);
    QVERIFY(FServer->Start());
    C *a = Joined("A");
    C *b = Joined("B");
    C *c = Joined("C");
    QVERIFY(a && b && c);
    // All three connections and C's join must be in the transcript before the count is taken, so
    // the lines read from `before` on are only those of the stop.
    QVERIFY(AllIntroduced(3));
    QTRY_VERIFY(FServer->Lines().contains(QStringLiteral("C hat den Chat betreten.")));
    const int before = FServer->LineCount();
    QVERIFY(FServer->Stop(signalNumber));
    QCOMPARE(FServer->ExitStatus(), QProcess::NormalExit);
    QCOMPARE(FServer->ExitCode(), 0);
    // Its one complaint: this test gives it no system bus, so no Avahi to be announced by.
    QCOMPARE(FServer->StandardError().count('\n'), 1);
    QVERIFY2(FServer->StandardError().startsWith(
                 "ostreld: not announced on the local network (no system D-Bus: "),
             FServer->StandardError().constData());
    // As the window's close: the newest connection first, each with its notice and list.
    VerifyStopOfThree(a, b, c, FServer->Lines(before));
}

void TestOstreld::portTaken()
{
    // Holds port 3000 on every address. Launch, not Start, is used because the server must fail at
    // bind and exit nonzero, writing only the exact error line and no stamped transcript lines.
    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::Any, 3000));
    FServer->Launch();
    QVERIFY(FServer->WaitForEnd());
    QCOMPARE(FServer->ExitStatus(), QProcess::NormalExit);
    QVERIFY(FServer->ExitCode() != 0);
    QCOMPARE(FServer->StandardError(),
             QByteArray("WinSock Error (10048): Address already in use, on API 'Bind'\n"));
    QVERIFY(FServer->StampedLines().isEmpty());
}

void TestOstreld::transcriptStampedInOrder()
{
    // Stamps carry only whole seconds, so the lower bound is moved back one second; otherwise a
    // first stamp truncated within the current second could fall before it.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(FServer->Start());
    // "Jürgen" as the client writes it, in Windows-1252.
    C *j = Joined("J\xFCrgen");
    QVERIFY(j);
    j->Send(C::Talk("J\xFCrgen", "Gr\xFC\xDF Gott"));
    QVERIFY(j->WaitForLines(1));
    j->Disconnect();
    // Waits for the closing line to be last, so the stop cannot cut the transcript short.
    QTRY_VERIFY(!FServer->Lines().isEmpty() &&
                LoopbackClosingLine.match(FServer->Lines().last()).hasMatch());
    QVERIFY(FServer->Stop());

    QStringList texts;
    QDateTime previous = started;
    for (const QString &line : FServer->StampedLines()) {
        const QRegularExpressionMatch match = StampedLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const QDateTime stamp = QDateTime::fromString(match.captured(1), Qt::ISODate);
        // Local time, in the order written, within the run.
        QVERIFY2(stamp.isValid() && stamp >= previous &&
                     stamp <= QDateTime::currentDateTime().addSecs(1),
                 qPrintable(line));
        previous = stamp;
        texts << match.captured(2);
    }
    // Eight texts are expected: start, connect, join, the speaker line and its message as two
    // lines, leave, close, and stop.
    QCOMPARE(texts.size(), 8);
    QVERIFY(texts[0].endsWith(QStringLiteral(": Ostrel wurde gestartet.")));
    QVERIFY2(ConnectLine.match(texts[1]).hasMatch(), qPrintable(texts[1]));
    QCOMPARE(texts.mid(2, 4),
             QStringList({QStringLiteral("J\u00FCrgen hat den Chat betreten."),
                          QStringLiteral("J\u00FCrgen:"), QStringLiteral("Gr\u00FC\u00DF Gott"),
                          QStringLiteral("J\u00FCrgen hat den Chat verlassen.")}));
    QVERIFY2(LoopbackClosingLine.match(texts[6]).hasMatch(), qPrintable(texts[6]));
    QVERIFY(texts[7].endsWith(QStringLiteral(": Ostrel wurde angehalten.")));
}

void TestOstreld::noGuiLibraries()
{
    QProcess ldd;
    // ldd lists the shared libraries the binary loads. Qt Network must be among them, Gui and
    // Widgets must not.
    ldd.start(QStringLiteral("ldd"), {TOstreldProcess::ProgramFile()});
    QTRY_COMPARE(ldd.state(), QProcess::NotRunning);
    QCOMPARE(ldd.exitCode(), 0);
    const QString needed = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    QVERIFY2(needed.contains(QStringLiteral("libQt6Network")), qPrintable(needed));
    QVERIFY2(!needed.contains(QStringLiteral("libQt6Gui")), qPrintable(needed));
    QVERIFY2(!needed.contains(QStringLiteral("libQt6Widgets")), qPrintable(needed));
}

void TestOstreld::version()
{
    QProcess program;
    // Expected to print a line beginning "ostreld " and exit with 0, without opening port 3000.
    program.start(TOstreldProcess::ProgramFile(), {QStringLiteral("--version")});
    QTRY_COMPARE(program.state(), QProcess::NotRunning);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardOutput().startsWith("ostreld "));
}

// A QCoreApplication main, so the test itself needs no display, and the moc include is required
// since Q_OBJECT sits in this source file.
QTEST_GUILESS_MAIN(TestOstreld)
#include "tst_Ostreld.moc"
