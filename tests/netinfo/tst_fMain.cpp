// The Lumask window driven through a scripted echo layer: the lines of a run, the
// statistics, the address history, the blank check and runs that overlap.
#include "ModalAnswer.h"
#include "ScriptedEcho.h"
#include "SystemPopup.h"
#include "fAbout.h"
#include "fMain.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Heading each run writes first, followed by the address as entered.
const QString Running = QStringLiteral("Ping wird ausgeführt für ");
// Text the window prints for a request that timed out.
const QString TimedOut = QStringLiteral("Zeitüberschreitung der Anforderung.");

// One scripted echo result; Play passes its fields to TScriptedEcho::Result in this order.
struct TScriptLine
{
    // The IpStatus value; in the rows below only IP_REQ_TIMED_OUT prints the time-out text, and
    // every other status prints an "Antwort von" line.
    quint32 Status;
    quint32 RoundTrip;
    QString From;
    // Printed as "TTL=", and Size as "Bytes=".
    quint8 Ttl;
    quint16 Size;
};
using TScript = QList<TScriptLine>;

TScriptLine Answer(quint32 roundTrip, const QString &from = QStringLiteral("127.0.0.1"),
                   quint8 ttl = 64)
{
    return {IpStatus::IP_SUCCESS, roundTrip, from, ttl, 32};
}

// A time-out; its round trip, TTL and size are zero because the window prints only the time-out
// text for it.
TScriptLine NoAnswer()
{
    return {IpStatus::IP_REQ_TIMED_OUT, 0, QStringLiteral("127.0.0.1"), 0, 0};
}

// Sent count and loss text are parameters here so fractional losses can be checked. For example,
// sent 3 and received 1 give "Verloren = 2", with the loss text supplied by the data row.
QStringList Statistics(const QString &address, int sent, int received, const QString &loss, bool ok)
{
    return {QString(), QStringLiteral("Ping-Statistik für ") + address + ':',
            QStringLiteral("  Pakete: Gesendet = %1, Empfangen = %2, Verloren = %3")
                .arg(sent)
                .arg(received)
                .arg(sent - received),
            QStringLiteral("  Verlust: ") + loss + QStringLiteral(" %"),
            ok ? QStringLiteral("Ping war erfolgreich.")
               : QStringLiteral("Ping war nicht erfolgreich.")};
}

} // namespace

// Lets TScript be a QTest data column that QFETCH can read back.
Q_DECLARE_METATYPE(TScript)

class tst_fMain : public QObject
{
    Q_OBJECT

private:
    void MakeForm();
    template <class T> T *Child(const char *name) const
    {
        return FForm->findChild<T *>(QString::fromLatin1(name));
    }
    QComboBox *Address() const { return Child<QComboBox>("cmbAdresse"); }
    QStringList History() const;
    QStringList Lines() const;
    void Ping(const QString &text);
    void Play(const TScript &script);

    std::unique_ptr<TfrmMain> FForm;
    // Handed to the window in MakeForm; echoSettings checks that the window becomes its parent.
    TScriptedEcho *FEcho = nullptr;
    QObject *FPainted = nullptr; // whose paint events FPaints counts
    // Counts only the paints of FPainted; a test resets it just before the action it measures.
    int FPaints = 0;

protected:
    // Counts paint events of the watched object and passes every event on unchanged, so painting
    // still happens.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FPainted && event->type() == QEvent::Paint)
            ++FPaints;
        return QObject::eventFilter(watched, event);
    }

private slots:
    void init() { MakeForm(); }
    void cleanup();

    void design();
    void geometry_data();
    void geometry();
    void echoSettings();
    void panelMenu();
    void aboutBox();

    void run_data();
    void run();
    void lossFormat_data();
    void lossFormat();
    void headingNamesEditedAddress();
    void firstLinePaintedBeforeLookup();
    void secondRunDuringFirst();
    void unresolvedAddress();
    void enterPressesPing();
    void altAFocusesAddress();
    void blankAddress_data();
    void blankAddress();
    void history_data();
    void history();
    void typedCaseKept_data();
    void typedCaseKept();
    void minimizeDisabled();
    void contextMenuKeys_data();
    void contextMenuKeys();
    void accessibleNames_data();
    void accessibleNames();
};

