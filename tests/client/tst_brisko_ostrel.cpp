// Client windows chatting through the real server window on 127.0.0.1:3000.
#include "ModalDriver.h"
#include "TranscriptView.h"
#include "fBrisko.h"
#include "fLoginToServer.h"
#include "fOstrel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// One running client program: its window and its login dialog.
struct Client
{
    // Each Client owns its own window and login dialog; the dialog is only used for logging in
    // while StartLogin has made it the global frmLoginToServer.
    std::unique_ptr<Brisko::TfrmMain> window = std::make_unique<Brisko::TfrmMain>();
    std::unique_ptr<TfrmLoginToServer> dialog = std::make_unique<TfrmLoginToServer>();

    // Looks the child up by object name in the client window, not in the dialog. findChild gives
    // nullptr for an unknown name, and the helpers below dereference the result directly.
    template <typename T> T *Child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QPushButton *ConnectButton() const { return Child<QPushButton>("btnConnectDisconnect"); }
    TTranscriptView *View() const { return Child<TTranscriptView>("redClientMessages"); }

    // Reads the transcript view line by line, in display order.
    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < View()->LineCount(); ++i)
            lines.append(View()->LineText(i));
        return lines;
    }
    // The lines from `from` on.
    QStringList LinesFrom(int from) const { return Lines().mid(from); }

    // Lists the rows of lbChatUsers in list order. The tests expect a trailing empty row after the
    // names, e.g. {"Alice", "Bob", ""}.
    QStringList Participants() const
    {
        QStringList rows;
        auto *list = Child<QListWidget>("lbChatUsers");
        for (int i = 0; i < list->count(); ++i)
            rows.append(list->item(i)->text());
        return rows;
    }

    // The current item of lbChatUsers is the receiver of a private message. Q_ASSERT only checks
    // in debug builds.
    void Select(const QString &participant) const
    {
        auto *list = Child<QListWidget>("lbChatUsers");
        const auto found = list->findItems(participant, Qt::MatchExactly);
        Q_ASSERT(!found.isEmpty());
        list->setCurrentItem(found.first());
    }

    // Clicks the checkbox only when its state differs from `privately`, so the window reacts as it
    // would to a user's click. Then it fills the memo and presses Send.
    void Send(const QString &text, bool privately = false) const
    {
        if (Child<QCheckBox>("cbPrivateMsg")->isChecked() != privately)
            Child<QCheckBox>("cbPrivateMsg")->click();
        Child<QPlainTextEdit>("edClientMsg")->setPlainText(text);
        Child<QPushButton>("btnSend")->click();
    }

    // The dialog is the program's one login dialog while this client logs in.
    void StartLogin(const QString &user)
    {
        // The client window opens whatever dialog frmLoginToServer points to, so this must be set
        // before the connect click below.
        frmLoginToServer = dialog.get();
        dialog->findChild<QLineEdit *>(QStringLiteral("edUserName"))->setText(user);
        // The zero-time timer is queued before the click, so it fires during the event processing
        // the click leads into. It waits until the dialog is the active modal widget, then presses
        // OK.
        QTimer::singleShot(0, dialog.get(), [this] {
            QTRY_VERIFY(QApplication::activeModalWidget() == dialog.get());
            dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        });
        window->show();
        ConnectButton()->click();
    }
};

} // namespace

class TestBriskoOstrel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void chatPublicAndPrivate();
    void participantsAfterJoinsAndLeaves();
    void serverStopReturnsToLoginMode();

private:
    // Logs the client in with the default address and waits until it is registered.
    // `registered`: the name the server gives the user, when it differs from the typed one.
    void Login(Client &client, const QString &user, const QString &registered = QString());

    // The server window, created by init and destroyed by cleanup.
    std::unique_ptr<TfrmMain> FServer;
};

// An enabled Stop button is taken as the sign that the server is listening. Logging in before it
// is enabled could find nothing on port 3000.
void TestBriskoOstrel::init()
{
    FServer = std::make_unique<TfrmMain>();
    FServer->show();
    QTRY_VERIFY(FServer->findChild<QPushButton *>(QStringLiteral("btnStop"))->isEnabled());
}

