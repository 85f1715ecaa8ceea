// The frame in the real Brisko window, created as the program does (main window, login
// dialog, about box): the credit's two-blank indent after FormShow, the window's context
// menu, and F1 opening the about box, with the credits still there once.
#include "FakeEcho.h"
#include "FrameTestKit.h"
#include "ModalWatcher.h"
#include "SystemPopup.h"
#include "VekApplication.h"
#include "fAbout.h"
#include "fBrisko.h"
#include "fLoginToServer.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QtTest>

// Holds one real main window for all its test functions: initTestCase builds it once, so every
// function sees the state its first showing left behind, such as the credit FormShow appended to
// the about box.
class TestBriskoFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void creditIndentedByTwoBlanks();
    void contextMenuAndF1();
    void keyboardContextMenu_data();
    void keyboardContextMenu();

private:
    // Created in initTestCase and deleted in cleanupTestCase; null outside that span.
    Brisko::TfrmMain *FWindow = nullptr;
};

void TestBriskoFrame::initTestCase()
{
    FWindow = new Brisko::TfrmMain(new FakeEcho);
    // The globals are set before show(), because showing the window runs FormShow, which appends
    // the network credit to frmAbout; creditIndentedByTwoBlanks checks that append.
    Brisko::frmMain = FWindow;
    frmLoginToServer = new TfrmLoginToServer;
    frmAbout = new TfrmAbout;
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowActive(FWindow));
}

void TestBriskoFrame::cleanupTestCase()
{
    // The window is deleted first, then each global is reset to null so no later code can reach a
    // deleted form.
    delete FWindow;
    Brisko::frmMain = FWindow = nullptr;
    delete frmAbout;
    frmAbout = nullptr;
    delete frmLoginToServer;
    frmLoginToServer = nullptr;
}

void TestBriskoFrame::creditIndentedByTwoBlanks()
{
    const QString credits = frmAbout->Components();
    QVERIFY(credits.endsWith("\r\n* Qt Network\r\n   (unter LGPL)\r\n  https://www.qt.io"));
    // One showing of the main window means one append; a count of 2 would show the credit added
    // twice.
    QCOMPARE(credits.count("* Qt Network"), 1);
}

void TestBriskoFrame::contextMenuAndF1()
{
    // QVERIFY stops the test here if the window has no popup attached.
    const TSystemPopup *popup = TSystemPopup::Of(FWindow);
    QVERIFY(popup);
    // A mouse context event at (2, 2) in window coordinates, with the matching global point; the
    // menu may open only after sendEvent returns, hence QTRY_VERIFY.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                            FWindow->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(FWindow, &click);
    QTRY_VERIFY(popup->Menu()->isVisible());
    // MenuTexts writes the separator as "-", so four entries with their '&' mnemonics are
    // expected.
    QCOMPARE(MenuTexts(popup->Menu()),
             QStringList({"Mi&nimieren", "&Schließen", "-", "Info über..."}));

    // Choosing the entry runs the window's handler: the about box, modal.
    QStringList shownBy;
    // Each modal window's title is recorded and the window closed, so its exec() returns and the
    // test goes on instead of waiting.
    TModalWatcher watcher([&shownBy](QWidget *modal) {
        shownBy << modal->windowTitle();
        modal->close();
    });
    // The last action is "Info über..."; trigger() returns only after the watcher closed the about
    // box it opened.
    popup->Menu()->actions().last()->trigger();
    popup->Menu()->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // The offscreen platform leaves a closed popup active; take the window back.
    FWindow->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), FWindow);
    QTest::keyClick(FWindow, Qt::Key_F1);
    // Two titles: one about box from the menu entry, one from F1.
    QCOMPARE(shownBy, QStringList({"Info", "Info"}));
    // Two showings of the about box still leave the credit in once.
    QCOMPARE(frmAbout->Components().count("* Qt Network"), 1);
}

void TestBriskoFrame::keyboardContextMenu_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("item"); // an item of the menu that opens, without '&'
    // On the participant list and the exit button the keys open the window's own menu; only the
    // message field has its own.
    QTest::newRow("Shift+F10, participant list")
        << "lbChatUsers" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "Minimieren";
    QTest::newRow("Menu key, participant list")
        << "lbChatUsers" << int(Qt::Key_Menu) << int(Qt::NoModifier) << "Minimieren";
    QTest::newRow("Shift+F10, exit button")
        << "btnExit" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "Info über...";
    // The message field has its own menu, as with a right click, in Qt's German.
    QTest::newRow("Menu key, message field")
        << "edClientMsg" << int(Qt::Key_Menu) << int(Qt::NoModifier) << "Rückgängig";
    QTest::newRow("Shift+F10, message field")
        << "edClientMsg" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "Alles auswählen";
}

void TestBriskoFrame::keyboardContextMenu()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, item);
    // Earlier rows and functions open popups and modal boxes, so each row first makes the main
    // window active again.
    FWindow->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), FWindow);
    auto *target = FWindow->findChild<QWidget *>(control);
    QVERIFY(target);
    target->setFocus();
    // No popup is open yet, so the one found after the key press is the one it opened.
    QVERIFY(!QApplication::activePopupWidget());
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // With '&' removed, the item must start an entry and be followed by a tab (a shortcut text) or
    // the end, exactly once; "Rückgängig" followed by a tab and its shortcut matches "Rückgängig".
    const QStringList texts = MenuTexts(menu).replaceInStrings(QStringLiteral("&"), QString());
    QVERIFY2(texts.filter(QRegularExpression(QStringLiteral("^") +
                                             QRegularExpression::escape(item) + "(\t|$)"))
                     .size() == 1,
             qPrintable(texts.join(u'|')));
    // Closing and waiting leaves no popup for the next row's check.
    menu->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

int main(int argc, char **argv)
{
    // The program's application object, so the frame behaves as in the program.
    TVekApplication app(argc, argv);
    TestBriskoFrame test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_BriskoFrame.moc"
