// The Lumask window on the real echo layer and the real network facts, under the
// program's own application object: loopback, and a network of the test's own.
#include "AppTitle.h"
#include "IpIcmp.h"
#include "ModalAnswer.h"
#include "OwnNetns.h"
#include "VekApplication.h"
#include "VekExceptDlg.h"
#include "fMain.h"
#include "uVekNetwork.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Heading every run writes as its first line; the tests compare it followed by the address exactly
// as entered.
const QString Running = QStringLiteral("Ping wird ausgeführt für ");
// Text expected for each request that gets no answer within the time-out.
const QString TimedOut = QStringLiteral("Zeitüberschreitung der Anforderung.");

} // namespace

// Each test gets a fresh window built without an echo layer passed in, so the window creates its
// own real one; main runs the tests under TVekApplication rather than a plain test application.
class tst_LumaskLive : public QObject
{
    Q_OBJECT

private:
    // Looks up a named child of the current window; returns null if no child of that type has that
    // name, so callers must only pass names the window creates.
    template <class T> T *Child(const char *name) const
    {
        return FForm->findChild<T *>(QString::fromLatin1(name));
    }
    // Finds the echo component by type alone and takes the first TIcmpEcho child found.
    TIcmpEcho *Echo() const { return FForm->findChild<TIcmpEcho *>(); }
    QStringList Lines() const
    {
        // An empty memo yields one empty string here, not an empty list, so an expected
        // heading-only memo is a one-element list.
        return Child<QPlainTextEdit>("memPingResponse")->toPlainText().split(u'\n');
    }
    // Sets the edit text only; an address joins the history only once the ping handler runs.
    void SetAddress(const QString &text) { Child<QComboBox>("cmbAdresse")->setEditText(text); }
    // Builds the five-line statistics block for a run of exactly four requests.
    QStringList Statistics(const QString &address, int received, bool ok) const;

    // Created in init and destroyed in cleanup; closeWithRequestsOutstanding also resets it early,
    // and a second reset then does nothing.
    std::unique_ptr<TfrmMain> FForm;

private slots:
    void init();
    void cleanup() { FForm.reset(); }

    void realEchoLayer();
    void panelShowsSystemFacts();
    void loopbackRun();
    void unresolvableAddressReported();
    void noAnswerInOwnNetwork();
    void unreachableInOwnNetwork();
    void closeWithRequestsOutstanding();
};