// A failed QTRY check returns from Login before it clears frmLoginToServer. Clearing it here drops
// the pointer to a dialog whose Client is already gone.
void TestBriskoOstrel::cleanup()
{
    FServer.reset();
    frmLoginToServer = nullptr;
}

// Waits for exactly two transcript lines, the connection and the join under the server's name. For
// example, Login(carol, "Alice", "Alice(1)") waits for "Alice(1) hat den Chat betreten.".
void TestBriskoOstrel::Login(Client &client, const QString &user, const QString &registered)
{
    client.StartLogin(user);
    const QString joined =
        (registered.isEmpty() ? user : registered) + QStringLiteral(" hat den Chat betreten.");
    QTRY_COMPARE_WITH_TIMEOUT(
        client.Lines(), QStringList({QStringLiteral("Verbunden mit 127.0.0.1"), joined}), 15000);
    // The join line can arrive before the participant list, so it waits for the list as well.
    QTRY_VERIFY(!client.Participants().isEmpty());
    frmLoginToServer = nullptr;
}

void TestBriskoOstrel::chatPublicAndPrivate()
{
    Client alice;
    Client bob;
    // A failed check inside Login only returns from Login, so the test stops here itself.
    Login(alice, QStringLiteral("Alice"));
    if (QTest::currentTestFailed())
        return;
    Login(bob, QStringLiteral("Bob"));
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(alice.LinesFrom(2), QStringList({"Bob hat den Chat betreten."}));
    QTRY_COMPARE(alice.Participants(), QStringList({"Alice", "Bob", ""}));
    QCOMPARE(bob.Participants(), QStringList({"Alice", "Bob", ""}));

    // Public, over two lines: everyone, the sender included, sees it under the sender.
    int a = alice.View()->LineCount();
    int b = bob.View()->LineCount();
    alice.Send(QStringLiteral("Hallo\nWelt"));
    QVERIFY(alice.Child<QPlainTextEdit>("edClientMsg")->toPlainText().isEmpty());
    const QStringList publicLines = {"Alice:", "Hallo", "Welt"};
    QTRY_COMPARE(bob.LinesFrom(b), publicLines);
    QTRY_COMPARE(alice.LinesFrom(a), publicLines);
    // The sender header is blue and underlined, while the body lines that follow are black.
    QCOMPARE(bob.View()->LineColor(b), TextColor::clBlue);
    QCOMPARE(bob.View()->LineStyles(b), FontStyles(FontStyle::fsUnderline));
    QCOMPARE(bob.View()->LineColor(b + 1), TextColor::clBlack);

    // A tab cuts the body for the receivers.
    a = alice.View()->LineCount();
    b = bob.View()->LineCount();
    bob.Send(QStringLiteral("erst\tdann"));
    QTRY_COMPARE(alice.LinesFrom(a), QStringList({"Bob:", "erst"}));
    QTRY_COMPARE(bob.LinesFrom(b), QStringList({"Bob:", "erst"}));

    // Private to another participant, over two lines.
    a = alice.View()->LineCount();
    b = bob.View()->LineCount();
    alice.Select(QStringLiteral("Bob"));
    // "\r\n" splits the body into two lines just as "\n" does.
    alice.Send(QStringLiteral("nur\r\nfür dich"), true);
    QTRY_COMPARE(bob.LinesFrom(b),
                 QStringList({"Private Nachricht von Alice:", "nur", "für dich"}));
    QTRY_COMPARE(alice.LinesFrom(a), QStringList({"Private Nachricht an Bob:", "nur", "für dich"}));
    // A private message header is purple instead of blue.
    QCOMPARE(bob.View()->LineColor(b), TextColor::clPurple);
    QCOMPARE(bob.View()->LineStyles(b), FontStyles(FontStyle::fsUnderline));

    // Private to oneself: received and echoed.
    b = bob.View()->LineCount();
    // With himself selected, Bob gets both the received form and the echo, in that order.
    bob.Select(QStringLiteral("Bob"));
    bob.Send(QStringLiteral("Notiz"), true);
    QTRY_COMPARE(bob.LinesFrom(b), QStringList({"Private Nachricht von Bob:", "Notiz",
                                                "Private Nachricht an Bob:", "Notiz"}));

    // Private with nobody chosen: the information box, nothing sent, the memo keeps its text.
    a = alice.View()->LineCount();
    b = bob.View()->LineCount();
    alice.Child<QListWidget>("lbChatUsers")->clearSelection();
    // Sending privately with no selection raises an information box. AnswerMessageBox records what
    // the box showed.
    const ShownBox box = AnswerMessageBox([&] { alice.Send(QStringLiteral("an wen?"), true); });
    QVERIFY(box.shown);
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.text, QStringLiteral("Es wurde kein Gesprächspartner ausgewählt.\r\n"
                                      "Bei einer privaten Nachricht muss ein Empfänger gewählt \r\n"
                                      "werden!"));
    QCOMPARE(alice.Child<QPlainTextEdit>("edClientMsg")->toPlainText(), QStringLiteral("an wen?"));
    // The next line to arrive anywhere is the one sent after it.
    alice.Send(QStringLiteral("öffentlich"));
    QTRY_COMPARE(bob.LinesFrom(b), QStringList({"Alice:", "öffentlich"}));
    QTRY_COMPARE(alice.LinesFrom(a), QStringList({"Alice:", "öffentlich"}));
}

