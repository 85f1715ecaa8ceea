// The version-information reader of the about box: the program file's own version
// information, its string table chosen by the first translation entry.
#pragma once

#include "VersionBlob.h"

#include <QString>

#include <optional>

class TVersionInfo
{
public:
    // No version information: every value and the product version are empty.
    TVersionInfo() = default;
    explicit TVersionInfo(std::optional<TVersionData> data);

    static TVersionInfo FromBlob(const QByteArray &blob);
    // The information the build put into the given program file.
    static TVersionInfo FromProgramFile(const QString &fileName);
    // ... into this program's own file.
    static TVersionInfo FromThisProgram();

    bool HasInformation() const { return FData.has_value(); }
    // "%.4X%.4X" of the first translation entry, "040904E4" without one.
    QString StringTable() const;
    // A string value of that table; the empty text when it is missing.
    QString Value(const QString &key) const;
    // ProductVersion, or the fixed product version when that string is empty.
    QString ProductVersion() const;

    static const char SectionName[];

private:
    std::optional<TVersionData> FData;
};