void tst_fMain::MakeForm()
{
    FEcho = new TScriptedEcho;
    // The window is given the scripted echo, so no real network request is made in this file.
    FForm = std::make_unique<TfrmMain>(FEcho);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

void tst_fMain::cleanup()
{
    FForm.reset();
    // aboutBox points frmAbout at a stack object, so it is cleared here before that object's
    // lifetime is relied on again.
    frmAbout = nullptr;
    // lossFormat changes the default locale; restoring C keeps decimal points in later statistics.
    QLocale::setDefault(QLocale::c());
}

// Combo items in order, which is the window's address history.
QStringList tst_fMain::History() const
{
    QStringList items;
    for (int i = 0; i < Address()->count(); ++i)
        items << Address()->itemText(i);
    return items;
}

QStringList tst_fMain::Lines() const
{
    return Child<QPlainTextEdit>("memPingResponse")->toPlainText().split(u'\n');
}

void tst_fMain::Ping(const QString &text)
{
    Address()->setEditText(text);
    // click() runs the handler synchronously, and the scripted echo then records the request
    // without answering.
    Child<QPushButton>("btnPing")->click();
}

// Feeds the results in script order and then ends the run; the window lists results in the order
// they arrive.
void tst_fMain::Play(const TScript &script)
{
    for (const TScriptLine &l : script)
        FEcho->Result(l.Status, l.RoundTrip, l.From, l.Ttl, l.Size);
    FEcho->Complete();
}

void tst_fMain::design()
{
    QCOMPARE(FForm->windowTitle(), QStringLiteral("Lumask & PING"));
    // 450 x 382 as the Windows design gives it, title bar and borders included.
    QCOMPARE(FForm->size(), QSize(442, 355));
    const Qt::WindowFlags flags = FForm->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    // The ampersand plus the buddy make Alt+A move focus to the address combo, as
    // altAFocusesAddress checks.
    QCOMPARE(Child<QLabel>("Label1")->text(), QStringLiteral("&Adresse:"));
    QCOMPARE(Child<QLabel>("Label1")->buddy(), Address());
    QVERIFY(Address()->isEditable());
    // With NoInsert the combo never adds entries by itself; history entries come only from the
    // ping handler.
    QCOMPARE(Address()->insertPolicy(), QComboBox::NoInsert);
    QCOMPARE(Child<QPushButton>("btnPing")->text(), QStringLiteral("&Ping"));
    // As default button it is pressed by Enter in the address field (enterPressesPing).
    QVERIFY(Child<QPushButton>("btnPing")->isDefault());

    auto *memo = Child<QPlainTextEdit>("memPingResponse");
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->font().family(), QStringLiteral("Liberation Mono"));
    QCOMPARE(memo->font().pixelSize(), 12);

    for (const char *name : {"lblIPInfo", "lblNameInfo", "lblMACInfo"}) {
        const QFont font = Child<QLabel>(name)->font();
        QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(font.pixelSize(), 16);
        QVERIFY(font.bold());
    }
    for (const char *name : {"lblIP", "lblCompName", "lblMAC"}) {
        auto *label = Child<QLabel>(name);
        QCOMPARE(label->font().family(), QStringLiteral("Liberation Mono"));
        QCOMPARE(label->font().pixelSize(), 16);
        // Shown values come from the network, so they are always plain text and never markup.
        QCOMPARE(label->textFormat(), Qt::PlainText); // a host name is never markup
    }
    QCOMPARE(Child<QLabel>("lblIPInfo")->text(), QStringLiteral("IP-Adresse:"));
    QCOMPARE(Child<QLabel>("lblNameInfo")->text(), QStringLiteral("Computername:"));
    QCOMPARE(Child<QLabel>("lblMACInfo")->text(), QStringLiteral("MAC-Adresse:"));
}

