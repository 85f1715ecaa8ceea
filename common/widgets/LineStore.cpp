#include "LineStore.h"

#include "Cp1252.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>

namespace {

// Blocks grow from the first size to the last, so a short transcript stays small and a
// long one takes memory from the system in few, large steps.
constexpr std::size_t FirstBlockSize = 64 * 1024;
constexpr std::size_t LastBlockSize = 1024 * 1024;
constexpr std::size_t PageSize = 4096;

// Maps in the block's pages with one call instead of one page fault each on first
// write; page faults are dear on virtual machines. Without kernel support the pages
// come in as usual.
void Prefault(char *block, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const quintptr first = (reinterpret_cast<quintptr>(block) + PageSize - 1) & ~(PageSize - 1);
    const quintptr last = (reinterpret_cast<quintptr>(block) + size) & ~(PageSize - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(block);
    Q_UNUSED(size);
#endif
}

// A line never holds a line break of its own: it would make the layout start a new row.
bool BreaksRow(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

} // namespace

char *TLineStore::Allocate(std::size_t bytes, bool aligned)
{
    if (aligned && FLeft > 0 && (reinterpret_cast<quintptr>(FFree) & 1)) {
        ++FFree;
        --FLeft;
    }
    if (bytes > FLeft) {
        // A long line gets memory of its own rather than wasting the rest of a block.
        if (bytes > FirstBlockSize / 4) {
            FBlocks.push_back(std::make_unique_for_overwrite<char[]>(bytes));
            return FBlocks.back().get();
        }
        FBlockSize = FBlockSize == 0 ? FirstBlockSize : std::min(2 * FBlockSize, LastBlockSize);
        FBlocks.push_back(std::make_unique_for_overwrite<char[]>(FBlockSize));
        FFree = FBlocks.back().get();
        FLeft = FBlockSize;
        Prefault(FFree, FLeft);
    }
    char *at = FFree;
    FFree += bytes;
    FLeft -= bytes;
    return at;
}

void TLineStore::AppendText(QStringView text, TextColor color, FontStyles styles)
{
    const std::size_t bytes = std::size_t(text.size()) * sizeof(char16_t);
    auto *data = reinterpret_cast<char16_t *>(Allocate(bytes, true));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        data[i] = BreaksRow(c) ? u' ' : c;
    }
    FLines.push_back(Line{reinterpret_cast<const char *>(data), quint32(bytes), quint8(color),
                          quint8(styles.toInt()), true});
}

void TLineStore::AppendWire(QByteArrayView bytes, TextColor color, FontStyles styles)
{
    char *data = Allocate(std::size_t(bytes.size()), false);
    if (!bytes.isEmpty())
        std::memcpy(data, bytes.data(), std::size_t(bytes.size()));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (data[i] == '\r' || data[i] == '\n')
            data[i] = ' ';
    }
    FLines.push_back(
        Line{data, quint32(bytes.size()), quint8(color), quint8(styles.toInt()), false});
}

void TLineStore::Clear()
{
    FLines.clear();
    FLines.shrink_to_fit();
    FBlocks.clear();
    FBlockSize = 0;
    FFree = nullptr;
    FLeft = 0;
}

QString TLineStore::Text(int index) const
{
    const Line &line = FLines[std::size_t(index)];
    if (line.Wide)
        return QString(reinterpret_cast<const QChar *>(line.Data), line.Size / 2);
    return Cp1252::toUnicode(QByteArrayView(line.Data, line.Size));
}

int TLineStore::Length(int index) const
{
    const Line &line = FLines[std::size_t(index)];
    return int(line.Wide ? line.Size / 2 : line.Size);
}
