// Reads one named section out of an ELF program file (32 or 64 bit, little endian):
// how a program finds the version information the build put into it.
#pragma once

#include <QByteArray>
#include <QString>

class TElfSection
{
public:
    // The section's bytes; empty when the file is no ELF file, is damaged or lacks it.
    static QByteArray Read(const QString &fileName, const QByteArray &sectionName);
};
