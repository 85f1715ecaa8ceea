// Builds the packages with CPack from this build tree and checks what a user would get from
// ostrel-chat: its contents and dependencies, the desktop entries and AppStream data, the
// documentation Debian asks for, the post-install step granting ping rights, lintian's
// verdict, and that each unpacked program starts. Nothing is installed on this machine.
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

// Several tests build one data row per name here, and each row derives the program's binary,
// desktop entry, icon, manual page and AppStream paths from the name.
const QStringList programs{"Ostrel", "Brisko", "Lumask"};
// Each size becomes one contents row that expects a PNG under hicolor/<size>/apps.
const QStringList iconSizes{"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"};

} // namespace

class tst_Package : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileName();
    void contents_data();
    void contents();
    void control();
    void docs();
    void metainfo_data();
    void metainfo();
    void hardened_data();
    void hardened();
    void lintian();
    void programFile_data();
    void programFile();
    void depends_data();
    void depends();
    void desktopEntry_data();
    void desktopEntry();
    void postinst_data();
    void postinst();
    void programStarts_data();
    void programStarts();

private:
    // Holds cpack's output, the unpacked package and the per-row scratch trees. It is removed with
    // the test object.
    QTemporaryDir m_tmp;
    DebPackage m_pkg;
};

// Runs once before the test functions. If building or opening fails here, QtTest runs none of
// them.
void tst_Package::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    const QString out = m_tmp.filePath("out");
    const QString built = buildPackages(out);
    QVERIFY2(built.isEmpty(), qPrintable(built));
    // open puts the control and root directories directly under m_tmp, which is why control() and
    // postinst() can address control/postinst through m_tmp.
    const QString opened = m_pkg.open(out, "ostrel-chat", m_tmp.path());
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
}

void tst_Package::fileName()
{
    // The name the install instructions use.
    const Result arch = run("dpkg", {"--print-architecture"});
    QCOMPARE(arch.exitCode, 0);
    // dpkg's output ends in a newline, which trimmed removes. On an amd64 machine the expected
    // name is ostrel-chat_<version>_amd64.deb.
    QCOMPARE(QFileInfo(m_pkg.deb).fileName(),
             QString("ostrel-chat_%1_%2.deb").arg(OSTREL_VERSION, arch.out.trimmed()));
}

void tst_Package::contents_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    for (const QString &p : programs) {
        // Each program contributes eleven rows: the program, the desktop entry, six PNG icons, the
        // SVG, the manual page and the AppStream file. That gives 33 rows, plus three package-wide
        // ones.
        QTest::addRow("%s program", qPrintable(p)) << "/usr/bin/" + p << true;
        QTest::addRow("%s desktop entry", qPrintable(p))
            << "/usr/share/applications/" + p + ".desktop" << false;
        for (const QString &size : iconSizes)
            QTest::addRow("%s icon %s", qPrintable(p), qPrintable(size))
                << QString("/usr/share/icons/hicolor/%1/apps/%2.png").arg(size, p) << false;
        QTest::addRow("%s icon scalable", qPrintable(p))
            << "/usr/share/icons/hicolor/scalable/apps/" + p + ".svg" << false;
        QTest::addRow("%s manual page", qPrintable(p))
            << "/usr/share/man/man1/" + p + ".1.gz" << false;
        QTest::addRow("%s AppStream data", qPrintable(p))
            << "/usr/share/metainfo/org.example." + p + ".metainfo.xml" << false;
    }
    QTest::newRow("copyright") << "/usr/share/doc/ostrel-chat/copyright" << false;
    QTest::newRow("changelog") << "/usr/share/doc/ostrel-chat/changelog.gz" << false;
    QTest::newRow("lintian overrides") << "/usr/share/lintian/overrides/ostrel-chat" << false;
}

void tst_Package::contents()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    // Checks only the dpkg-deb listing, not the unpacked files.
    m_pkg.verifyFile(path, executable);
}

