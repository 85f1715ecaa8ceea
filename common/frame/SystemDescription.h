// The description of the computer for the error report: operating system and
// processor, one line each (the screens are the GUI's part, see TGuiReport).
#pragma once

#include <QStringList>

class TSystemDescription
{
public:
    static QStringList Lines();
};