void tst_LumaskLive::init()
{
    FForm = std::make_unique<TfrmMain>();
    FForm->show();
    // Clicks and repaints in the tests need a window that is really on screen, so init fails here
    // if exposure never comes.
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

// The leading empty string is the blank line between answers and statistics. Loss is 100 - 25 *
// received, which only holds for four sent; for example, received 3 gives "Verloren = 1" and
// "Verlust: 25 %".
QStringList tst_LumaskLive::Statistics(const QString &address, int received, bool ok) const
{
    return {QString(), QStringLiteral("Ping-Statistik für ") + address + ':',
            QStringLiteral("  Pakete: Gesendet = 4, Empfangen = %1, Verloren = %2")
                .arg(received)
                .arg(4 - received),
            QStringLiteral("  Verlust: %1 %").arg(100 - 25 * received),
            ok ? QStringLiteral("Ping war erfolgreich.")
               : QStringLiteral("Ping war nicht erfolgreich.")};
}

void tst_LumaskLive::realEchoLayer()
{
    // qobject_cast yields null unless the window's own echo layer is the real TIpIcmp.
    auto *echo = qobject_cast<TIpIcmp *>(Echo());
    QVERIFY(echo);
    QCOMPARE(echo->Timeout, 4000);
    // The 20-character packet text is padded with 'a' up to the 32-byte packet size, so it ends in
    // twelve 'a's.
    QCOMPARE(IcmpPayload(echo->PacketData, echo->PacketSize),
             QByteArrayLiteral("Lumask und Ping Demoaaaaaaaaaaaa"));
}

void tst_LumaskLive::panelShowsSystemFacts()
{
    // Expected values come live from the same helpers, because the labels show this machine's own
    // address, name and MAC.
    const QString ip = GetLocalIP();
    QCOMPARE(Child<QLabel>("lblIP")->text(), ip);
    QCOMPARE(Child<QLabel>("lblCompName")->text(), IPAddrToName(ip));
    QCOMPARE(Child<QLabel>("lblMAC")->text(), GetMACAdress());

    // The labels are cleared first so the menu action must refill them; otherwise the check would
    // pass on the values set at construction.
    for (const char *name : {"lblIP", "lblCompName", "lblMAC"})
        Child<QLabel>(name)->clear();
    FForm->PopupMenu1->actions().at(0)->trigger(); // "Aktualisieren"
    QCOMPARE(Child<QLabel>("lblIP")->text(), ip);
    QCOMPARE(Child<QLabel>("lblCompName")->text(), IPAddrToName(ip));
    QCOMPARE(Child<QLabel>("lblMAC")->text(), GetMACAdress());
}

void tst_LumaskLive::loopbackRun()
{
    const QString address = QStringLiteral("127.0.0.1");
    SetAddress(address);
    // The spy is attached before the click so a completion during the click is not missed.
    QSignalSpy complete(Echo(), &TIcmpEcho::OnPingComplete);
    QTest::mouseClick(Child<QPushButton>("btnPing"), Qt::LeftButton);
    // 15000 ms is only a failure bound, not the expected length of the run.
    QVERIFY(complete.wait(15000));

    const QStringList lines = Lines();
    // Ten lines: heading, four answers, blank line, and four statistics lines.
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.first(), Running + address);
    // A zero round trip prints "Zeit< 1 ms", anything else "Zeit=N ms" without a leading zero; TTL
    // is any positive number because the system sets it.
    static const QRegularExpression answer(
        QStringLiteral("^Antwort von 127\\.0\\.0\\.1: Bytes=32( Zeit< 1 ms| Zeit=[1-9]\\d* ms)"
                       "  TTL=[1-9]\\d*$"));
    for (int i = 1; i <= 4; ++i)
        QVERIFY2(answer.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    QCOMPARE(lines.mid(5), Statistics(address, 4, true));
}

// 0.0.0.0 names no host: the error goes to the program's report, the window goes on.
void tst_LumaskLive::unresolvableAddressReported()
{
    const QString address = QStringLiteral("0.0.0.0");
    // The log path is derived from the executable's path; deleting it first means the later read
    // sees only this run's entry.
    const QString logPath = TAppTitle::ErrorLogPath(QCoreApplication::applicationFilePath());
    QFile::remove(logPath);
    SetAddress(address);
    QString message;
    // AnswerModal runs the click and passes the modal dialog raised during it to the second
    // lambda; its result tells whether such a dialog appeared.
    const bool shown =
        AnswerModal([&] { QTest::mouseClick(Child<QPushButton>("btnPing"), Qt::LeftButton); },
                    [&](QDialog *dialog) {
                        auto *report = qobject_cast<TVekExceptDlg *>(dialog);
                        QVERIFY(report);
                        message = report->lblMessage->text();
                    });
    QVERIFY(shown);
    // The error code must appear both in the dialog text and in the log file.
    QVERIFY2(message.contains(QStringLiteral("11001")), qPrintable(message));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("11001"));
    log.close();
    QFile::remove(logPath);
    // Only the heading remains and the address is already in the history, so both happen before
    // the lookup that fails.
    QCOMPARE(Lines(), QStringList{Running + address});
    QCOMPARE(Child<QComboBox>("cmbAdresse")->itemText(0), address);

    // A loopback run right after the error shows the window still works.
    SetAddress(QStringLiteral("127.0.0.1"));
    QSignalSpy complete(Echo(), &TIcmpEcho::OnPingComplete);
    QTest::mouseClick(Child<QPushButton>("btnPing"), Qt::LeftButton);
    QVERIFY(complete.wait(15000));
    QCOMPARE(Lines().last(), QStringLiteral("Ping war erfolgreich."));
}