void tst_Package::control()
{
    QCOMPARE(m_pkg.fields.value("Package"), QString("ostrel-chat"));
    QCOMPARE(m_pkg.fields.value("Version"), QString(OSTREL_VERSION));
    QCOMPARE(m_pkg.fields.value("Maintainer"), QString(OSTREL_MAINTAINER));
    // Debian wants a name and a mail address there.
    QVERIFY(QRegularExpression(R"(^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$)")
                .match(m_pkg.fields.value("Maintainer"))
                .hasMatch());
    QVERIFY(!m_pkg.fields.value("Description").isEmpty());

    // The post-install step is part of the control archive and executable.
    const QFileInfo postinst(m_tmp.filePath("control/postinst"));
    QVERIFY(postinst.exists());
    QVERIFY(postinst.isExecutable());
}

void tst_Package::docs()
{
    // The copyright file in the machine-readable format, naming whom to ask.
    QFile copyright(m_pkg.root + "/usr/share/doc/ostrel-chat/copyright");
    QVERIFY(copyright.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(copyright.readAll());
    QVERIFY(text.startsWith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    // The macro is pasted into the literal at compile time, so the contact line must equal
    // OSTREL_MAINTAINER exactly.
    QVERIFY(text.contains("Upstream-Contact: " OSTREL_MAINTAINER "\n"));
    QVERIFY(text.contains("\nFiles: *\n"));

    // The changelog's newest entry is this version, signed by the maintainer.
    const Result log = run("gzip", {"-dc", m_pkg.root + "/usr/share/doc/ostrel-chat/changelog.gz"});
    QCOMPARE(log.exitCode, 0);
    QVERIFY2(log.out.startsWith("ostrel-chat (" OSTREL_VERSION ") "), qPrintable(log.out));
    // In a Debian changelog trailer the maintainer is followed by two spaces and then the date.
    // Matching the two spaces pins the whole maintainer string.
    QVERIFY2(log.out.contains("\n -- " OSTREL_MAINTAINER "  "), qPrintable(log.out));

    // Manual pages are compressed without name and time stamp (gzip -n): the same bytes
    // from every build.
    for (const QString &p : programs) {
        QFile page(m_pkg.root + "/usr/share/man/man1/" + p + ".1.gz");
        QVERIFY(page.open(QIODevice::ReadOnly));
        // Only the fixed-size header is read; the compressed data is not examined.
        const QByteArray head = page.read(10);
        QCOMPARE(head.left(2), QByteArray("\x1f\x8b"));
        QCOMPARE(head.mid(3, 5), QByteArray(5, '\0')); // no flags (name), no time
    }
}

void tst_Package::metainfo_data()
{
    QTest::addColumn<QString>("program");
    for (const QString &p : programs)
        QTest::newRow(qPrintable(p)) << p;
}

void tst_Package::metainfo()
{
    // Software centres find each program by its AppStream data, which launches the
    // desktop entry of the same package.
    QFETCH(QString, program);
    const QString path =
        m_pkg.root + "/usr/share/metainfo/org.example." + program + ".metainfo.xml";
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString xml = QString::fromUtf8(file.readAll());
    // Matched as exact substrings, so whitespace or attributes inside these tags would fail the
    // checks.
    QVERIFY(xml.contains("<id>org.example." + program + "</id>"));
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">" + program + ".desktop</launchable>"));
    // The launchable must name a desktop file the package really ships, as listed by dpkg-deb.
    QVERIFY(m_pkg.modes.contains("/usr/share/applications/" + program + ".desktop"));
    QVERIFY(xml.contains("<release version=\"" OSTREL_VERSION "\""));

    const QString validator = QStandardPaths::findExecutable("appstreamcli");
    // A missing validator skips only the validation, after the checks above have already passed.
    if (validator.isEmpty())
        QSKIP("appstreamcli is not installed (appstream)");
    // --no-net keeps the result dependent on the file alone, not on the network.
    const Result valid = run(validator, {"validate", "--no-net", "--no-color", path});
    QVERIFY2(valid.exitCode == 0, qPrintable(valid.out + valid.err));
}

void tst_Package::hardened_data()
{
    QTest::addColumn<QString>("program");
    for (const QString &p : programs)
        QTest::newRow(qPrintable(p)) << p;
}

