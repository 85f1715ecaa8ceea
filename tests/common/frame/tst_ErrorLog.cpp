// The log of unhandled errors byte for byte, and the names derived from the program file.
#include "AppTitle.h"
#include "ErrorLog.h"
#include "ErrorReport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The frame line of a stamp block, 100 '=' wide.
const QByteArray Rule(100, '=');

QByteArray StampBlock(const QByteArray &stamp)
{
    // The middle line is "= ", the stamp padded with blanks to 96, then " ="; "17.12.2026
    // 03:04:05" has 19 characters and gets 77 blanks, so the line is 100 wide like the rule. The
    // stamp must not exceed 96 characters.
    return Rule + "\r\n= " + stamp + QByteArray(96 - stamp.size(), ' ') + " =\r\n" + Rule + "\r\n";
}

QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    // A missing file yields "<unreadable>", which fails a comparison unlike an empty file would.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestErrorLog : public QObject
{
    Q_OBJECT

private slots:
    void bytes_data();
    void bytes();
    void unopenableLogIsSkipped();
    void logWhereTheProgramCanWrite_data();
    void logWhereTheProgramCanWrite();
    void title_data();
    void title();
    void logPath_data();
    void logPath();
    void finalPoint_data();
    void finalPoint();
};

void TestErrorLog::bytes_data()
{
    QTest::addColumn<QByteArray>("existing"); // null: no file yet
    QTest::addColumn<int>("reports");
    QTest::addColumn<QByteArray>("expected");

    const QDateTime first(QDate(2026, 12, 17), QTime(3, 4, 5));
    const QByteArray one =
        StampBlock("17.12.2026 03:04:05") + "Kaputt.\r\n  eingerueckt\r\n\r\nEnde\r\n";
    const QByteArray two =
        StampBlock("17.12.2026 03:04:06") + "Kaputt.\r\n  eingerueckt\r\n\r\nEnde\r\n";
    QTest::newRow("fresh file, one report") << QByteArray() << 1 << one;
    QTest::newRow("empty file, one report") << QByteArray("") << 1 << one;
    // A second report follows the first after one empty line, stamped one second later.
    QTest::newRow("fresh file, two reports") << QByteArray() << 2 << one + "\r\n" + two;
    // Existing text gets an empty line before the new entry, while an empty file takes the entry
    // as a fresh one would.
    QTest::newRow("file with text, one report")
        << QByteArray("alt\r\n") << 1 << "alt\r\n\r\n" + one;
}

void TestErrorLog::bytes()
{
    QFETCH(QByteArray, existing);
    QFETCH(int, reports);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString log = dir.filePath("Brisko_Err.log");
    // A null value creates no file; an empty but non-null value creates an empty one.
    if (!existing.isNull()) {
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    // Trailing blanks and tabs are trimmed; an empty line stays.
    const QStringList lines{"Kaputt.  ", "  eingerueckt\t", "   ", "Ende"};
    QDateTime stamp(QDate(2026, 12, 17), QTime(3, 4, 5));
    for (int i = 0; i < reports; ++i) {
        QVERIFY(TErrorLog::Append(log, stamp, lines));
        // Each report is one second later, giving the 03:04:06 stamp of the second entry.
        stamp = stamp.addSecs(1);
    }
    QCOMPARE(ReadAll(log), expected);
}

void TestErrorLog::unopenableLogIsSkipped()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("Lumask_Err.log");
    // A directory under the log's name makes opening it fail; Append reports false.
    QVERIFY(QDir(dir.path()).mkdir("Lumask_Err.log"));
    QVERIFY(!TErrorLog::Append(log, QDateTime::currentDateTime(), {"x"}));
}

void TestErrorLog::logWhereTheProgramCanWrite_data()
{
    // Paths relative to a fresh directory; the program file is "bin/Ostrel", HOME is "home".
    QTest::addColumn<QString>("beside");    // writable, no directory, log is a directory
    QTest::addColumn<QString>("stateHome"); // XDG_STATE_HOME as set; null: unset
    QTest::addColumn<QString>("written");   // empty: nowhere
    // A writable program directory takes the log beside the program; without it the log goes to
    // XDG_STATE_HOME/Ostrel, and an unset or relative XDG_STATE_HOME falls back to
    // HOME/.local/state.
    QTest::newRow("beside the program") << "writable"
                                        << "/state"
                                        << "bin/Ostrel_Err.log";
    QTest::newRow("program directory gone") << "no directory"
                                            << "/state"
                                            << "state/Ostrel/Ostrel_Err.log";
    QTest::newRow("log name taken") << "log is a directory"
                                    << "/state"
                                    << "state/Ostrel/Ostrel_Err.log";
    QTest::newRow("state home unset")
        << "no directory" << QString() << "home/.local/state/Ostrel/Ostrel_Err.log";
    QTest::newRow("state home relative") << "no directory"
                                         << "state"
                                         << "home/.local/state/Ostrel/Ostrel_Err.log";
    // The state path lies under a plain file, so no directory can be made there, and HOME is not
    // tried: the result is empty.
    QTest::newRow("nowhere") << "no directory"
                             << "/file/state"
                             << "";
}

