// The log of unhandled errors: every report appended with its own stamp block.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class TErrorLog
{
public:
    // A blank line first when the file is not empty, then 100 "=", "= " + stamp padded
    // to 96 columns + " =", 100 "=", then the lines trimmed at the right; every line
    // ended with CR LF. False (and nothing written) when the file cannot be opened.
    static bool Append(const QString &fileName, const QDateTime &stamp, const QStringList &lines);
    static QByteArray Entry(const QDateTime &stamp, const QStringList &lines);

    // The log of the program: beside the program file ("<program>_Err.log"), or where that
    // cannot be written, in StateDirectory(<program>). The file written, empty when neither
    // place could be.
    static QString AppendForProgram(const QString &programFile, const QDateTime &stamp,
                                    const QStringList &lines);
    // "$XDG_STATE_HOME/<program>", "~/.local/state/<program>" when that is unset or relative.
    static QString StateDirectory(const QString &program);
};
