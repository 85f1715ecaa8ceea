// Builds the packages with CPack from this build tree and checks the headless server's,
// ostreld: its contents, that it depends on no GUI library, its systemd unit, what its
// maintainer scripts do with and without a running systemd, lintian's verdict, and that
// the unpacked server serves. Nothing is installed on this machine.
#include "DebPackage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Used both as a listing path and, prefixed with an unpacked root, as a path on disk.
const QString unitPath = "/usr/lib/systemd/system/ostreld.service";

// The unit's "Key=value" lines, keys in order, values of a repeated key joined by a space.
QHash<QString, QString> unitKeys(const QString &text)
{
    QHash<QString, QString> keys;
    // Section headers are ignored, so the same key in two sections is merged. Keys are not
    // trimmed, so "Restart = on-failure" would not be found as Restart.
    for (const QString &line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.startsWith('#'))
            continue;
        // operator[] inserts an empty value on first sight, which lets the first value go in
        // without a leading space: "Foo=a" then "Foo=b" gives "a b".
        QString &value = keys[line.left(eq)];
        value += (value.isEmpty() ? "" : " ") + line.mid(eq + 1);
    }
    return keys;
}

} // namespace

class tst_ServerPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileName();
    void contents_data();
    void contents();
    void control();
    void depends();
    void unit();
    void unitVerifies();
    void maintainerScripts_data();
    void maintainerScripts();
    void lintian();
    void serves();

private:
    QTemporaryDir m_tmp;
    DebPackage m_pkg;
};

// Runs cpack for the whole tree again in this test's own temporary directory, then opens only the
// ostreld package.
void tst_ServerPackage::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    const QString out = m_tmp.filePath("out");
    const QString built = buildPackages(out);
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const QString opened = m_pkg.open(out, "ostreld", m_tmp.path());
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
}

void tst_ServerPackage::fileName()
{
    const Result arch = run("dpkg", {"--print-architecture"});
    QCOMPARE(arch.exitCode, 0);
    QCOMPARE(QFileInfo(m_pkg.deb).fileName(),
             QString("ostreld_%1_%2.deb").arg(OSTREL_VERSION, arch.out.trimmed()));
}

void tst_ServerPackage::contents_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "/usr/bin/ostreld" << true;
    // The unit is data and must not be executable, mode 644.
    QTest::newRow("unit") << unitPath << false;
    QTest::newRow("manual page") << "/usr/share/man/man8/ostreld.8.gz" << false;
    QTest::newRow("copyright") << "/usr/share/doc/ostreld/copyright" << false;
    QTest::newRow("changelog") << "/usr/share/doc/ostreld/changelog.gz" << false;
}

void tst_ServerPackage::contents()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    m_pkg.verifyFile(path, executable);
    // verifyFile's failure returns only from verifyFile, so this stops the row before further
    // checks.
    if (QTest::currentTestFailed())
        return;

    // The windowed programs stay in their own package.
    for (const char *p : {"Ostrel", "Brisko", "Lumask"})
        QVERIFY(!m_pkg.modes.contains("/usr/bin/" + QString(p)));
}

void tst_ServerPackage::control()
{
    QCOMPARE(m_pkg.fields.value("Package"), QString("ostreld"));
    QCOMPARE(m_pkg.fields.value("Version"), QString(OSTREL_VERSION));
    QCOMPARE(m_pkg.fields.value("Maintainer"), QString(OSTREL_MAINTAINER));
    QVERIFY(!m_pkg.fields.value("Description").isEmpty());
    // The three scripts must all be present in the control archive and executable.
    for (const char *script : {"postinst", "prerm", "postrm"}) {
        const QFileInfo info(m_pkg.controlDir + "/" + script);
        QVERIFY2(info.exists(), script);
        QVERIFY2(info.isExecutable(), script);
    }
}

void tst_ServerPackage::depends()
{
    // A server without a display: Qt's core and network libraries, no GUI, no X11.
    const QStringList names = m_pkg.dependNames();
    const QString depends = m_pkg.fields.value("Depends");
    QVERIFY2(names.contains("libqt6core6"), qPrintable(depends));
    QVERIFY2(names.contains("libqt6network6"), qPrintable(depends));
    // Matched case-insensitively anywhere in a name, so libqt6gui6, libfontconfig1 or libxcb1
    // would each fail the test.
    const QRegularExpression gui(R"(gui|widgets|x11|xcb|opengl|libgl|egl|font|wayland)",
                                 QRegularExpression::CaseInsensitiveOption);
    for (const QString &name : names)
        QVERIFY2(!gui.match(name).hasMatch(), qPrintable(depends));
}

