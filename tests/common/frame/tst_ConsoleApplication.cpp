// The application object of the headless program: what a handler throws is reported on
// standard error, and the program goes on.
#include "AppTitle.h"
#include "ConsoleApplication.h"

#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

#include <unistd.h>

namespace {

// Its class name appears in the report as "(anonymous namespace)::EBrokenPipe".
class EBrokenPipe : public std::runtime_error
{
public:
    EBrokenPipe() : std::runtime_error("Leitung unterbrochen") {}
};

// Standard error goes to a file while it lives.
class TCapturedStderr
{
public:
    TCapturedStderr()
    {
        FFile.open();
        // Flushing first sends text buffered before the capture to the real standard error, not
        // into the file.
        std::fflush(stderr);
        FSaved = ::dup(STDERR_FILENO);
        ::dup2(FFile.handle(), STDERR_FILENO);
    }
    ~TCapturedStderr() { Restore(); }
    // Runs from the test and again from the destructor; FSaved set to -1 makes the second call
    // only reread the file. Returns everything written since construction.
    QByteArray Restore()
    {
        if (FSaved >= 0) {
            std::fflush(stderr);
            ::dup2(FSaved, STDERR_FILENO);
            ::close(FSaved);
            FSaved = -1;
        }
        FFile.seek(0);
        return FFile.readAll();
    }

private:
    QTemporaryFile FFile;
    int FSaved = -1;
};

} // namespace

class TestConsoleApplication : public QObject
{
    Q_OBJECT

private slots:
    void handlerExceptionGoesToStandardError();
};

void TestConsoleApplication::handlerExceptionGoesToStandardError()
{
    TCapturedStderr captured;
    bool after = false;
    // Both zero timers run in order; the second sets after only if the event loop survived the
    // throw, and QTRY_VERIFY spins that loop.
    QTimer::singleShot(0, this, [] { throw EBrokenPipe(); });
    QTimer::singleShot(0, this, [&after] { after = true; });
    QTRY_VERIFY(after);
    const QString text = QString::fromUtf8(captured.Restore());
    // The report begins with the program title line, the message with its final point, and the
    // exception class.
    QVERIFY2(text.startsWith(TAppTitle::OfThisProgram() + " - Anwendungsfehler\n"
                                                          "Leitung unterbrochen.\n"
                                                          "Ausnahmeklasse: (anonymous "
                                                          "namespace)::EBrokenPipe\n"),
             qPrintable(text));
    QVERIFY2(text.contains("\nBetriebssystem: "), qPrintable(text));
    // Unlike the window program's report, this one carries no screen line.
    QVERIFY2(!text.contains("Bildschirm"), qPrintable(text));
}

int main(int argc, char **argv)
{
    // The application object under test; its handler is what catches the throw.
    TConsoleApplication app(argc, argv);
    TestConsoleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ConsoleApplication.moc"
