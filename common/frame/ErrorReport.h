// The content of one unhandled-error report: message, exception class and address,
// the stack where it was thrown, the system and the chain of active controls.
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

    // The exception being handled; call only inside a catch block.
    static TErrorReport FromCurrentException();
    static QString WithFinalPoint(const QString &message);
    // The focused control and its parents up to its window, innermost first.
    static QStringList ActiveControlChain();

    QString AddressText() const;
    QString Summary() const;
    // The whole report, a line per element: what the log gets and Ctrl+C copies.
    QStringList Lines() const;
};