// Each rect is the widget's geometry relative to its parent; Panel1 spans the full 442-pixel
// client width.
void tst_fMain::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("Panel1") << "Panel1" << QRect(0, 0, 442, 105);
    QTest::newRow("lblIPInfo") << "lblIPInfo" << QRect(8, 8, 130, 19);
    QTest::newRow("lblNameInfo") << "lblNameInfo" << QRect(8, 40, 130, 19);
    QTest::newRow("lblMACInfo") << "lblMACInfo" << QRect(8, 72, 130, 19);
    QTest::newRow("lblIP") << "lblIP" << QRect(144, 8, 290, 19);
    QTest::newRow("lblCompName") << "lblCompName" << QRect(144, 40, 290, 19);
    QTest::newRow("lblMAC") << "lblMAC" << QRect(144, 72, 290, 19);
    QTest::newRow("Label1") << "Label1" << QRect(8, 124, 52, 13);
    QTest::newRow("cmbAdresse") << "cmbAdresse" << QRect(64, 120, 265, 21);
    QTest::newRow("btnPing") << "btnPing" << QRect(344, 118, 89, 25);
    QTest::newRow("memPingResponse") << "memPingResponse" << QRect(8, 152, 425, 193);
}

void tst_fMain::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    // findChild searches recursively, so widgets nested inside Panel1 are found by name too.
    auto *widget = FForm->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), rect);
}

void tst_fMain::echoSettings()
{
    QCOMPARE(FEcho->parent(), FForm.get());
    QCOMPARE(FEcho->Timeout, 4000);
    // 20 bytes of text are padded to PacketSize 32; the padded payload is checked just below.
    QCOMPARE(FEcho->PacketData, QByteArrayLiteral("Lumask und Ping Demo"));
    QCOMPARE(FEcho->PacketSize, 32);
    QCOMPARE(IcmpPayload(FEcho->PacketData, FEcho->PacketSize),
             QByteArrayLiteral("Lumask und Ping Demoaaaaaaaaaaaa"));
    QCOMPARE(FEcho->PacketTTL, 255);
    QVERIFY(FEcho->AllowFragmentation);
    // The window does not ask the echo layer to resolve names on its own.
    QVERIFY(!FEcho->ResolveAddress);
}

void tst_fMain::panelMenu()
{
    QMenu *menu = FForm->PopupMenu1;
    QVERIFY(menu);
    QStringList items;
    for (const QAction *action : menu->actions())
        items << action->text();
    QCOMPARE(items,
             (QStringList{QStringLiteral("Aktualisieren"), QStringLiteral("Info über ...")}));

    auto *panel = FForm->findChild<QWidget *>(QStringLiteral("Panel1"));
    // A mouse context-menu event at (20,20) in panel coordinates, with the matching global
    // position, sent straight to the panel in place of a real right click.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            panel->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(panel, &event);
    // QTRY allows the menu to appear after event processing instead of at once.
    QTRY_VERIFY(menu->isVisible());
    menu->hide();

    // The window's own menu ends with the same items.
    TSystemPopup *systemPopup = TSystemPopup::Of(FForm.get());
    QVERIFY(systemPopup);
    const QList<QAction *> systemItems = systemPopup->Menu()->actions();
    QVERIFY(systemItems.size() >= 2);
    // The last two system menu entries are the very same QAction objects as the panel menu's, so
    // both menus trigger the same slots.
    QCOMPARE(systemItems.mid(systemItems.size() - 2), menu->actions());

    // "Aktualisieren" fills the panel again.
    auto *ip = Child<QLabel>("lblIP");
    const QString shown = ip->text();
    // A stale text proves that "Aktualisieren" refills the label rather than leaving it alone.
    ip->setText(QStringLiteral("stale"));
    menu->actions().at(0)->trigger();
    QCOMPARE(ip->text(), shown);
}

