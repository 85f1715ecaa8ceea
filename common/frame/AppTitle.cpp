/*
 * Turns a program file path into a title and into the path of its error log. OfThisProgram applies
 * the title rule to the running program's own file.
 */
#include "AppTitle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString TAppTitle::FromProgramFile(const QString &programFile)
{
    QString name = QFileInfo(programFile).fileName();
    // Cutting at the first dot turns "a.b.c" into "a", while ErrorLogPath uses completeBaseName
    // and keeps "a.b".
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString TAppTitle::OfThisProgram()
{
    return FromProgramFile(QCoreApplication::applicationFilePath());
}

QString TAppTitle::ErrorLogPath(const QString &programFile)
{
    const QFileInfo info(programFile);
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral("_Err.log"));
}
