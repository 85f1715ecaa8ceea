// The frame in the real server window: an exception from starting the service while
// port 3000 is taken reaches the report and the log and the program goes on; the window's
// context menu; F1 and the menu handler open the about box; the credits appended once.
#include "AppTitle.h"
#include "FrameTestKit.h"
#include "ModalWatcher.h"
#include "SystemPopup.h"
#include "VekApplication.h"
#include "VekExceptDlg.h"
#include "fAbout.h"
#include "fOstrel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

int LogEntries()
{
    return int(ReadLog().count(QByteArray(100, '=') + "\r\n= "));
}

} // namespace

class TestOstrelFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startWhilePortTakenIsReported();
    void contextMenu();
    void aboutBoxAndCredits();

private:
    QTcpServer FBlocker;
    TfrmMain *FWindow = nullptr;
    QStringList FShowReports;
};

void TestOstrelFrame::initTestCase()
{
    QFile::remove(LogFile());
    QVERIFY2(FBlocker.listen(QHostAddress::LocalHost, 3000), "port 3000 is busy");
    FWindow = new TfrmMain;
    frmMain = FWindow;
    frmAbout = new TfrmAbout(FWindow);
    // Showing starts the service, which fails on the taken port: the report comes up.
    TModalWatcher watcher([this](QWidget *modal) {
        if (auto *dlg = qobject_cast<TVekExceptDlg *>(modal))
            FShowReports << dlg->windowTitle() << dlg->lblMessage->text();
        modal->close();
    });
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow));
}

void TestOstrelFrame::cleanupTestCase()
{
    delete frmAbout;
    frmAbout = nullptr;
    delete FWindow;
    frmMain = FWindow = nullptr;
    QFile::remove(LogFile());
}

void TestOstrelFrame::startWhilePortTakenIsReported()
{
    QCOMPARE(FShowReports.size(), 2);
    QCOMPARE(FShowReports.at(0), TAppTitle::OfThisProgram() + " - Anwendungsfehler");
    QVERIFY2(FShowReports.at(1).contains("10048"), qPrintable(FShowReports.at(1)));
    QCOMPARE(LogEntries(), 1);

    // The start button's handler raises the same while the port stays taken.
    auto *btnStart = FWindow->findChild<QPushButton *>("btnStart");
    QVERIFY(btnStart && btnStart->isEnabled());
    QString details;
    TModalWatcher watcher([&details](QWidget *modal) {
        if (auto *dlg = qobject_cast<TVekExceptDlg *>(modal))
            details = dlg->ReportText();
        modal->close();
    });
    QTest::mouseClick(btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Seen.size(), 1);
    QVERIFY2(details.contains("TfrmMain::btnStartClick"), qPrintable(details));
    QVERIFY(details.contains("btnStart: QPushButton"));
    QCOMPARE(LogEntries(), 2);

    // The program goes on: with the port free the same button starts the service.
    FBlocker.close();
    QTest::mouseClick(btnStart, Qt::LeftButton);
    QCOMPARE(watcher.Seen.size(), 1);
    QTcpSocket client;
    QSignalSpy connected(&client, &QTcpSocket::connected);
    client.connectToHost(QHostAddress::LocalHost, 3000);
    QVERIFY(connected.wait(5000));
    QVERIFY(FWindow->isVisible());
}

void TestOstrelFrame::contextMenu()
{
    const TSystemPopup *popup = TSystemPopup::Of(FWindow);
    QVERIFY(popup);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            FWindow->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(FWindow, &click);
    QTRY_VERIFY(popup->Menu()->isVisible());
    QCOMPARE(MenuTexts(popup->Menu()),
             QStringList({"Mi&nimieren", "&Schließen", "-", "&Info über..."}));
    popup->Menu()->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

void TestOstrelFrame::aboutBoxAndCredits()
{
    QStringList shownBy;
    TModalWatcher watcher([&shownBy](QWidget *modal) {
        shownBy << modal->windowTitle();
        modal->close();
    });
    // The offscreen platform leaves a closed popup active; take the window back.
    FWindow->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), FWindow);
    QTest::keyClick(FWindow, Qt::Key_F1);
    FWindow->miInfoAboutClick();
    QCOMPARE(shownBy, QStringList({"Info", "Info"}));
    const QString credits = frmAbout->Components();
    QCOMPARE(credits.count("* Qt Network"), 1);
    QVERIFY(credits.endsWith("\r\n* Qt Network\r\n   (unter LGPL)\r\n  https://www.qt.io"));
}

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    TestOstrelFrame test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_OstrelFrame.moc"