void tst_ServerPackage::unit()
{
    QFile file(m_pkg.root + unitPath);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QHash<QString, QString> keys = unitKeys(QString::fromUtf8(file.readAll()));
    // Values are compared whole, so ExecStart with arguments or a '-' prefix fails.
    QCOMPARE(keys.value("ExecStart"), QString("/usr/bin/ostreld"));
    QCOMPARE(keys.value("Restart"), QString("on-failure"));
    QCOMPARE(keys.value("WantedBy"), QString("multi-user.target"));
    // No privileges: a user of its own for each run, and little of the system to see.
    for (const char *key : {"DynamicUser", "NoNewPrivileges", "PrivateTmp", "ProtectHome",
                            "ProtectKernelTunables", "ProtectControlGroups", "LockPersonality"})
        QVERIFY2(keys.value(key) == "yes", key);
    QCOMPARE(keys.value("ProtectSystem"), QString("strict"));
    // Repeated lines are joined by unitKeys, so the families may be split over several lines but
    // must appear in this order.
    QCOMPARE(keys.value("RestrictAddressFamilies"), QString("AF_INET AF_INET6 AF_UNIX"));
}

void tst_ServerPackage::unitVerifies()
{
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed (systemd)");
    // A root of the unpacked package plus this system's units, so that systemd finds the
    // program where ExecStart says and the targets the unit is ordered against.
    const QString root = m_tmp.filePath("verify");
    QVERIFY(QDir().mkpath(root + "/usr/lib/systemd/system"));
    // The "/." source copies the directory's contents, hidden entries included, into the existing
    // target.
    const Result units =
        run("cp", {"-a", "/usr/lib/systemd/system/.", root + "/usr/lib/systemd/system"});
    QVERIFY2(units.exitCode == 0, qPrintable(units.err));
    const Result files = run("cp", {"-a", m_pkg.root + "/usr/.", root + "/usr"});
    QVERIFY2(files.exitCode == 0, qPrintable(files.err));
    // --man=no stops verify from looking up the manual pages named in Documentation=.
    const Result verify = run(analyze, {"verify", "--man=no", "--root=" + root, root + unitPath});
    // It reports doubtful lines on stderr and still succeeds, so silence is what counts.
    QVERIFY2(verify.exitCode == 0 && (verify.out + verify.err).trimmed().isEmpty(),
             qPrintable(verify.out + verify.err));
}

void tst_ServerPackage::maintainerScripts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("systemdRuns");
    QTest::addColumn<QStringList>("calls");
    // Every postinst row begins with these three helper calls, whether or not systemd runs.
    const QStringList enable{"deb-systemd-helper unmask ostreld.service",
                             "deb-systemd-helper --quiet was-enabled ostreld.service",
                             "deb-systemd-helper enable ostreld.service"};
    QTest::newRow("install, systemd runs")
        << "postinst" << QStringList{"configure"} << true
        << enable + QStringList{"systemctl --system daemon-reload",
                                "deb-systemd-invoke start ostreld.service"};
    // Without /run/systemd/system, the unit is enabled, but nothing is reloaded or started.
    QTest::newRow("install in a container")
        << "postinst" << QStringList{"configure"} << false << enable;
    // The second argument, a previously configured version, turns start into restart.
    QTest::newRow("upgrade") << "postinst" << QStringList{"configure", "1.0.0.0"} << true
                             << enable + QStringList{"systemctl --system daemon-reload",
                                                     "deb-systemd-invoke restart ostreld.service"};
    QTest::newRow("stop on removal") << "prerm" << QStringList{"remove"} << true
                                     << QStringList{"deb-systemd-invoke stop ostreld.service"};
    // prerm upgrade makes no call, leaving the service running until postinst restarts it.
    QTest::newRow("kept running over an upgrade")
        << "prerm" << QStringList{"upgrade", "1.0.0.0"} << true << QStringList{};
    QTest::newRow("no stop in a container")
        << "prerm" << QStringList{"remove"} << false << QStringList{};
    QTest::newRow("removed") << "postrm" << QStringList{"remove"} << true
                             << QStringList{"systemctl --system daemon-reload",
                                            "deb-systemd-helper mask ostreld.service"};
    // Purge runs with no systemd present and still expects purge then unmask, in that order.
    QTest::newRow("purged") << "postrm" << QStringList{"purge"} << false
                            << QStringList{"deb-systemd-helper purge ostreld.service",
                                           "deb-systemd-helper unmask ostreld.service"};
}

