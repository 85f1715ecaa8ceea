// The unhandled-error report: an exception thrown by a window handler reaches the
// report and the log; the report names class, address and the throwing function;
// Ctrl+C copies it; a second exception meanwhile gets a plain message box; the program
// goes on; a log that cannot be opened does not keep the report from showing.
#include "AppTitle.h"
#include "FrameTestKit.h"
#include "ModalWatcher.h"
#include "VekApplication.h"
#include "VekExceptDlg.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <stdexcept>

namespace {

// Inherits the constructors of std::runtime_error, so what() returns the text passed in.
class EBrokenPipe : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Kept out of line so it has its own stack frame; the details are checked for its name.
[[gnu::noinline]] void ThrowFromButtonHandler()
{
    throw EBrokenPipe("Leitung unterbrochen");
}

} // namespace

class TestExceptDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void handlerExceptionIsReported();
    void secondExceptionGetsPlainBox();
    void unopenableLogStillShowsReport();
    void nonStandardException();

private:
    QWidget *FWindow = nullptr;
    QPushButton *btnThrow = nullptr;
    int FThrows = 0;
};

void TestExceptDlg::init()
{
    // Removes the log and also an empty directory of that name left by
    // unopenableLogStillShowsReport, so each test starts without a log.
    QFile::remove(LogFile());
    QDir().rmdir(LogFile());
    FWindow = new QWidget;
    // Name and title appear in the report's list of active controls: frmMain: QWidget
    // "Testfenster".
    FWindow->setObjectName("frmMain");
    FWindow->setWindowTitle("Testfenster");
    btnThrow = new QPushButton("&Werfen", FWindow);
    btnThrow->setObjectName("btnThrow");
    (new QVBoxLayout(FWindow))->addWidget(btnThrow);
    connect(btnThrow, &QPushButton::clicked, this, [this] {
        ++FThrows;
        ThrowFromButtonHandler();
    });
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowActive(FWindow));
    // The focused button is listed first among the active controls.
    btnThrow->setFocus();
}

void TestExceptDlg::cleanup()
{
    delete FWindow;
    FWindow = nullptr;
    QFile::remove(LogFile());
    QDir().rmdir(LogFile());
}

void TestExceptDlg::handlerExceptionIsReported()
{
    QString caption, message, summary, details, clipboard;
    // Runs inside the report's modal loop; any other modal window is closed so the click below
    // returns.
    TModalWatcher watcher([&](QWidget *modal) {
        auto *dlg = qobject_cast<TVekExceptDlg *>(modal);
        if (!dlg) {
            modal->close();
            return;
        }
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        caption = dlg->windowTitle();
        message = dlg->lblMessage->text();
        summary = dlg->lblSummary->text();
        // The details stay hidden until the Details button is clicked.
        QVERIFY(!dlg->memDetails->isVisible());
        QTest::mouseClick(dlg->btnDetails, Qt::LeftButton);
        QVERIFY(dlg->memDetails->isVisible());
        details = dlg->memDetails->toPlainText();
        // Clearing first keeps older clipboard text from passing the check.
        QApplication::clipboard()->clear();
        QTest::keyClick(dlg, Qt::Key_C, Qt::ControlModifier);
        clipboard = QApplication::clipboard()->text();
        dlg->btnOK->click();
    });
    // Returns only after the report ran and was closed with OK, so the captured values are set.
    QTest::mouseClick(btnThrow, Qt::LeftButton);

    QCOMPARE(watcher.Seen.size(), 1);
    QCOMPARE(caption, TAppTitle::OfThisProgram() + " - Anwendungsfehler");
    QCOMPARE(caption, QStringLiteral("tst_exceptdlg - Anwendungsfehler"));
    QCOMPARE(message, QStringLiteral("Leitung unterbrochen."));
    QVERIFY2(summary.startsWith("Ausnahme (anonymous namespace)::EBrokenPipe an Adresse 0x"),
             qPrintable(summary));
    QVERIFY2(details.contains("ThrowFromButtonHandler"), qPrintable(details));
    QVERIFY(details.contains("Aktive Steuerelemente:\nbtnThrow: QPushButton \"&Werfen\"\n"
                             "frmMain: QWidget \"Testfenster\""));
    QVERIFY(details.contains("Betriebssystem: "));
    QVERIFY(details.contains("Prozessor: "));
    QVERIFY(details.contains("Bildschirm: "));
    // The clipboard gets the details ended by one newline.
    QCOMPARE(clipboard, details + (details.endsWith('\n') ? "" : "\n"));

    // The log holds the same report, each line ended with CR LF, after its stamp block.
    const QByteArray log = ReadLog();
    // init removed the old log, so it starts with this report's stamp block, and it ends with the
    // details with LF turned into CR LF.
    QVERIFY(log.startsWith(QByteArray(100, '=') + "\r\n= "));
    QByteArray report = details.toUtf8();
    report.replace("\n", "\r\n");
    QVERIFY(log.endsWith(report));

    // The program goes on: the same button is handled again.
    QCOMPARE(FThrows, 1);
    QVERIFY(FWindow->isVisible());
    TModalWatcher again([](QWidget *modal) { modal->close(); });
    QTest::mouseClick(btnThrow, Qt::LeftButton);
    QCOMPARE(FThrows, 2);
    // Each report adds one stamp block, so two reports give two.
    QCOMPARE(ReadLog().count(QByteArray(100, '=') + "\r\n= "), 2);
}