// All four requests wait at once: a run without answers ends after about one time-out.
void tst_LumaskLive::noAnswerInOwnNetwork()
{
    TOwnNetns net;
    // Without its own network the test is skipped, not failed; Failure() gives the reason.
    if (!net.Failure().isEmpty())
        QSKIP(qPrintable(net.Failure()));
    const QString address = QString::fromLatin1(TOwnNetns::FarAddress);
    SetAddress(address);
    QSignalSpy complete(Echo(), &TIcmpEcho::OnPingComplete);
    QElapsedTimer clock;
    clock.start();
    // The handler runs through InNear so its requests go out inside the test's network; InNear
    // must report that it could run there.
    QVERIFY(net.InNear([this] { FForm->btnPingClick(); }));
    QVERIFY(complete.wait(20000));
    // The elapsed time is only logged, never asserted; the 20000 ms wait is the failure bound.
    qInfo("four unanswered requests ended after %lld ms", clock.elapsed());
    QCOMPARE(Lines(), QStringList({Running + address, TimedOut, TimedOut, TimedOut, TimedOut}) +
                          Statistics(address, 0, false));
}

// Every request to this address is answered by a report from 192.0.2.2. Each one prints like an
// answer line, yet the statistics count none as received.
void tst_LumaskLive::unreachableInOwnNetwork()
{
    TOwnNetns net;
    if (!net.Failure().isEmpty())
        QSKIP(qPrintable(net.Failure()));
    const QString address = QString::fromLatin1(TOwnNetns::UnreachableAddress);
    SetAddress(address);
    QSignalSpy complete(Echo(), &TIcmpEcho::OnPingComplete);
    QVERIFY(net.InNear([this] { FForm->btnPingClick(); }));
    QVERIFY(complete.wait(20000));
    const QStringList lines = Lines();
    QCOMPARE(lines.size(), 10);
    // Bytes and TTL are any digits here, because the reports carry their own values rather than
    // the 32-byte payload.
    static const QRegularExpression report(QStringLiteral(
        "^Antwort von 192\\.0\\.2\\.2: Bytes=\\d+( Zeit< 1 ms| Zeit=[1-9]\\d* ms)  TTL=\\d+$"));
    for (int i = 1; i <= 4; ++i)
        QVERIFY2(report.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    QCOMPARE(lines.mid(5), Statistics(address, 0, false));
}

// The program's loop ends when its window closes, with requests still outstanding,
// and the window goes without waiting for them.
void tst_LumaskLive::closeWithRequestsOutstanding()
{
    TOwnNetns net;
    if (!net.Failure().isEmpty())
        QSKIP(qPrintable(net.Failure()));
    const QString address = QString::fromLatin1(TOwnNetns::FarAddress);
    SetAddress(address);
    // Counts per-request results; it must stay at zero because the window closes before any
    // request ends.
    QSignalSpy echo(Echo(), &TIcmpEcho::OnIcmpEcho);
    QVERIFY(net.InNear([this] { FForm->btnPingClick(); }));
    // Only the heading is shown, so all four requests are still outstanding.
    QCOMPARE(Lines(), QStringList{Running + address});

    QElapsedTimer clock;
    clock.start();
    // The close is queued so that it runs inside the loop QApplication::exec starts next; exec
    // returning 0 shows the loop ended once the window closed.
    QTimer::singleShot(0, FForm.get(), &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
    // The window and its echo layer are destroyed with the requests still pending; the time this
    // takes is logged, not checked.
    FForm.reset();
    qInfo("closing with four requests outstanding took %lld ms", clock.elapsed());
    QCOMPARE(echo.count(), 0);
}

int main(int argc, char **argv)
{
    // The tests run under the program's own application object instead of QTEST_MAIN's, so errors
    // leaving a click go to the program's error report.
    TVekApplication app(argc, argv);
    tst_LumaskLive test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LumaskLive.moc"
