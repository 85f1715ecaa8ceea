// The description of the computer for the error report: operating system, processor
// and display, one line each (one line per screen).
#pragma once

#include <QStringList>

class TSystemDescription
{
public:
    static QStringList Lines();
};
