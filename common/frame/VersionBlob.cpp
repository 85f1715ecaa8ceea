/*
 * Writes and reads the blob of NUL-ended fields. Serialize emits the magic, one FIXED record of
 * eight numbers, a TRANS record per translation and a STRING record per string, then an empty
 * field as terminator. Parse walks the same fields through TFieldReader, which keeps a position in
 * the blob and returns one field per call. A missing NUL, a bad number, a short record or an
 * unknown tag fails the whole parse, so partial data is never returned.
 */
#include "VersionBlob.h"

const char TVersionBlob::Magic[] = "VEKVERSIONINFO1";

namespace {

// Appends the field and its NUL; an empty field becomes a lone NUL, which Parse reads as the end
// marker.
void PutField(QByteArray &out, const QByteArray &field)
{
    out += field;
    out += '\0';
}

class TFieldReader
{
public:
    // Keeps only a reference, so the blob must outlive the reader, as Parse's argument does.
    explicit TFieldReader(const QByteArray &blob) : FBlob(blob) {}

    // The next field; nothing when the blob ends without its NUL.
    std::optional<QByteArray> Next()
    {
        // Searches from FPos; for the bytes "AB\0C\0" the first call finds the NUL at 2, returns
        // "AB" and moves to 3, and the next returns "C".
        const qsizetype end = FBlob.indexOf('\0', FPos);
        if (end < 0)
            return std::nullopt;
        QByteArray field = FBlob.mid(FPos, end - FPos);
        FPos = end + 1;
        return field;
    }

    std::optional<quint16> Number()
    {
        const auto field = Next();
        if (!field)
            return std::nullopt;
        bool ok = false;
        // Decimal only; empty text, signs and other characters fail toUInt, and "70000" parses but
        // fails the range check.
        const uint value = field->toUInt(&ok, 10);
        if (!ok || value > 0xFFFF)
            return std::nullopt;
        return static_cast<quint16>(value);
    }

private:
    const QByteArray &FBlob;
    qsizetype FPos = 0;
};

// Fills the parts in order and may leave some written on failure, which Parse then discards along
// with the rest.
bool ReadNumbers(TFieldReader &reader, std::array<quint16, 4> &into)
{
    for (quint16 &part : into) {
        const auto n = reader.Number();
        if (!n)
            return false;
        part = *n;
    }
    return true;
}

} // namespace

QByteArray TVersionBlob::Serialize(const TVersionData &data)
{
    QByteArray out;
    PutField(out, Magic);
    PutField(out, "FIXED");
    for (const quint16 part : data.FixedFileVersion)
        PutField(out, QByteArray::number(part));
    for (const quint16 part : data.FixedProductVersion)
        PutField(out, QByteArray::number(part));
    for (const TVersionTranslation &t : data.Translations) {
        PutField(out, "TRANS");
        PutField(out, QByteArray::number(t.Language));
        PutField(out, QByteArray::number(t.CodePage));
    }
    for (const TVersionString &s : data.Strings) {
        PutField(out, "STRING");
        PutField(out, s.Table.toUtf8());
        PutField(out, s.Key.toUtf8());
        PutField(out, s.Value.toUtf8());
    }
    PutField(out, QByteArray());
    return out;
}

std::optional<TVersionData> TVersionBlob::Parse(const QByteArray &blob)
{
    TFieldReader reader(blob);
    // A blob without any NUL yields nullopt, which also differs from the magic and fails here.
    if (reader.Next() != QByteArray(Magic))
        return std::nullopt;
    TVersionData data;
    for (;;) {
        const auto tag = reader.Next();
        if (!tag)
            return std::nullopt;
        // The empty field ends the data; any bytes after it are ignored.
        if (tag->isEmpty())
            return data;
        // A repeated FIXED record overwrites the earlier numbers; without one, both versions stay
        // all zero.
        if (*tag == "FIXED") {
            if (!ReadNumbers(reader, data.FixedFileVersion) ||
                !ReadNumbers(reader, data.FixedProductVersion))
                return std::nullopt;
        } else if (*tag == "TRANS") {
            const auto language = reader.Number();
            const auto codePage = reader.Number();
            if (!language || !codePage)
                return std::nullopt;
            data.Translations.append({*language, *codePage});
        } else if (*tag == "STRING") {
            const auto table = reader.Next();
            const auto key = reader.Next();
            const auto value = reader.Next();
            if (!table || !key || !value)
                return std::nullopt;
            data.Strings.append(
                {QString::fromUtf8(*table), QString::fromUtf8(*key), QString::fromUtf8(*value)});
        } else {
            return std::nullopt;
        }
    }
}
