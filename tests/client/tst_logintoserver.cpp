// The login dialog: required fields, trimming, cancelling, tab order and kept values.
#include "ModalDriver.h"
#include "fLoginToServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Qt Test runs each private slot as one test, and a slot with a matching _data slot runs once per
// row that slot adds, reading the row through QFETCH.
class TestLoginToServer : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void okChecksFields_data();
    void okChecksFields();
    void trimming_data();
    void trimming();
    void cancelWays_data();
    void cancelWays();
    void enterPressesOk();
    void valuesKeptBetweenShowings();
    void accelerators_data();
    void accelerators();

private:
    // Looks the widget up by object name anywhere below the dialog, so these helpers depend on the
    // object names the dialog gives its children; findChild returns null when no child of that
    // type has the name.
    static QLineEdit *Edit(TfrmLoginToServer &dialog, const char *name)
    {
        return dialog.findChild<QLineEdit *>(QLatin1String(name));
    }
    static QPushButton *Button(TfrmLoginToServer &dialog, const char *name)
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }
    // Runs the dialog modally while `drive` acts on it; returns the modal result.
    static int RunModal(TfrmLoginToServer &dialog, const std::function<void()> &drive)
    {
        // The zero-delay timer fires only after exec() below has started its event loop, so
        // drive() runs on a dialog that is already shown modally; QTRY_VERIFY keeps processing
        // events until the dialog is the active modal widget.
        QTimer::singleShot(0, &dialog, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
            drive();
        });
        // exec() blocks until drive() or the dialog itself closes the dialog, and its return value
        // is the result code that the tests compare with QDialog::Accepted or QDialog::Rejected.
        return dialog.exec();
    }
};

void TestLoginToServer::layout()
{
    TfrmLoginToServer dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Beim Ostrel anmelden"));
    QCOMPARE(dialog.size(), QSize(313, 106));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(Edit(dialog, "edIPAdress")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(Edit(dialog, "edIPAdress")->geometry(), QRect(128, 8, 161, 21));
    QCOMPARE(Edit(dialog, "edUserName")->geometry(), QRect(128, 40, 161, 21));
    QVERIFY(Edit(dialog, "edUserName")->text().isEmpty());
    QCOMPARE(Button(dialog, "btnOK")->text(), QStringLiteral("&OK"));
    QVERIFY(Button(dialog, "btnOK")->isDefault());
    QCOMPARE(Button(dialog, "BitBtn2")->text(), QStringLiteral("&Abbrechen"));
    // A label's buddy is the widget that gets focus when the label's underlined letter is pressed
    // with Alt; accelerators() checks that behaviour.
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("Label2"))->buddy(),
             Edit(dialog, "edUserName"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("Label1"))->buddy(),
             Edit(dialog, "edIPAdress"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("Label1"))->text(),
             QStringLiteral("&IP-Adresse des Servers:"));
    QCOMPARE(Edit(dialog, "edIPAdress")->accessibleName(),
             QStringLiteral("IP-Adresse des Servers"));
    QCOMPARE(Edit(dialog, "edUserName")->accessibleName(), QStringLiteral("Benutzer-Name"));

    // Tab sequence: user name, OK, Cancel, address.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Focus starts in the user name field even though the address field sits above it, because the
    // address already holds a default.
    QTRY_COMPARE(QApplication::focusWidget(), Edit(dialog, "edUserName"));
    // The list ends with the user name field again, so four Tab presses check that the order wraps
    // back to where it started.
    const QList<QWidget *> expected = {Button(dialog, "btnOK"), Button(dialog, "BitBtn2"),
                                       Edit(dialog, "edIPAdress"), Edit(dialog, "edUserName")};
    for (QWidget *next : expected) {
        // Tab goes to whatever has focus now, so each press continues from where the previous one
        // left the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestLoginToServer::okChecksFields_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("warning"); // empty: the dialog closes with OK

    const QString noUser = QStringLiteral("Bitte Benutzername angeben!");
    const QString noAddress = QStringLiteral("Bitte IP-Adresse des Servers angeben!");
    // With both fields empty, only the user name warning may appear, so the dialog must check the
    // user name before the address.
    QTest::newRow("both empty: user first") << QString() << QString() << noUser;
    QTest::newRow("user empty") << QString() << QStringLiteral("127.0.0.1") << noUser;
    // Blanks and tabs alone count as missing, so the dialog checks the trimmed text rather than
    // the raw text.
    QTest::newRow("user only blanks and tabs")
        << QStringLiteral(" \t  ") << QStringLiteral("127.0.0.1") << noUser;
    QTest::newRow("address empty") << QStringLiteral("Bob") << QString() << noAddress;
    QTest::newRow("address only blanks")
        << QStringLiteral("Bob") << QStringLiteral("   ") << noAddress;
    QTest::newRow("both given") << QStringLiteral("Bob") << QStringLiteral("127.0.0.1")
                                << QString();
    // Non-ASCII letters, quotes and a host name instead of a dotted address all pass, so the
    // dialog checks only that each field is present, not its format.
    QTest::newRow("host name, odd user")
        << QStringLiteral("Bö b#\"x") << QStringLiteral("localhost") << QString();
}