void tst_fMain::aboutBox()
{
    // The window is destroyed and rebuilt only after frmAbout is set, because the credit is added
    // when the window is shown.
    FForm.reset();
    TfrmAbout about;
    frmAbout = &about;
    const QString before = about.Components();
    MakeForm();
    // The credit comes once, when the window is shown.
    QCOMPARE(about.Components(), before + NetworkComponentsCredit(1));

    QDialog *seen = nullptr;
    // Action 1 ("Info über ...") must open exactly the about box registered in frmAbout, and open
    // it modally.
    const bool shown = AnswerModal([&] { FForm->PopupMenu1->actions().at(1)->trigger(); },
                                   [&](QDialog *dialog) { seen = dialog; });
    QVERIFY(shown);
    QCOMPARE(seen, &about);
    // The window goes before the stack object frmAbout points at goes out of scope.
    FForm.reset();
}

// Each row gives scripted results in arrival order, the four expected result lines, the received
// count, the loss text and the success flag.
void tst_fMain::run_data()
{
    QTest::addColumn<TScript>("script");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("received");
    QTest::addColumn<QString>("loss");
    QTest::addColumn<bool>("ok");

    const QString ok1 = QStringLiteral("Antwort von 127.0.0.1: Bytes=32 Zeit=1 ms  TTL=64");
    QTest::newRow("four time-outs")
        << TScript{NoAnswer(), NoAnswer(), NoAnswer(), NoAnswer()}
        << QStringList{TimedOut, TimedOut, TimedOut, TimedOut} << 0 << "100" << false;
    QTest::newRow("one answer of four")
        << TScript{NoAnswer(), Answer(1), NoAnswer(), NoAnswer()}
        << QStringList{TimedOut, ok1, TimedOut, TimedOut} << 1 << "75" << true;
    QTest::newRow("three answers of four")
        << TScript{Answer(1), Answer(1), NoAnswer(), Answer(1)}
        << QStringList{ok1, ok1, TimedOut, ok1} << 3 << "25" << true;
    // A 0 ms round trip prints "Zeit< 1 ms", while 1 ms prints "Zeit=1 ms".
    QTest::newRow("0 ms and 1 ms round trips")
        << TScript{Answer(0), Answer(1), Answer(0), Answer(1)}
        << QStringList{QStringLiteral("Antwort von 127.0.0.1: Bytes=32 Zeit< 1 ms  TTL=64"), ok1,
                       QStringLiteral("Antwort von 127.0.0.1: Bytes=32 Zeit< 1 ms  TTL=64"), ok1}
        << 4 << "0" << true;
    // Numbers are printed without thousands separators, such as 3999 and Bytes=1472; the real size
    // is shown even when it differs from 32.
    QTest::newRow("numbers without separators")
        << TScript{Answer(3999, QStringLiteral("127.0.0.1"), 255),
                   NoAnswer(),
                   NoAnswer(),
                   {IpStatus::IP_SUCCESS, 1234, QStringLiteral("127.0.0.1"), 1, 1472}}
        << QStringList{QStringLiteral("Antwort von 127.0.0.1: Bytes=32 Zeit=3999 ms  TTL=255"),
                       TimedOut, TimedOut,
                       QStringLiteral("Antwort von 127.0.0.1: Bytes=1472 Zeit=1234 ms  TTL=1")}
        << 2 << "50" << true;
    // Lines keep arrival order; they are not sorted by sender or round trip.
    QTest::newRow("answers listed as they arrive")
        << TScript{Answer(7, QStringLiteral("127.0.0.4")), Answer(2, QStringLiteral("127.0.0.2")),
                   Answer(9, QStringLiteral("127.0.0.3")), Answer(1, QStringLiteral("127.0.0.1"))}
        << QStringList{QStringLiteral("Antwort von 127.0.0.4: Bytes=32 Zeit=7 ms  TTL=64"),
                       QStringLiteral("Antwort von 127.0.0.2: Bytes=32 Zeit=2 ms  TTL=64"),
                       QStringLiteral("Antwort von 127.0.0.3: Bytes=32 Zeit=9 ms  TTL=64"), ok1}
        << 4 << "0" << true;
    // An unreachable report prints like an answer with Bytes=0 but is not counted, so three of
    // four are received and the loss is 25.
    QTest::newRow("unreachable report is lost")
        << TScript{{IpStatus::IP_DEST_HOST_UNREACHABLE, 0, QStringLiteral("127.0.0.9"), 64, 0},
                   Answer(1),
                   Answer(1),
                   Answer(1)}
        << QStringList{QStringLiteral("Antwort von 127.0.0.9: Bytes=0 Zeit< 1 ms  TTL=64"), ok1,
                       ok1, ok1}
        << 3 << "25" << true;
    // Three reports and one time-out give zero received, a loss of 100 and "nicht erfolgreich"; a
    // report's round trip of 2 still prints as "Zeit=2 ms".
    QTest::newRow("only unreachable reports")
        << TScript{{IpStatus::IP_DEST_NET_UNREACHABLE, 2, QStringLiteral("127.0.0.9"), 63, 0},
                   {IpStatus::IP_DEST_NET_UNREACHABLE, 0, QStringLiteral("127.0.0.9"), 63, 0},
                   {IpStatus::IP_TTL_EXPIRED_TRANSIT, 0, QStringLiteral("127.0.0.8"), 62, 0},
                   NoAnswer()}
        << QStringList{QStringLiteral("Antwort von 127.0.0.9: Bytes=0 Zeit=2 ms  TTL=63"),
                       QStringLiteral("Antwort von 127.0.0.9: Bytes=0 Zeit< 1 ms  TTL=63"),
                       QStringLiteral("Antwort von 127.0.0.8: Bytes=0 Zeit< 1 ms  TTL=62"),
                       TimedOut}
        << 0 << "100" << false;
}

