/*
 * Formats a report as a stamped entry with CR LF line ends and appends it to a log. It writes
 * beside the program file first, and into the user's state directory when that fails.
 */
#include "ErrorLog.h"

#include "AppTitle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray Eol = "\r\n";

QString TrimmedRight(QString line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    line.truncate(end);
    return line;
}

} // namespace

QByteArray TErrorLog::Entry(const QDateTime &stamp, const QStringList &lines)
{
    const QByteArray rule(100, '=');
    QByteArray out = rule + Eol;
    // "= " + 96 columns + " =" spans exactly the 100 characters of the rule. The 19-character
    // stamp is padded, not cut.
    out += "= " + stamp.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).leftJustified(96).toUtf8() +
           " =" + Eol;
    out += rule + Eol;
    for (const QString &line : lines)
        out += TrimmedRight(line).toUtf8() + Eol;
    return out;
}

bool TErrorLog::Append(const QString &fileName, const QDateTime &stamp, const QStringList &lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray data = Entry(stamp, lines);
    // The size is read after opening in append mode, so an empty or just-created file gets no
    // leading blank line.
    if (file.size() > 0)
        data.prepend(Eol);
    // A partial write counts as failure, so AppendForProgram goes on to the fallback location.
    return file.write(data) == data.size();
}

QString TErrorLog::StateDirectory(const QString &program)
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(base).filePath(program);
}

QString TErrorLog::AppendForProgram(const QString &programFile, const QDateTime &stamp,
                                    const QStringList &lines)
{
    const QString beside = TAppTitle::ErrorLogPath(programFile);
    if (Append(beside, stamp, lines))
        return beside;
    // A program installed read-only still leaves its reports where the user finds them.
    const QString fileName = QFileInfo(beside).fileName();
    const QString dir = StateDirectory(QFileInfo(programFile).completeBaseName());
    if (!QDir().mkpath(dir))
        return {};
    const QString fallback = QDir(dir).filePath(fileName);
    return Append(fallback, stamp, lines) ? fallback : QString();
}
