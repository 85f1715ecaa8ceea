// The frame in the real Lumask window: the credit's one-blank indent after FormShow,
// the window's context menu beside the panel's own, F1, and a name that cannot be
// resolved raising out of the ping button's handler into the report and the log.
#include "AppTitle.h"
#include "FrameTestKit.h"
#include "ModalWatcher.h"
#include "ScriptedEcho.h"
#include "SystemPopup.h"
#include "VekApplication.h"
#include "VekExceptDlg.h"
#include "fAbout.h"
#include "fMain.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {

// Closes the given context menu, waits until Qt reports no active popup, then makes the window
// active again and waits for that. Every test that opens a context menu ends with this, so later
// key clicks such as F1 reach the window.
void CloseContextMenu(QMenu *menu, QWidget *window)
{
    menu->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // The offscreen platform leaves a closed popup active; take the window back.
    window->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), window);
}

} // namespace

// QTest runs the private slots in declaration order, and all of them share the one window made in
// initTestCase, so a test that leaves a popup open or the window inactive affects the tests after
// it.
class TestLumaskFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void creditIndentedByOneBlank();
    void contextMenus();
    void unresolvedNameIsReported();

private:
    TfrmMain *FWindow = nullptr;
    // The scripted echo handed to the window. Tests switch its HostNotFound flag and read the
    // Addresses it was asked to ping.
    TScriptedEcho *FEcho = nullptr;
};

void TestLumaskFrame::initTestCase()
{
    // Removing the log first means the end of ReadLog holds only entries written during this run.
    QFile::remove(LogFile());
    FEcho = new TScriptedEcho;
    FWindow = new TfrmMain(FEcho);
    // The global pointers refer to the test's window and about box for the whole run.
    // cleanupTestCase sets them back to null after deleting.
    frmMain = FWindow;
    frmAbout = new TfrmAbout(FWindow);
    FWindow->show();
    // Waiting for the window to become active lets later key clicks go to it.
    QVERIFY(QTest::qWaitForWindowActive(FWindow));
}

void TestLumaskFrame::cleanupTestCase()
{
    // The about box is deleted before its parent window. Deleting the window first would delete
    // the about box with it and leave frmAbout dangling.
    delete frmAbout;
    frmAbout = nullptr;
    delete FWindow;
    frmMain = FWindow = nullptr;
    QFile::remove(LogFile());
}

// The credit must end with the URL indented by one blank. After the about box has been shown
// twice, the Qt Network block must still appear exactly once, so showing the box does not append
// the credit again.
void TestLumaskFrame::creditIndentedByOneBlank()
{
    const QString appended = "\r\n* Qt Network\r\n   (unter LGPL)\r\n https://www.qt.io";
    QVERIFY(frmAbout->Components().endsWith(appended));
    QStringList shownBy;
    // The watcher gets each modal widget, records its title and closes it, so the blocking show
    // inside F1 and the handler can return.
    TModalWatcher watcher([&shownBy](QWidget *modal) {
        shownBy << modal->windowTitle();
        modal->close();
    });
    QTest::keyClick(FWindow, Qt::Key_F1);
    FWindow->miInfoAboutClick();
    // Two titles are expected: one from F1 and one from the menu handler.
    QCOMPARE(shownBy, QStringList({"Info", "Info"}));
    QCOMPARE(frmAbout->Components().count("* Qt Network"), 1);
    QVERIFY(frmAbout->Components().endsWith(appended));
}

void TestLumaskFrame::contextMenus()
{
    const TSystemPopup *popup = TSystemPopup::Of(FWindow);
    QVERIFY(popup);
    QContextMenuEvent onWindow(QContextMenuEvent::Mouse, QPoint(5, 200),
                               FWindow->mapToGlobal(QPoint(5, 200)));
    QApplication::sendEvent(FWindow, &onWindow);
    QTRY_VERIFY(popup->Menu()->isVisible());
    // The window's menu holds its own two entries, a "-" entry, and then the same two items as the
    // panel's menu.
    QCOMPARE(MenuTexts(popup->Menu()),
             QStringList({"Mi&nimieren", "&Schließen", "-", "Aktualisieren", "Info über ..."}));
    CloseContextMenu(popup->Menu(), FWindow);

    // The information panel keeps its own menu, the same two items without the rest.
    auto *panel = FWindow->findChild<QWidget *>("Panel1");
    QVERIFY(panel);
    // The point (5, 5) is in the panel's own coordinates. The earlier (5, 200) was on the window
    // itself.
    QContextMenuEvent onPanel(QContextMenuEvent::Mouse, QPoint(5, 5),
                              panel->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(panel, &onPanel);
    QTRY_VERIFY(FWindow->PopupMenu1->isVisible());
    QVERIFY(!popup->Menu()->isVisible());
    QCOMPARE(MenuTexts(FWindow->PopupMenu1), QStringList({"Aktualisieren", "Info über ..."}));
    CloseContextMenu(FWindow->PopupMenu1, FWindow);
}

// A ping to a name the scripted echo cannot resolve must raise out of btnPingClick and bring up
// exactly one exception dialog. That dialog's report text must also be the last entry in the log.
void TestLumaskFrame::unresolvedNameIsReported()
{
    auto *address = FWindow->findChild<QComboBox *>("cmbAdresse");
    auto *btnPing = FWindow->findChild<QPushButton *>("btnPing");
    QVERIFY(address && btnPing);
    QString caption, message, details;
    // The caption, message and report are read inside the watcher while the dialog is still open,
    // before it is closed.
    TModalWatcher watcher([&](QWidget *modal) {
        if (auto *dlg = qobject_cast<TVekExceptDlg *>(modal)) {
            caption = dlg->windowTitle();
            message = dlg->lblMessage->text();
            details = dlg->ReportText();
        }
        modal->close();
    });
    FEcho->HostNotFound = true;
    address->setEditText("nonexistent.invalid");
    QTest::mouseClick(btnPing, Qt::LeftButton);
    QCOMPARE(watcher.Seen.size(), 1);
    QCOMPARE(caption, TAppTitle::OfThisProgram() + " - Anwendungsfehler");
    // The message must carry the expected error number and end with a full stop. On failure the
    // text is printed.
    QVERIFY2(message.contains("11001") && message.endsWith('.'), qPrintable(message));
    QVERIFY2(details.contains("TfrmMain::btnPingClick"), qPrintable(details));
    QVERIFY(details.contains("Ausnahmeklasse: ESocketError"));
    // The report uses "\n" line ends, while the log file uses "\r\n". For example, "a\nb" becomes
    // "a\r\nb" before the byte comparison.
    QByteArray logged = details.toUtf8();
    logged.replace("\n", "\r\n");
    QVERIFY(ReadLog().endsWith(logged));

    // The program goes on: the next ping is sent and reports no error.
    FEcho->HostNotFound = false;
    address->setEditText("127.0.0.1");
    QTest::mouseClick(btnPing, Qt::LeftButton);
    // Both addresses reached the echo, so the failed attempt was also sent. The watcher count
    // stays at 1, which shows the second ping raised no dialog.
    QCOMPARE(FEcho->Addresses, QStringList({"nonexistent.invalid", "127.0.0.1"}));
    QCOMPARE(watcher.Seen.size(), 1);
}

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    TestLumaskFrame test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_LumaskFrame.moc"