void TestBriskoOstrel::participantsAfterJoinsAndLeaves()
{
    Client alice;
    Client bob;
    Client carol;
    Login(alice, QStringLiteral("Alice"));
    if (QTest::currentTestFailed())
        return;
    Login(bob, QStringLiteral("Bob Smith"));
    if (QTest::currentTestFailed())
        return;
    // The typed name "Bob Smith" appears as two rows, "Bob" and "Smith".
    QTRY_COMPARE(alice.Participants(), QStringList({"Alice", "Bob", "Smith", ""}));
    // A selection made before Carol joins lets the test check that the new list clears it.
    alice.Select(QStringLiteral("Alice"));
    Login(carol, QStringLiteral("Alice"), QStringLiteral("Alice(1)"));
    if (QTest::currentTestFailed())
        return;
    // The server renamed the second Alice; a new list drops the selection.
    QTRY_COMPARE(alice.Participants(), QStringList({"Alice", "Bob", "Smith", "Alice(1)", ""}));
    QVERIFY(alice.Child<QListWidget>("lbChatUsers")->selectedItems().isEmpty());
    QCOMPARE(carol.Participants(), alice.Participants());

    const int a = alice.View()->LineCount();
    // Clicking while logged in logs out at once. The transcript is replaced without waiting, so
    // QCOMPARE is used rather than QTRY_COMPARE.
    bob.ConnectButton()->click();
    QCOMPARE(bob.Lines(), QStringList({"Abgemeldet von 127.0.0.1", ""}));
    QVERIFY(bob.Participants().isEmpty());
    QTRY_COMPARE(alice.Participants(), QStringList({"Alice", "Alice(1)", ""}));
    // The others are told the full typed name "Bob Smith", not the two rows.
    QTRY_COMPARE(alice.LinesFrom(a), QStringList({"Bob Smith hat den Chat verlassen."}));
    QTRY_COMPARE(carol.Participants(), QStringList({"Alice", "Alice(1)", ""}));

    // The client keeps its typed name for what it sends and shows.
    QCOMPARE(carol.window->UserName(), QStringLiteral("Alice"));
}

void TestBriskoOstrel::serverStopReturnsToLoginMode()
{
    Client alice;
    Login(alice, QStringLiteral("Alice"));
    if (QTest::currentTestFailed())
        return;
    // Stops the server directly, without a click. Alice's window must notice the closed connection
    // on its own.
    FServer->btnStopClick();
    QTRY_COMPARE(alice.ConnectButton()->text(), QStringLiteral("Anmelden"));
    QCOMPARE(alice.Lines(), QStringList({"Abgemeldet von 127.0.0.1", ""}));
    // The logout line is bold.
    QCOMPARE(alice.View()->LineStyles(0), FontStyles(FontStyle::fsBold));
    QVERIFY(alice.Participants().isEmpty());
    QVERIFY(!alice.Child<QPushButton>("btnSend")->isEnabled());
    QVERIFY(!alice.Child<QPlainTextEdit>("edClientMsg")->isEnabled());
}

QTEST_MAIN(TestBriskoOstrel)
#include "tst_brisko_ostrel.moc"