void tst_Package::hardened()
{
    // Built as Debian builds programs: position independent, relocations read-only and
    // bound at start, with the stack protector. (Fortified functions show only where the
    // compiler knows a buffer's size, which none of the programs' own calls give it.)
    QFETCH(QString, program);
    const QString file = m_pkg.root + "/usr/bin/" + program;
    const Result header = run("readelf", {"-h", "-l", "-d", "--wide", file});
    QVERIFY2(header.exitCode == 0, qPrintable(header.err));
    // Type DYN on an executable means it was linked position independent.
    QVERIFY(header.out.contains(QRegularExpression(R"(Type:\s+DYN)")));
    QVERIFY(header.out.contains("GNU_RELRO"));
    // QRegularExpression's dot does not cross newlines, so NOW must sit on the same line as the
    // FLAGS_1 tag, which --wide keeps together.
    QVERIFY(header.out.contains(QRegularExpression(R"(\(FLAGS_1\).*\bNOW\b)")));
    const Result symbols = run("readelf", {"--dyn-syms", "--wide", file});
    QCOMPARE(symbols.exitCode, 0);
    // The symbol is imported only when some function calls the stack-protector check.
    QVERIFY(symbols.out.contains("__stack_chk_fail"));
}

void tst_Package::lintian()
{
    const QString lintian = QStandardPaths::findExecutable("lintian");
    if (lintian.isEmpty())
        QSKIP("lintian is not installed");
    const QStringList complaints = lintianComplaints(lintian, m_pkg.deb);
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join('\n')));
}

void tst_Package::programFile_data()
{
    QTest::addColumn<QString>("program");
    for (const QString &p : programs)
        QTest::newRow(qPrintable(p)) << p;
}

void tst_Package::programFile()
{
    // Packaged programs shed their debug information but keep what the about box and the
    // error report read from the file: the version information and the symbol table.
    QFETCH(QString, program);
    const Result sections = run("readelf", {"-S", "--wide", m_pkg.root + "/usr/bin/" + program});
    QVERIFY2(sections.exitCode == 0, qPrintable(sections.err));
    // The spaces around each name stop a longer section name that merely starts the same from
    // counting.
    QVERIFY(sections.out.contains(" .vekversion "));
    QVERIFY(sections.out.contains(" .symtab "));
    QVERIFY(!sections.out.contains(" .debug_info "));
}

void tst_Package::depends_data()
{
    QTest::addColumn<QString>("package");
    // One row per package, so a missing dependency names itself in the test log.
    for (const char *p :
         {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "libstdc++6", "libc6",
          "fonts-liberation", "libcap2-bin", "libqt6dbus6", "qt6-translations-l10n"})
        QTest::newRow(p) << QString(p);
}

void tst_Package::depends()
{
    QFETCH(QString, package);
    // Only names are compared; version constraints in Depends play no part.
    QVERIFY2(m_pkg.dependNames().contains(package), qPrintable(m_pkg.fields.value("Depends")));
}

void tst_Package::desktopEntry_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("categories");
    QTest::newRow("Ostrel") << "Ostrel" << QStringList{"Network", "Chat"};
    QTest::newRow("Brisko") << "Brisko" << QStringList{"Network", "Chat"};
    QTest::newRow("Lumask") << "Lumask" << QStringList{"Network", "Monitor"};
}

void tst_Package::desktopEntry()
{
    QFETCH(QString, program);
    QFETCH(QStringList, categories);
    const QString path = m_pkg.root + "/usr/share/applications/" + program + ".desktop";
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QHash<QString, QString> keys;
    // Every line with '=' after its first character becomes a key. A later duplicate, such as one
    // in a [Desktop Action] group, replaces the earlier value.
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    QCOMPARE(keys.value("Type"), QString("Application"));
    QCOMPARE(keys.value("Name"), program);
    QVERIFY(!keys.value("Comment").isEmpty());
    // Exec must be the bare name, found through PATH, with no arguments or field codes.
    QCOMPARE(keys.value("Exec"), program);
    QCOMPARE(keys.value("Icon"), program);
    // Every expected category must appear; extra categories are allowed.
    const QStringList listed = keys.value("Categories").split(';', Qt::SkipEmptyParts);
    for (const QString &c : categories)
        QVERIFY2(listed.contains(c), qPrintable(keys.value("Categories")));

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
    const Result valid = run(validator, {path});
    QVERIFY2(valid.exitCode == 0, qPrintable(valid.out + valid.err));
}