void tst_fMain::run()
{
    QFETCH(TScript, script);
    QFETCH(QStringList, lines);
    QFETCH(int, received);
    QFETCH(QString, loss);
    QFETCH(bool, ok);

    const QString address = QStringLiteral("127.0.0.1");
    Ping(address);
    // The scripted echo records each requested address and request count: one address and four
    // echoes per click.
    QCOMPARE(FEcho->Addresses, QStringList{address});
    QCOMPARE(FEcho->Counts, QList<int>{4});
    // Before Play only the heading is shown, since results arrive only when played.
    QCOMPARE(Lines(), QStringList{Running + address});
    Play(script);
    QCOMPARE(Lines(),
             QStringList{Running + address} + lines + Statistics(address, 4, received, loss, ok));
}

// Loss is lost/sent times 100. For 3 sent and 1 received, 2/3 gives 66.666…, which prints with 15
// significant digits as "66,6666666666667" in German; 2/7 gives "28,5714285714286".
void tst_fMain::lossFormat_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("received");
    QTest::addColumn<QString>("loss");
    QTest::newRow("German, whole") << "de_DE" << 4 << 3 << "25";
    QTest::newRow("German, fraction") << "de_DE" << 3 << 1 << "66,6666666666667";
    QTest::newRow("English, fraction") << "en_US" << 3 << 2 << "33.3333333333333";
    QTest::newRow("German, seventh") << "de_DE" << 7 << 5 << "28,5714285714286";
    QTest::newRow("German, all lost") << "de_DE" << 4 << 0 << "100";
}

// The loss takes the locale's decimal separator and at most 15 significant digits.
void tst_fMain::lossFormat()
{
    QFETCH(QString, locale);
    QFETCH(int, sent);
    QFETCH(int, received);
    QFETCH(QString, loss);

    QLocale::setDefault(QLocale(locale));
    // Makes the scripted echo report this sent count instead of four, which is the only way to
    // reach 3 or 7 sent.
    FEcho->SentOverride = sent;
    Ping(QStringLiteral("localhost"));
    // Only successes are delivered and the rest never arrive; Complete still ends the run.
    for (int i = 0; i < received; ++i)
        FEcho->Result(IpStatus::IP_SUCCESS, 1, QStringLiteral("127.0.0.1"));
    FEcho->Complete();
    // Only the last four lines are compared, leaving out the blank line via mid(1); success is
    // expected whenever at least one answer came.
    QCOMPARE(Lines().mid(Lines().size() - 4),
             Statistics(QStringLiteral("localhost"), sent, received, loss, received > 0).mid(1));
}

