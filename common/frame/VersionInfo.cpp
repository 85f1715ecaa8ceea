/*
 * Holds version data parsed from the program file's section and answers lookups. Every string is
 * looked up in one table, named after the first translation or a default when there is none.
 */
#include "VersionInfo.h"

#include "ElfSection.h"

#include <QCoreApplication>

#include <utility>

const char TVersionInfo::SectionName[] = ".vekversion";

TVersionInfo::TVersionInfo(std::optional<TVersionData> data) : FData(std::move(data)) {}

TVersionInfo TVersionInfo::FromBlob(const QByteArray &blob)
{
    return TVersionInfo(TVersionBlob::Parse(blob));
}

TVersionInfo TVersionInfo::FromProgramFile(const QString &fileName)
{
    return FromBlob(TElfSection::Read(fileName, SectionName));
}

TVersionInfo TVersionInfo::FromThisProgram()
{
    return FromProgramFile(QCoreApplication::applicationFilePath());
}

QString TVersionInfo::StringTable() const
{
    if (!FData || FData->Translations.isEmpty())
        return QStringLiteral("040904E4");
    const TVersionTranslation &first = FData->Translations.first();
    // Four uppercase hex digits each; Language 1 and CodePage 2 give "00010002".
    return QString::asprintf("%.4X%.4X", first.Language, first.CodePage);
}

QString TVersionInfo::Value(const QString &key) const
{
    if (!FData)
        return {};
    const QString table = StringTable();
    for (const TVersionString &s : FData->Strings) {
        // Table names match case-insensitively, keys exactly, and the first match wins.
        if (s.Table.compare(table, Qt::CaseInsensitive) == 0 && s.Key == key)
            return s.Value;
    }
    return {};
}

QString TVersionInfo::ProductVersion() const
{
    if (!FData)
        return {};
    const QString text = Value(QStringLiteral("ProductVersion"));
    if (!text.isEmpty())
        return text;
    const auto &v = FData->FixedProductVersion;
    return QString::asprintf("%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
}