void TestLoginToServer::okChecksFields()
{
    QFETCH(QString, user);
    QFETCH(QString, address);
    QFETCH(QString, warning);
    TfrmLoginToServer dialog;
    Edit(dialog, "edUserName")->setText(user);
    Edit(dialog, "edIPAdress")->setText(address);

    ShownBox box;
    const int result = RunModal(dialog, [&] {
        // The OK click runs inside AnswerMessageBox, whose result gives the shown, text and icon
        // values that are compared below.
        box = AnswerMessageBox([&] { Button(dialog, "btnOK")->click(); });
        // A warning leaves the dialog open; leave it by cancelling.
        if (dialog.isVisible())
            dialog.reject();
    });
    QCOMPARE(box.shown, !warning.isEmpty());
    QCOMPARE(box.text, warning);
    if (box.shown)
        QCOMPARE(box.icon, QMessageBox::Warning);
    // A warning keeps the dialog open, so the reject() above ends it: the row "user empty" gives
    // Rejected, and "both given" gives Accepted.
    QCOMPARE(result, warning.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

// The rows expect every character at or below the blank, such as tabs and codes 0x01 or 0x1f, to
// be cut from both ends, while U+00A0 and inner blanks stay; "\t\x01x y\x1f\t" becomes "x y".
void TestLoginToServer::trimming_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("returned");
    QTest::newRow("blanks around")
        << QStringLiteral("  Bob Smith  ") << QStringLiteral("Bob Smith");
    QTest::newRow("tabs and controls")
        << QStringLiteral("\t\x01x y\x1f\t") << QStringLiteral("x y");
    QTest::newRow("nothing to trim") << QStringLiteral("Bob") << QStringLiteral("Bob");
    QTest::newRow("non-breaking space stays")
        << QStringLiteral("\u00a0Bob\u00a0") << QStringLiteral("\u00a0Bob\u00a0");
    QTest::newRow("only blanks") << QStringLiteral("   ") << QString();
}

void TestLoginToServer::trimming()
{
    QFETCH(QString, typed);
    QFETCH(QString, returned);
    TfrmLoginToServer dialog;
    Edit(dialog, "edUserName")->setText(typed);
    // The same text goes into both fields so that one row checks both getters; they read the edits
    // without the dialog being shown.
    Edit(dialog, "edIPAdress")->setText(typed);
    QCOMPARE(dialog.GetUserName(), returned);
    QCOMPARE(dialog.GetIPAdress(), returned);
}

void TestLoginToServer::cancelWays_data()
{
    QTest::addColumn<int>("way");
    // Way 0 clicks the cancel button, way 1 presses Esc and way 2 closes the window; every way
    // must give Rejected.
    QTest::newRow("cancel button") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("close box") << 2;
}

void TestLoginToServer::cancelWays()
{
    QFETCH(int, way);
    TfrmLoginToServer dialog;
    // The user name is filled in, so a way that accepted by mistake would pass the OK checks and
    // show up as Accepted.
    Edit(dialog, "edUserName")->setText(QStringLiteral("Bob"));
    const int result = RunModal(dialog, [&] {
        if (way == 0)
            Button(dialog, "BitBtn2")->click();
        else if (way == 1)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    QCOMPARE(result, int(QDialog::Rejected));
}

void TestLoginToServer::enterPressesOk()
{
    TfrmLoginToServer dialog;
    Edit(dialog, "edUserName")->setText(QStringLiteral("Bob"));
    const int result =
        RunModal(dialog, [&] { QTest::keyClick(Edit(dialog, "edUserName"), Qt::Key_Return); });
    QCOMPARE(result, int(QDialog::Accepted));
}

void TestLoginToServer::valuesKeptBetweenShowings()
{
    TfrmLoginToServer dialog;
    int result = RunModal(dialog, [&] {
        // keyClicks types one character at a time, leading and trailing blanks included, just as a
        // user would.
        QTest::keyClicks(Edit(dialog, "edUserName"), QStringLiteral(" Alice "));
        Edit(dialog, "edIPAdress")->setText(QStringLiteral("localhost"));
        Button(dialog, "btnOK")->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QString shownName;
    QString shownAddress;
    // The same dialog object runs a second time, so this checks what it shows after the first
    // accept.
    result = RunModal(dialog, [&] {
        shownName = Edit(dialog, "edUserName")->text();
        shownAddress = Edit(dialog, "edIPAdress")->text();
        Button(dialog, "btnOK")->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(shownName, QStringLiteral(" Alice "));
    QCOMPARE(shownAddress, QStringLiteral("localhost"));
    // The edit keeps the raw " Alice ", and only the getter trims it to "Alice".
    QCOMPARE(dialog.GetUserName(), QStringLiteral("Alice"));
}

void TestLoginToServer::accelerators_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("Alt+I") << int(Qt::Key_I) << "edUserName"
                           << "edIPAdress";
    QTest::newRow("Alt+B") << int(Qt::Key_B) << "edIPAdress"
                           << "edUserName";
}

// Each underlined letter takes the focus to its field and types nothing over the other.
void TestLoginToServer::accelerators()
{
    QFETCH(int, key);
    QFETCH(QString, from);
    QFETCH(QString, to);
    TfrmLoginToServer dialog;
    Edit(dialog, "edUserName")->setText(QStringLiteral("Bob"));
    QWidget *focusAfter = nullptr;
    QString fromText;
    RunModal(dialog, [&] {
        QLineEdit *source = Edit(dialog, qPrintable(from));
        // Key events reach the focus widget only in the active window, so the test waits for both
        // activation and focus before sending Alt plus the letter.
        dialog.activateWindow();
        QTRY_VERIFY(dialog.isActiveWindow());
        source->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), source);
        // With all the text selected, a letter that leaked into the source field would replace its
        // text, and the comparison below would catch that.
        source->selectAll();
        QTest::keyClick(source, Qt::Key(key), Qt::AltModifier);
        focusAfter = QApplication::focusWidget();
        fromText = source->text();
        dialog.reject();
    });
    QCOMPARE(focusAfter, Edit(dialog, qPrintable(to)));
    // The source field must still hold what it had before: "Bob" set above, or the address default
    // that layout() checks.
    QCOMPARE(fromText, from == QLatin1String("edUserName") ? QStringLiteral("Bob")
                                                           : QStringLiteral("127.0.0.1"));
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file rather than
// in a header.
QTEST_MAIN(TestLoginToServer)
#include "tst_logintoserver.moc"