void TestExceptDlg::secondExceptionGetsPlainBox()
{
    QStringList kinds;
    QString boxText, boxTitle;
    // The application object made in main is a TVekApplication.
    auto *app = static_cast<TVekApplication *>(qApp);
    TModalWatcher watcher([&](QWidget *modal) {
        if (qobject_cast<TVekExceptDlg *>(modal)) {
            kinds << "report";
            QVERIFY(app->IsReportOpen());
            // Another handler throws while the report is open.
            QTimer::singleShot(0, btnThrow, [this] { ThrowFromButtonHandler(); });
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            kinds << "plain";
            boxTitle = box->windowTitle();
            boxText = box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            box->accept();
            // Back to the report, which the test closes as well.
            QTimer::singleShot(0, [] {
                if (auto *dlg = qobject_cast<TVekExceptDlg *>(QApplication::activeModalWidget()))
                    dlg->accept();
            });
        }
    });
    QTest::mouseClick(btnThrow, Qt::LeftButton);
    QCOMPARE(kinds, QStringList({"report", "plain"}));
    QCOMPARE(boxTitle, TAppTitle::OfThisProgram());
    QCOMPARE(boxText, QStringLiteral("Leitung unterbrochen."));
    // The report is closed again, and the exception shown in the plain box added no entry to the
    // log.
    QVERIFY(!app->IsReportOpen());
    // Only the report is logged.
    QCOMPARE(ReadLog().count(QByteArray(100, '=') + "\r\n= "), 1);
}

void TestExceptDlg::unopenableLogStillShowsReport()
{
    // A directory under the log's name keeps the log from opening; the report still shows once,
    // and the directory is left as it was.
    QVERIFY(QDir().mkdir(LogFile()));
    int reports = 0;
    TModalWatcher watcher([&](QWidget *modal) {
        if (qobject_cast<TVekExceptDlg *>(modal))
            ++reports;
        modal->close();
    });
    QTest::mouseClick(btnThrow, Qt::LeftButton);
    QCOMPARE(reports, 1);
    QVERIFY(QFileInfo(LogFile()).isDir());
}

void TestExceptDlg::nonStandardException()
{
    QString message, summary;
    QObject thrower;
    TModalWatcher watcher([&](QWidget *modal) {
        if (auto *dlg = qobject_cast<TVekExceptDlg *>(modal)) {
            message = dlg->lblMessage->text();
            summary = dlg->lblSummary->text();
        }
        modal->close();
    });
    // No click waits here; the throw reaches the report through the event loop, hence QTRY_VERIFY.
    QTimer::singleShot(0, &thrower, [] { throw 42; });
    QTRY_VERIFY(!watcher.Seen.isEmpty());
    // An exception of no standard type gets this fixed message, and the summary names its type as
    // int.
    QCOMPARE(message, QStringLiteral("Unbekannte Ausnahme."));
    QVERIFY2(summary.startsWith("Ausnahme int an Adresse 0x"), qPrintable(summary));
}

int main(int argc, char **argv)
{
    // Its handler catches what a window handler throws and shows the report.
    TVekApplication app(argc, argv);
    TestExceptDlg test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ExceptDlg.moc"
