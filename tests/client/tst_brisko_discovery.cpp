// Logging in without typing an address: ostreld announces itself in one namespace of the
// test's own network, and Brisko's login dialog in the other offers it, as long as it runs.
#include "OstreldProcess.h"
#include "OwnLan.h"
#include "ServerOffers.h"
#include "TranscriptView.h"
#include "fBrisko.h"
#include "fLoginToServer.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using Brisko::TfrmMain;

namespace {

constexpr int MdnsTimeout = 20000;

QStringList Rows(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i)
        rows.append(model.index(i, 0).data().toString());
    return rows;
}

QStringList Transcript(TfrmMain &window)
{
    auto *view = window.findChild<TTranscriptView *>(QStringLiteral("redClientMessages"));
    QStringList lines;
    for (int i = 0; i < view->LineCount(); ++i)
        lines.append(view->LineText(i));
    return lines;
}

} // namespace

class TestBriskoDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginThroughOfferedServer();
    void stoppedServerIsWithdrawn();
    void windowServerIsOffered();
    void hostileAnnouncementsAreBounded();

private:
    // Opens the login dialog of the window and runs `drive` while it is shown; the
    // dialog is cancelled afterwards if `drive` left it open.
    void WithDialog(TfrmMain &window, const std::function<void()> &drive);

    std::unique_ptr<TOwnLan> FLan;
    std::unique_ptr<TOstreldProcess> FServer;
    std::unique_ptr<TfrmLoginToServer> FDialog;
};

void TestBriskoDiscovery::initTestCase()
{
    FLan = std::make_unique<TOwnLan>();
    if (!FLan->Failure().isEmpty())
        QSKIP(qPrintable(FLan->Failure()));
    // Brisko lives on side B: its system bus, and every socket of its thread.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", FLan->BusAddress(TOwnLan::Side::B).toLocal8Bit());
    QVERIFY(FLan->Enter(TOwnLan::Side::B));
    FServer = std::make_unique<TOstreldProcess>();
    FServer->RunThrough(FLan->Inside(TOwnLan::Side::A, {}));
    QVERIFY(FServer->Start());
    QTRY_VERIFY_WITH_TIMEOUT(
        FServer->StandardError().contains("ostreld: announced on the local network as \"lan-a\""),
        MdnsTimeout);
    FDialog = std::make_unique<TfrmLoginToServer>();
    frmLoginToServer = FDialog.get();
}

void TestBriskoDiscovery::cleanupTestCase()
{
    frmLoginToServer = nullptr;
    FDialog.reset();
    FServer.reset();
    FLan.reset();
}

void TestBriskoDiscovery::WithDialog(TfrmMain &window, const std::function<void()> &drive)
{
    QTimer::singleShot(0, FDialog.get(), [this, drive] {
        const auto cancel = qScopeGuard([this] {
            if (FDialog->isVisible())
                FDialog->reject();
        });
        QTRY_VERIFY(QApplication::activeModalWidget() == FDialog.get());
        drive();
    });
    window.findChild<QPushButton *>(QStringLiteral("btnConnectDisconnect"))->click();
}

void TestBriskoDiscovery::loginThroughOfferedServer()
{
    TfrmMain window;
    window.show();
    auto *field = FDialog->findChild<QLineEdit *>(QStringLiteral("edIPAdress"));
    QString chosen;
    WithDialog(window, [&] {
        QTRY_COMPARE_WITH_TIMEOUT(Rows(FDialog->Offers()), QStringList{"lan-a (198.18.0.1)"},
                                  MdnsTimeout);
        QVERIFY(
            field->accessibleDescription().startsWith(QStringLiteral("1 Server im Netz gefunden")));
        // The field still holds the typed default; Down offers every server found.
        QCOMPARE(field->text(), QStringLiteral("127.0.0.1"));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Down);
        QAbstractItemView *list = field->completer()->popup();
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->model()->rowCount(), 1);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        chosen = field->text();
        FDialog->findChild<QLineEdit *>(QStringLiteral("edUserName"))->setText("Anna");
        FDialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });
    QCOMPARE(chosen, QStringLiteral("198.18.0.1"));
    // The check and the connection go to the address found, on the other side.
    QTRY_VERIFY_WITH_TIMEOUT(Transcript(window).contains("Verbunden mit 198.18.0.1"), 15000);
    auto *users = window.findChild<QListWidget *>(QStringLiteral("lbChatUsers"));
    QTRY_VERIFY(!users->findItems(QStringLiteral("Anna"), Qt::MatchExactly).isEmpty());
    // Closing the dialog ended the browsing.
    QCOMPARE(FDialog->Offers().rowCount(), 0);
}

