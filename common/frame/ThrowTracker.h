// Remembers, per thread, where the last C++ exception was thrown: the throwing code's
// address and the stack at that moment, so that the error report can show them even
// though the handler that threw has been unwound by the time the report is built.
#pragma once

#include <QStringList>

class TThrowTracker
{
public:
    // The exception object of the last throw on this thread, and where it was thrown.
    static const void *LastObject();
    static quintptr LastAddress();
    // The stack of the last throw, one frame a line, innermost first.
    static QStringList LastStack();
};
