/*
 * Runs external programs with a 20-second limit, reporting the command and its standard error on
 * failure. It also deletes network namespaces under /run/netns whose name holds the process id of
 * a process that no longer exists.
 */
#include "NamespaceTools.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace NamespaceTools {

bool Run(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    p.start(program, args);
    const bool ok =
        p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = program + ' ' + args.join(' ') + ": " +
                 QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return ok;
}

void RemoveOrphans(const QRegularExpression &pattern)
{
    for (const QString &name : QDir(QStringLiteral("/run/netns")).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = pattern.match(name);
        // The captured group is taken as a process id, and a missing /proc/<id> means that process
        // is gone. For example, "nfnear1234" is deleted when /proc/1234 does not exist.
        if (match.hasMatch() && !QFileInfo::exists(QStringLiteral("/proc/") + match.captured(1)))
            Run(QStringLiteral("ip"), {"netns", "del", name});
    }
}

} // namespace NamespaceTools
