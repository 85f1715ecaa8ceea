// The version information a program carries, and its stored form: a blob of NUL-ended
// text fields that the build writes into the program file (see cmake/ProgramInfo.cmake).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

struct TVersionString
{
    QString Table; // string table key, e.g. "040704E4"
    QString Key;
    QString Value;
};

struct TVersionTranslation
{
    quint16 Language = 0;
    quint16 CodePage = 0;
};

struct TVersionData
{
    std::array<quint16, 4> FixedFileVersion{};
    std::array<quint16, 4> FixedProductVersion{};
    QList<TVersionTranslation> Translations;
    QList<TVersionString> Strings;
};

// Fields: magic; then records "FIXED" + 8 decimal numbers, "TRANS" + language and code
// page in decimal, "STRING" + table + key + value (UTF-8); an empty field ends the blob.
class TVersionBlob
{
public:
    static QByteArray Serialize(const TVersionData &data);
    // Nothing when the blob is not one of ours or is damaged.
    static std::optional<TVersionData> Parse(const QByteArray &blob);

    static const char Magic[];
};
