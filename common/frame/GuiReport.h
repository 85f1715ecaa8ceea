// What only a program with windows adds to the error report: its screens and the
// chain of active controls.
#pragma once

#include "ErrorReport.h"

class TGuiReport
{
public:
    // The exception being handled, screens and active controls included; call only
    // inside a catch block.
    static TErrorReport FromCurrentException();
    // One line per screen.
    static QStringList ScreenLines();
    // The focused control and its parents up to its window, innermost first.
    static QStringList ActiveControlChain();
};
