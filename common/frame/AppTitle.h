// Names derived from the program file: the application title (no program sets one of
// its own) and the log of unhandled errors beside the program file.
#pragma once

#include <QString>

class TAppTitle
{
public:
    // The file name without directory, cut at its first ".", every character after
    // the first in lower case: "/opt/x/BRISKO.bin" -> "Brisko".
    static QString FromProgramFile(const QString &programFile);
    static QString OfThisProgram();
    // "<directory>/<file name without its extension>_Err.log".
    static QString ErrorLogPath(const QString &programFile);
};