void tst_Package::postinst_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<bool>("granted");
    // Each row writes range into the namespace's ping_group_range before postinst runs. granted
    // says whether the pinging programs should then carry cap_net_raw.
    QTest::newRow("ping sockets open to all") << "0 2147483647" << false;
    QTest::newRow("ping sockets closed") << "1 0" << true;
    QTest::newRow("ping sockets for group 0 only") << "0 0" << true;
}

void tst_Package::postinst()
{
    QFETCH(QString, range);
    QFETCH(bool, granted);
    // Every row is skipped when the test does not run as root.
    if (geteuid() != 0)
        QSKIP("granting capabilities needs root");

    // A fresh copy of the programs per row; a network namespace of our own carries the
    // ping-socket setting, so the machine's own is never touched.
    const QString root = m_tmp.filePath("postinst-" + QString(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(root + "/usr/bin"));
    for (const QString &p : programs)
        QVERIFY(QFile::copy(m_pkg.root + "/usr/bin/" + p, root + "/usr/bin/" + p));
    const QString script = m_tmp.filePath("control/postinst");
    QVERIFY(QFile::exists(script));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The checks below read only the copies under root, so postinst has to honour DPKG_ROOT for
    // any row to pass.
    env.insert("DPKG_ROOT", root);
    // Inside sh -c, $0 is the script and $1 the range. The range is written into the new
    // namespace's sysctl, then exec replaces the shell with "postinst configure".
    const Result r = run("unshare",
                         {"-n", "sh", "-c",
                          "echo \"$1\" > /proc/sys/net/ipv4/ping_group_range && exec \"$0\" "
                          "configure",
                          script, range},
                         20000, env);
    // An error naming unshare means namespaces are not available here, so the row is skipped
    // rather than failed.
    if (r.exitCode != 0 && r.err.contains("unshare"))
        QSKIP(qPrintable("no network namespace here: " + r.err));
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));

    for (const QString &p : programs) {
        const Result cap = run("getcap", {root + "/usr/bin/" + p});
        QCOMPARE(cap.exitCode, 0);
        // Ostrel must never get the capability. Brisko and Lumask get it only in rows where
        // granted is true.
        const bool pings = p != "Ostrel";
        QCOMPARE(cap.out.contains("cap_net_raw=ep"), granted && pings);
        // The message names the installed path, /usr/bin/<program>, not the copy under DPKG_ROOT.
        QCOMPARE(r.out.contains("cap_net_raw to /usr/bin/" + p), granted && pings);
    }
    if (!granted)
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
}

void tst_Package::programStarts_data()
{
    QTest::addColumn<QString>("program");
    for (const QString &p : programs)
        QTest::newRow(qPrintable(p)) << p;
}

void tst_Package::programStarts()
{
    QFETCH(QString, program);
    QProcess proc;
    // Anything the program writes relative to its working directory lands in the temporary tree.
    proc.setWorkingDirectory(m_tmp.path());
    QSignalSpy started(&proc, &QProcess::started);
    QSignalSpy finished(&proc, &QProcess::finished);
    // The offscreen platform lets the programs start without a display.
    proc.start(m_pkg.root + "/usr/bin/" + program, {"-platform", "offscreen"});
    QVERIFY2(started.count() > 0 || started.wait(10000), qPrintable(proc.errorString()));
    // Still running after two seconds counts as a successful start; an earlier exit fails with its
    // stderr.
    const bool ended = finished.wait(2000);
    QVERIFY2(!ended, qPrintable(program + " ended at once: " +
                                QString::fromUtf8(proc.readAllStandardError())));

    if (program == "Ostrel") {
        // The packaged server serves: it accepts a connection on its port.
        QTcpSocket socket;
        QSignalSpy connected(&socket, &QTcpSocket::connected);
        // Ostrel is expected to listen on port 3000 of localhost, and one attempt gets five
        // seconds.
        socket.connectToHost(QHostAddress::LocalHost, 3000);
        QVERIFY(connected.count() > 0 || connected.wait(5000));
        socket.disconnectFromHost();
    }

    proc.terminate();
    // terminate sends SIGTERM. If the program ignores it for five seconds, kill follows so it does
    // not outlive the test function.
    if (finished.count() == 0 && !finished.wait(5000)) {
        proc.kill();
        QVERIFY(finished.wait(5000));
    }
}

QTEST_GUILESS_MAIN(tst_Package)
#include "tst_Package.moc"
