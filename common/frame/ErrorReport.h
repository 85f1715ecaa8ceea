// The content of one unhandled-error report: message, exception class and address,
// the stack where it was thrown, the system and the chain of active controls.
// QtCore only: the headless program reports with it too.
#pragma once

#include <QString>
#include <QStringList>

class TErrorReport
{
public:
    QString Message; // ends with "." when it has any text
    QString ExceptionClass;
    quintptr Address = 0;
    QStringList Stack;
    QStringList System;
    QStringList ActiveControls;

    // The exception being handled, with the system but no screens or controls (a
    // program with windows adds those, see TGuiReport); call only inside a catch block.
    static TErrorReport FromCurrentException();
    static QString WithFinalPoint(const QString &message);

    QString AddressText() const;
    QString Summary() const;
    // The whole report, a line per element: what the log gets and Ctrl+C copies.
    QStringList Lines() const;
};
