/*
 * Starts external tools and collects their exit code and output, then builds the packages with
 * cpack and filters lintian's findings on top of that. DebPackage::open reads one .deb with four
 * dpkg calls: listing, control fields, control archive and file tree. open must succeed before
 * dependNames or verifyFile, which only read the modes and fields it stored.
 */
#include "DebPackage.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

Result run(const QString &program, const QStringList &args, int timeoutMs,
           const QProcessEnvironment &env)
{
    QProcess proc;
    proc.setProcessEnvironment(env);
    // The spy is attached before start, so a finished signal that arrives early is still counted
    // by the count() check below.
    QSignalSpy finished(&proc, &QProcess::finished);
    proc.start(program, args);
    Result r;
    r.finished = finished.count() > 0 || finished.wait(timeoutMs);
    // On timeout the child is killed and waited for, so the QProcess is not destroyed while it
    // still runs; r.finished stays false.
    if (!r.finished) {
        proc.kill();
        finished.wait(5000);
    }
    // A crash or kill reports -1, so callers that test exitCode != 0 treat it as failure.
    r.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    r.out = QString::fromUtf8(proc.readAllStandardOutput());
    r.err = QString::fromUtf8(proc.readAllStandardError());
    return r;
}

QString buildPackages(const QString &outDir)
{
    const Result cpack =
        run(QStringLiteral(OSTREL_CPACK),
            {"-G", "DEB", "--config", OSTREL_BUILD_DIR "/CPackConfig.cmake", "-B", outDir}, 150000);
    if (!cpack.finished || cpack.exitCode != 0)
        return "cpack failed: " + cpack.out + cpack.err;
    return {};
}

QStringList lintianComplaints(const QString &lintian, const QString &deb)
{
    const Result r = run(lintian, {"--no-cfg", deb}, 120000);
    QStringList bad;
    if (!r.finished)
        return {"lintian did not finish"};
    // Only E: and W: lines count, but a nonzero exit without any of them still yields one
    // complaint holding the whole output.
    for (const QString &line : (r.out + r.err).split('\n', Qt::SkipEmptyParts))
        if (line.startsWith("E: ") || line.startsWith("W: "))
            bad << line;
    if (r.exitCode != 0 && bad.isEmpty())
        bad << "lintian failed: " + r.out + r.err;
    return bad;
}

QString DebPackage::open(const QString &dir, const QString &name, const QString &workDir)
{
    const QStringList debs = QDir(dir).entryList({name + "_*.deb"}, QDir::Files);
    if (debs.size() != 1)
        return QString("%1 packages named %2 in %3").arg(debs.size()).arg(name, dir);
    deb = QDir(dir).filePath(debs.first());

    const Result list = run("dpkg-deb", {"-c", deb});
    if (list.exitCode != 0)
        return list.err;
    // "-rwxr-xr-x root/root 123 2026-01-01 00:00 ./usr/bin/Ostrel"
    const QRegularExpression entry(R"(^(\S+)\s+\S+\s+\d+\s+\S+\s+\S+\s+\.(/\S*?)/?(?: -> .*)?$)");
    for (const QString &line : list.out.split('\n', Qt::SkipEmptyParts)) {
        const auto m = entry.match(line);
        // Any line the pattern rejects aborts open instead of silently losing entries.
        if (!m.hasMatch())
            return "unexpected listing: " + line;
        modes.insert(m.captured(2), m.captured(1));
    }

    const Result info = run("dpkg-deb", {"-f", deb});
    if (info.exitCode != 0)
        return info.err;
    for (const QString &line : info.out.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(':');
        // Indented continuation lines are skipped, so a multi-line field such as Description keeps
        // only its first line.
        if (colon > 0 && !line.front().isSpace())
            fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }

    controlDir = QDir(workDir).filePath("control");
    const Result control = run("dpkg-deb", {"-e", deb, controlDir});
    if (control.exitCode != 0)
        return control.err;

    root = QDir(workDir).filePath("root");
    const Result unpack = run("dpkg", {"-x", deb, root});
    if (unpack.exitCode != 0)
        return unpack.err;
    return {};
}

QStringList DebPackage::dependNames() const
{
    QStringList names;
    // Takes each comma-separated entry's first word: "libc6 (>= 2.34), libcap2-bin" gives libc6
    // and libcap2-bin. From "a | b", only a is kept.
    for (const QString &dep : fields.value("Depends").split(',', Qt::SkipEmptyParts))
        names << dep.trimmed().section(' ', 0, 0);
    return names;
}

void DebPackage::verifyFile(const QString &path, bool executable) const
{
    // A failed check returns from this method only, so callers must test QTest::currentTestFailed
    // to stop.
    QVERIFY2(modes.contains(path), qPrintable(path + " is not in the package"));
    const QString mode = modes.value(path);
    QCOMPARE(mode.front(), QChar('-'));
    QCOMPARE(mode.mid(1, 9), executable ? QString("rwxr-xr-x") : QString("rw-r--r--"));
}