void tst_ServerPackage::maintainerScripts()
{
    QFETCH(QString, script);
    QFETCH(QStringList, args);
    QFETCH(bool, systemdRuns);
    QFETCH(QStringList, calls);
    if (geteuid() != 0)
        QSKIP("a mount namespace of its own needs root");
    if (!QFile::exists("/usr/bin/deb-systemd-helper"))
        QSKIP("init-system-helpers is not installed");

    // The tools the scripts call are stand-ins that write down how they were called; a
    // mount namespace of the test's own shows or hides /run/systemd/system.
    const QString dir = m_tmp.filePath("calls-" + QString(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir + "/bin"));
    const QString log = dir + "/calls.log";
    // Each tool becomes a shell script that appends its name and arguments to calls.log, so the
    // log keeps the calls in the order made.
    for (const char *tool : {"deb-systemd-helper", "deb-systemd-invoke", "systemctl"}) {
        QFile stub(dir + "/bin/" + tool);
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write(QString("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(tool, log).toUtf8());
        stub.close();
        QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Prepending dir/bin makes the maintainer scripts find these logging tools before any others.
    env.insert("PATH", dir + "/bin:" + env.value("PATH"));
    // Removed so that a DPKG_ROOT inherited from the caller cannot change what the scripts do.
    env.remove("DPKG_ROOT");
    const QString setup = systemdRuns ? "mkdir -p /run/systemd/system" : "true";
    const Result r =
        run("unshare",
            QStringList{"-m", "sh", "-c",
                        "mount -t tmpfs none /run && " + setup + " && exec \"$0\" \"$@\"",
                        m_pkg.controlDir + "/" + script} +
                args,
            20000, env);
    // An error from unshare or mount means the namespace cannot be set up here, so the row is
    // skipped.
    if (r.exitCode != 0 && (r.err.contains("unshare") || r.err.contains("mount")))
        QSKIP(qPrintable("no mount namespace here: " + r.err));
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));

    QFile file(log);
    QStringList made;
    // A missing log means no calls were made, which gives the empty list that the call-free rows
    // expect.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        made = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Order and count both matter: one extra, missing or reordered call fails the row.
    QCOMPARE(made, calls);
}

void tst_ServerPackage::lintian()
{
    const QString lintian = QStandardPaths::findExecutable("lintian");
    if (lintian.isEmpty())
        QSKIP("lintian is not installed");
    const QStringList complaints = lintianComplaints(lintian, m_pkg.deb);
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join('\n')));
}

void tst_ServerPackage::serves()
{
    // The unpacked server accepts a connection on its port and ends on SIGTERM.
    QProcess proc;
    proc.setWorkingDirectory(m_tmp.path());
    QSignalSpy started(&proc, &QProcess::started);
    QSignalSpy finished(&proc, &QProcess::finished);
    proc.start(m_pkg.root + "/usr/bin/ostreld", {});
    QVERIFY2(started.count() > 0 || started.wait(10000), qPrintable(proc.errorString()));

    QTcpSocket socket;
    QSignalSpy connected(&socket, &QTcpSocket::connected);
    bool accepted = false;
    // Up to 50 attempts of about 300 ms each, around 15 seconds in all, stopping early if the
    // server exits.
    for (int i = 0; i < 50 && !accepted && finished.count() == 0; ++i) {
        socket.connectToHost(QHostAddress::LocalHost, 3000);
        accepted = connected.count() > 0 || connected.wait(200);
        if (!accepted) {
            // abort resets the socket so the next connectToHost starts from an unconnected state.
            socket.abort();
            QTest::qWait(100);
        }
    }
    QVERIFY2(accepted, qPrintable(QString::fromUtf8(proc.readAllStandardError())));
    socket.disconnectFromHost();

    proc.terminate();
    // Unlike programStarts, ignoring SIGTERM fails the test here, but kill runs first so the
    // server does not outlive it.
    if (finished.count() == 0 && !finished.wait(5000)) {
        proc.kill();
        QFAIL("ostreld did not end on SIGTERM");
    }
}

QTEST_GUILESS_MAIN(tst_ServerPackage)
#include "tst_ServerPackage.moc"