void TestErrorLog::logWhereTheProgramCanWrite()
{
    QFETCH(QString, beside);
    QFETCH(QString, stateHome);
    QFETCH(QString, written);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    if (beside != "no directory")
        QVERIFY(dir.mkpath("bin"));
    if (beside == "log is a directory")
        QVERIFY(dir.mkpath("bin/Ostrel_Err.log"));
    {
        // The plain file the "nowhere" row's state path runs into.
        QFile file(dir.filePath("file")); // a file where a directory would have to be
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    // qgetenv gives an empty value both for unset and for set to empty, so whether the variable
    // was set is kept apart.
    const bool hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    // The guard restores the environment even when a QVERIFY or QCOMPARE returns early.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (hadState)
            qputenv("XDG_STATE_HOME", oldState);
        else
            qunsetenv("XDG_STATE_HOME");
    });
    // HOME points into the temporary directory, so a fallback never writes to the real home.
    qputenv("HOME", dir.filePath("home").toUtf8());
    if (stateHome.isNull())
        qunsetenv("XDG_STATE_HOME");
    else if (stateHome.startsWith('/'))
        qputenv("XDG_STATE_HOME", (root.path() + stateHome).toUtf8());
    else
        qputenv("XDG_STATE_HOME", stateHome.toUtf8());

    const QDateTime stamp(QDate(2026, 12, 17), QTime(3, 4, 5));
    // Returns the path it wrote to, or an empty string when it wrote nowhere.
    const QString result = TErrorLog::AppendForProgram(dir.filePath("bin/Ostrel"), stamp, {"x"});
    QCOMPARE(result, written.isEmpty() ? QString() : dir.filePath(written));
    if (!written.isEmpty())
        QCOMPARE(ReadAll(result), TErrorLog::Entry(stamp, {"x"}));
}

void TestErrorLog::title_data()
{
    QTest::addColumn<QString>("programFile");
    QTest::addColumn<QString>("title");
    // The title is the file name cut at its first dot, first letter upper case and the rest lower
    // case; "/tmp/LuMaSk" gives "Lumask", and "lumask" stays as it is.
    QTest::newRow("usual name") << "/usr/bin/Brisko"
                                << "Brisko";
    QTest::newRow("upper case with extension") << "/opt/x/BRISKO.EXE"
                                               << "Brisko";
    QTest::newRow("cut at the first dot") << "/a.b/Ostrel.bin.old"
                                          << "Ostrel";
    QTest::newRow("lower case stays") << "lumask"
                                      << "lumask";
    QTest::newRow("mixed case") << "/tmp/LuMaSk"
                                << "Lumask";
    QTest::newRow("one letter") << "/tmp/Q.x"
                                << "Q";
    // Cutting before the first character leaves nothing.
    QTest::newRow("leading dot") << "/tmp/.Hidden"
                                 << "";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/tmp/ÄRGER.sh") << QString::fromUtf8("Ärger");
}

void TestErrorLog::title()
{
    QFETCH(QString, programFile);
    QFETCH(QString, title);
    QCOMPARE(TAppTitle::FromProgramFile(programFile), title);
}

void TestErrorLog::logPath_data()
{
    QTest::addColumn<QString>("programFile");
    QTest::addColumn<QString>("log");
    QTest::newRow("no extension") << "/usr/bin/Brisko"
                                  << "/usr/bin/Brisko_Err.log";
    // Only the last extension goes, and "_Err.log" is added in the same directory: "Lumask.x.y"
    // gives "Lumask.x_Err.log", while the title would cut at the first dot.
    QTest::newRow("extension dropped") << "/opt/Ostrel.exe"
                                       << "/opt/Ostrel_Err.log";
    QTest::newRow("only the last extension") << "/opt/Lumask.x.y"
                                             << "/opt/Lumask.x_Err.log";
}

void TestErrorLog::logPath()
{
    QFETCH(QString, programFile);
    QFETCH(QString, log);
    QCOMPARE(TAppTitle::ErrorLogPath(programFile), log);
}

void TestErrorLog::finalPoint_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("added") << "Verbindung abgelehnt"
                           << "Verbindung abgelehnt.";
    QTest::newRow("kept") << "Fertig."
                          << "Fertig.";
    // A point is added whenever the message does not end with one, even after '?'.
    QTest::newRow("after other punctuation") << "Wirklich?"
                                             << "Wirklich?.";
    QTest::newRow("empty stays empty") << ""
                                       << "";
}

void TestErrorLog::finalPoint()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(TErrorReport::WithFinalPoint(message), shown);
}

// The functions tested need no widgets, so no GUI application is made.
QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_ErrorLog.moc"