// The heading uses the address at click time, but the statistics heading takes the edit text at
// completion. Index 6 is that heading: 0 is the run heading, 1–4 the answers and 5 the blank line.
void tst_fMain::headingNamesEditedAddress()
{
    Ping(QStringLiteral("127.0.0.1"));
    Address()->setEditText(QStringLiteral("127.0.0.2"));
    Play({Answer(1), Answer(1), Answer(1), Answer(1)});
    const QStringList lines = Lines();
    QCOMPARE(lines.first(), Running + QStringLiteral("127.0.0.1"));
    QCOMPARE(lines.at(6), QStringLiteral("Ping-Statistik für 127.0.0.2:"));
}

// A name lookup blocks the window: the first line is on the screen before it starts.
void tst_fMain::firstLinePaintedBeforeLookup()
{
    auto *memo = Child<QPlainTextEdit>("memPingResponse");
    // A QPlainTextEdit paints on its viewport, so that is the object whose paints are counted.
    FPainted = memo->viewport();
    memo->viewport()->installEventFilter(this);
    QString textAtLookup;
    int paintsAtLookup = -1;
    // Called when the echo layer is asked to resolve a name; it captures the memo text and paint
    // count at that moment.
    FEcho->OnResolve = [&] {
        textAtLookup = memo->toPlainText();
        paintsAtLookup = FPaints;
    };
    Address()->setEditText(QStringLiteral("localhost"));
    // Reset just before the handler, so only paints caused by the click are counted.
    FPaints = 0;
    FForm->btnPingClick();
    QCOMPARE(textAtLookup, Running + QStringLiteral("localhost"));
    QVERIFY(paintsAtLookup > 0);
    // Cleared because the callback captures locals by reference that end with this test.
    FEcho->OnResolve = nullptr;
}

// Results of the first run that are still on their way when the second one starts
// are neither shown nor counted.
void tst_fMain::secondRunDuringFirst()
{
    Ping(QStringLiteral("127.0.0.1"));
    // One result arrives at once; the next two and the completion are queued, so they reach the
    // window only after the second run has started.
    FEcho->Result(IpStatus::IP_SUCCESS, 1, QStringLiteral("127.0.0.1"));
    FEcho->QueueResult(IpStatus::IP_SUCCESS, 1, QStringLiteral("127.0.0.1"));
    FEcho->QueueResult(IpStatus::IP_REQ_TIMED_OUT, 0, QStringLiteral("127.0.0.1"));
    FEcho->QueueComplete();

    Ping(QStringLiteral("127.0.0.2"));
    // Starting the second run clears the memo down to its own heading.
    QCOMPARE(Lines(), QStringList{Running + QStringLiteral("127.0.0.2")});
    QCOMPARE(FEcho->Addresses,
             (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}));
    const QString from = QStringLiteral("127.0.0.2");
    Play({Answer(2, from), NoAnswer(), Answer(3, from), Answer(4, from)});
    // None of the queued first-run results appear, and the statistics count only the four played
    // results.
    const QStringList expected =
        QStringList{Running + from,
                    QStringLiteral("Antwort von 127.0.0.2: Bytes=32 Zeit=2 ms  TTL=64"), TimedOut,
                    QStringLiteral("Antwort von 127.0.0.2: Bytes=32 Zeit=3 ms  TTL=64"),
                    QStringLiteral("Antwort von 127.0.0.2: Bytes=32 Zeit=4 ms  TTL=64")} +
        Statistics(from, 4, 3, QStringLiteral("25"), true);
    QCOMPARE(Lines(), expected);
}