void TestBriskoDiscovery::stoppedServerIsWithdrawn()
{
    TfrmMain window;
    window.show();
    WithDialog(window, [&] {
        QTRY_COMPARE_WITH_TIMEOUT(Rows(FDialog->Offers()), QStringList{"lan-a (198.18.0.1)"},
                                  MdnsTimeout);
        // A click into the field shows the list; Esc closes the list, not the dialog.
        auto *address = FDialog->findChild<QLineEdit *>(QStringLiteral("edIPAdress"));
        const QString typed = address->text(); // what the last login left there
        FDialog->findChild<QLineEdit *>(QStringLiteral("edUserName"))->setFocus();
        QTest::mouseClick(address, Qt::LeftButton);
        QAbstractItemView *list = address->completer()->popup();
        QTRY_VERIFY(list->isVisible());
        QTest::keyClick(list, Qt::Key_Escape);
        QTRY_VERIFY(!list->isVisible());
        QVERIFY(FDialog->isVisible());
        QCOMPARE(address->text(), typed);
        QVERIFY(FServer->Stop());
        QTRY_COMPARE_WITH_TIMEOUT(FDialog->Offers().rowCount(), 0, MdnsTimeout);
        auto *field = FDialog->findChild<QLineEdit *>(QStringLiteral("edIPAdress"));
        QCOMPARE(field->accessibleDescription(), QString());
        // With nothing found, Down opens no list.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Down);
        QVERIFY(!field->completer()->popup()->isVisible());
        FDialog->reject();
    });
}

void TestBriskoDiscovery::windowServerIsOffered()
{
    // The server window starts serving, and so announcing, as it appears.
    QProcess ostrel;
    const QStringList command = FLan->Inside(TOwnLan::Side::A, {QStringLiteral(OSTREL_FILE)});
    ostrel.start(command.first(), command.mid(1));
    QVERIFY(ostrel.waitForStarted());
    TfrmMain window;
    window.show();
    WithDialog(window, [&] {
        QTRY_COMPARE_WITH_TIMEOUT(Rows(FDialog->Offers()), QStringList{"lan-a (198.18.0.1)"},
                                  MdnsTimeout);
        ostrel.terminate(); // as a desktop session ends it
        QTRY_COMPARE_WITH_TIMEOUT(FDialog->Offers().rowCount(), 0, MdnsTimeout);
        FDialog->reject();
    });
    QTRY_COMPARE(ostrel.state(), QProcess::NotRunning);
}

void TestBriskoDiscovery::hostileAnnouncementsAreBounded()
{
    // Anyone on the network may announce: a server on a port Brisko never connects to,
    // many servers, names that try to look like something else.
    const QString connection = QStringLiteral("hostile");
    QDBusConnection bus =
        QDBusConnection::connectToBus(FLan->BusAddress(TOwnLan::Side::A), connection);
    const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connection); });
    // The daemon takes at most 32 services in one group: a group for each 20.
    QStringList groups;
    const auto announce = [&](const QString &name, quint16 port) {
        QDBusMessage add =
            QDBusMessage::createMethodCall("org.freedesktop.Avahi", groups.last(),
                                           "org.freedesktop.Avahi.EntryGroup", "AddService");
        QDBusArgument txt;
        txt.beginArray(QMetaType::fromType<QByteArray>());
        txt.endArray();
        add << -1 << 0 << 0U << name << "_ostrel._tcp" << QString() << QString()
            << QVariant::fromValue(port) << QVariant::fromValue(txt);
        const QDBusMessage reply = bus.call(add);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    };
    const auto newGroup = [&] {
        const QDBusMessage made = bus.call(QDBusMessage::createMethodCall(
            "org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server", "EntryGroupNew"));
        QCOMPARE(made.type(), QDBusMessage::ReplyMessage);
        groups << made.arguments().value(0).value<QDBusObjectPath>().path();
    };
    const auto commit = [&] {
        QCOMPARE(
            bus.call(QDBusMessage::createMethodCall("org.freedesktop.Avahi", groups.last(),
                                                    "org.freedesktop.Avahi.EntryGroup", "Commit"))
                .type(),
            QDBusMessage::ReplyMessage);
    };
    newGroup();
    announce(QStringLiteral("elsewhere"), 3001);
    announce(QStringLiteral("nebenan"), 3000);
    commit();

    TfrmMain window;
    window.show();
    WithDialog(window, [&] {
        QTRY_COMPARE_WITH_TIMEOUT(Rows(FDialog->Offers()), QStringList{"nebenan (198.18.0.1)"},
                                  MdnsTimeout);
        for (int i = 0; i < TServerOffers::MaxRows + 16; ++i) {
            if (i % 20 == 0) {
                if (i > 0)
                    commit();
                newGroup();
            }
            announce(
                QStringLiteral("Chef\u202Egpj.exe\u200B %1\n\x01").arg(i, 2, 10, QLatin1Char('0')),
                3000);
        }
        commit();
        QTRY_COMPARE_WITH_TIMEOUT(FDialog->Offers().rowCount(), TServerOffers::MaxRows,
                                  MdnsTimeout);
        QTest::qWait(1000); // what else comes finds no room
        const QStringList rows = Rows(FDialog->Offers());
        QCOMPARE(rows.size(), TServerOffers::MaxRows);
        QVERIFY(!rows.join('\n').contains(QStringLiteral("elsewhere")));
        QCOMPARE(rows.last(), QStringLiteral("nebenan (198.18.0.1)"));
        for (const QString &row : rows.first(TServerOffers::MaxRows - 1)) {
            QVERIFY2(
                QRegularExpression(QStringLiteral("^Chefgpj\\.exe \\d\\d \\(198\\.18\\.0\\.1\\)$"))
                    .match(row)
                    .hasMatch(),
                qPrintable(row));
        }
        FDialog->reject();
    });
}

QTEST_MAIN(TestBriskoDiscovery)
#include "tst_brisko_discovery.moc"
