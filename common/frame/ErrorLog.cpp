#include "ErrorLog.h"

#include <QFile>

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
    if (file.size() > 0)
        data.prepend(Eol);
    return file.write(data) == data.size();
}