// A name that does not resolve: the error leaves the handler for the program's error
// report, and the window keeps the first line and the history entry.
void tst_fMain::unresolvedAddress()
{
    Ping(QStringLiteral("127.0.0.1"));
    // Leftover results of the first run are queued so that processEvents below delivers them
    // during the failed run.
    FEcho->QueueResult(IpStatus::IP_SUCCESS, 1, QStringLiteral("127.0.0.1"));
    FEcho->QueueComplete();
    // Makes the scripted lookup fail, so the handler throws ESocketError.
    FEcho->HostNotFound = true;
    const QString name = QStringLiteral("nirgendwo.invalid");
    Address()->setEditText(name);
    // Called directly, the exception reaches the test; through a real click it would go to the
    // program's error report instead.
    QVERIFY_THROWS_EXCEPTION(ESocketError, FForm->btnPingClick());
    // Delivers the queued first-run results, which must not appear in the memo.
    QCoreApplication::processEvents();
    QCOMPARE(Lines(), QStringList{Running + name});
    // The name was added to the history before the lookup failed.
    QCOMPARE(History(), (QStringList{QStringLiteral("127.0.0.1"), name}));
    QCOMPARE(Address()->currentText(), name);

    // The window goes on: the next run works.
    FEcho->HostNotFound = false;
    Ping(QStringLiteral("127.0.0.1"));
    Play({Answer(1), Answer(1), Answer(1), Answer(1)});
    QCOMPARE(Lines().size(), 10);
    QCOMPARE(Lines().last(), QStringLiteral("Ping war erfolgreich."));
}

