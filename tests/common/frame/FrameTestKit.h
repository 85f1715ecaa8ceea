// Small helpers shared by the frame tests: the error log of the running test program and
// the texts of a menu as a test compares them.
#pragma once

#include "AppTitle.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QStringList>

// The error log beside this test program, as the report writes it.
inline QString LogFile()
{
    return TAppTitle::ErrorLogPath(QCoreApplication::applicationFilePath());
}

inline QByteArray ReadLog()
{
    QFile file(LogFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The menu's items in order, a separator written as "-".
inline QStringList MenuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}