void tst_fMain::enterPressesPing()
{
    Address()->setFocus();
    QTest::keyClicks(Address(), QStringLiteral("127.0.0.1"));
    // Return in the combo presses the default button.
    QTest::keyClick(Address(), Qt::Key_Return);
    QCOMPARE(FEcho->Addresses, QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(History(), QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(Lines(), QStringList{Running + QStringLiteral("127.0.0.1")});
}

void tst_fMain::altAFocusesAddress()
{
    // Alt shortcuts work only in the active window, so the test waits for activation.
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    Child<QPushButton>("btnPing")->setFocus();
    QTest::keyClick(FForm.get(), Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(Address()->hasFocus());
}

void tst_fMain::blankAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
    QTest::newRow("tab and blanks") << QStringLiteral(" \t ");
    // Control characters are expected to count as blank, just like spaces and tabs.
    QTest::newRow("control characters") << QStringLiteral("\x01 \x1f");
}

void tst_fMain::blankAddress()
{
    QFETCH(QString, text);
    Ping(QStringLiteral("127.0.0.1"));
    Play({Answer(1), Answer(1), Answer(1), Answer(1)});
    // A finished run is left on screen so the test can check the rejected ping leaves it
    // untouched.
    const QStringList before = Lines();

    Address()->setEditText(text);
    QString caption, message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const bool shown = AnswerModal([&] { Child<QPushButton>("btnPing")->click(); },
                                   [&](QDialog *dialog) {
                                       auto *box = qobject_cast<QMessageBox *>(dialog);
                                       QVERIFY(box);
                                       caption = box->windowTitle();
                                       message = box->text();
                                       icon = box->icon();
                                   });
    QVERIFY(shown);
    QCOMPARE(caption, QStringLiteral("Information"));
    QCOMPARE(message, QStringLiteral("Bitte Adresse angeben!"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(History(), QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(Lines(), before);
    // Still one request: the blank address never reached the echo layer.
    QCOMPARE(FEcho->Addresses.size(), 1);
}

// Rows show that duplicates are matched ignoring letter case, umlauts included, while leading and
// trailing blanks count and only the whole text is compared.
void tst_fMain::history_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("history");
    QTest::newRow("appended, unsorted")
        << QStringList{"zeta", "alpha", "mu"} << QStringList{"zeta", "alpha", "mu"};
    QTest::newRow("other letter case")
        << QStringList{"localhost", "LOCALHOST", "LocalHost"} << QStringList{"localhost"};
    QTest::newRow("umlaut in other case")
        << QStringList{"büro-pc", "BÜRO-PC"} << QStringList{"büro-pc"};
    QTest::newRow("leading blank kept") << QStringList{" 127.0.0.1", "127.0.0.1", " 127.0.0.1"}
                                        << QStringList{" 127.0.0.1", "127.0.0.1"};
    QTest::newRow("trailing blank kept")
        << QStringList{"localhost ", "localhost"} << QStringList{"localhost ", "localhost"};
    QTest::newRow("whole text only") << QStringList{"localhost", "local", "localhost2"}
                                     << QStringList{"localhost", "local", "localhost2"};
}

// New addresses join the history at its end; the text goes to the echo layer as typed.
void tst_fMain::history()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, history);
    for (const QString &text : typed) {
        Ping(text);
        QCOMPARE(Lines(), QStringList{Running + text});
        QCOMPARE(Address()->currentText(), text);
    }
    QCOMPARE(History(), history);
    // The echo gets every typed text, duplicates and case variants included, even when the history
    // keeps only one entry.
    QCOMPARE(FEcho->Addresses, typed);
}

void tst_fMain::typedCaseKept_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("typed");
    QTest::newRow("upper case") << "localhost"
                                << "LOCALHOST";
    QTest::newRow("mixed case") << "localhost"
                                << "LocalHost";
    QTest::newRow("umlaut") << "büro-pc"
                            << "BÜRO-PC";
}

// Typed and sent with Enter, an address in another letter case than a history entry is
// pinged as typed, not as the entry is spelt.
void tst_fMain::typedCaseKept()
{
    QFETCH(QString, first);
    QFETCH(QString, typed);
    Ping(first);
    Play({Answer(1), Answer(1), Answer(1), Answer(1)});
    Address()->setFocus();
    // Selecting everything makes the keystrokes replace the previous address instead of adding to
    // it.
    Address()->lineEdit()->selectAll();
    QTest::keyClicks(Address(), typed);
    QTest::keyClick(Address(), Qt::Key_Return);
    // The second request goes out in the typed spelling, even though the history holds the other
    // case.
    QCOMPARE(FEcho->Addresses, (QStringList{first, typed}));
    QCOMPARE(Lines(), QStringList{Running + typed});
    QCOMPARE(Address()->currentText(), typed);
}

// The window has no minimise button, so its menu offers no minimising either.
void tst_fMain::minimizeDisabled()
{
    TSystemPopup *popup = TSystemPopup::Of(FForm.get());
    QVERIFY(popup);
    // Rebuild updates the menu before its entries are read.
    popup->Rebuild();
    const QList<QAction *> items = popup->Menu()->actions();
    // The first two entries are "Minimieren", disabled, and "Schließen", enabled.
    QCOMPARE(items.first()->text(), QStringLiteral("Mi&nimieren"));
    QVERIFY(!items.first()->isEnabled());
    QCOMPARE(items.at(1)->text(), QStringLiteral("&Schließen"));
    QVERIFY(items.at(1)->isEnabled());
}

void tst_fMain::contextMenuKeys_data()
{
    // Key and modifiers are stored as int and cast back in contextMenuKeys.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
}

// The keyboard opens the menu a right click on the window opens.
void tst_fMain::contextMenuKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    auto *ping = Child<QPushButton>("btnPing");
    ping->setFocus();
    // The keys open the window's system menu, not PopupMenu1 itself.
    QMenu *menu = TSystemPopup::Of(FForm.get())->Menu();
    QVERIFY(!menu->isVisible());
    QTest::keyClick(ping, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(menu->isVisible());
    // The last entry is the panel menu's own last action, the same object and not a copy.
    QCOMPARE(menu->actions().last(), FForm->PopupMenu1->actions().last());
    menu->hide();
}

void tst_fMain::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");
    QTest::newRow("address") << "cmbAdresse"
                             << "Adresse";
    QTest::newRow("response area") << "memPingResponse"
                                   << "Antworten";
}

void tst_fMain::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    auto *widget = FForm->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), accessibleName);
    // Only the presence of a description is checked, not its wording.
    QVERIFY(!widget->accessibleDescription().isEmpty());
}

// Unlike the live test, this file runs under the standard test application.
QTEST_MAIN(tst_fMain)
#include "tst_fMain.moc"
