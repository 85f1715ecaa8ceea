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
// A line longer than this gets a block of its own, freed with it, rather than wasting the
// rest of a shared block; its size alone tells where it lives.
constexpr std::size_t LongLine = FirstBlockSize / 4;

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

TLineStore::TLineStore() = default;
TLineStore::~TLineStore() = default;

void TLineStore::Release(Block &&block)
{
    // One block of the largest size is kept for the next: a transcript at its limit then
    // neither asks the system for memory nor maps in pages again.
    if (block.Size == LastBlockSize && !FSpare)
        FSpare = std::move(block.Data);
    block.Data.reset();
}

void TLineStore::NewBlock()
{
    // The last block may hold no line any longer: all lines went before it was full.
    if (!FBlocks.empty() && FBlocks.back().Lines == 0) {
        Release(std::move(FBlocks.back()));
        FBlocks.pop_back();
    }
    FBlockSize = FBlockSize == 0 ? FirstBlockSize : std::min(2 * FBlockSize, LastBlockSize);
    std::unique_ptr<char[]> block;
    if (FBlockSize == LastBlockSize && FSpare) {
        block = std::move(FSpare); // its pages are mapped in already
    } else {
        block = std::make_unique_for_overwrite<char[]>(FBlockSize);
        Prefault(block.get(), FBlockSize);
    }
    FFree = block.get();
    FLeft = FBlockSize;
    FBlocks.push_back(Block{std::move(block), FBlockSize, 0});
}

char *TLineStore::Allocate(std::size_t bytes, bool aligned)
{
    if (bytes > LongLine) {
        FOwn.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        Prefault(FOwn.back().get(), bytes);
        return FOwn.back().get();
    }
    if (bytes == 0)
        return nullptr; // belongs to no block
    if (aligned && FLeft > 0 && (reinterpret_cast<quintptr>(FFree) & 1)) {
        ++FFree;
        --FLeft;
    }
    if (bytes > FLeft)
        NewBlock();
    ++FBlocks.back().Lines;
    char *at = FFree;
    FFree += bytes;
    FLeft -= bytes;
    return at;
}

int TLineStore::DropOldest()
{
    // Keeps the newest line even when it alone is over the limit of bytes.
    int dropped = 0;
    while (FLines.size() > 1 && (qsizetype(FLines.size()) > FMaxLines || FBytes > FMaxBytes)) {
        const Line &line = FLines.front();
        FBytes -= line.Size;
        if (line.Size > LongLine) {
            FOwn.pop_front();
        } else if (line.Size > 0 && --FBlocks.front().Lines == 0 && FBlocks.size() > 1) {
            // Lines leave in the order they came, so the oldest block empties first.
            Release(std::move(FBlocks.front()));
            FBlocks.pop_front();
        }
        FLines.pop_front();
        ++dropped;
    }
    FDropped += dropped;
    return dropped;
}

int TLineStore::SetScrollback(qsizetype lines, qsizetype bytes)
{
    FMaxLines = qMax<qsizetype>(1, lines);
    FMaxBytes = qMax<qsizetype>(0, bytes);
    return Trim();
}

int TLineStore::AppendText(QStringView text, TextColor color, FontStyles styles)
{
    const std::size_t bytes = std::size_t(text.size()) * sizeof(char16_t);
    auto *data = reinterpret_cast<char16_t *>(Allocate(bytes, true));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        data[i] = BreaksRow(c) ? u' ' : c;
    }
    FLines.push_back(Line{reinterpret_cast<const char *>(data), quint32(bytes), quint8(color),
                          quint8(styles.toInt()), true});
    FBytes += qsizetype(bytes);
    return Trim();
}

int TLineStore::AppendWire(QByteArrayView bytes, TextColor color, FontStyles styles)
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
    FBytes += bytes.size();
    return Trim();
}

void TLineStore::Clear()
{
    FLines.clear();
    FLines.shrink_to_fit();
    FBlocks.clear();
    FOwn.clear();
    FSpare.reset();
    FBlockSize = 0;
    FFree = nullptr;
    FLeft = 0;
    FBytes = 0;
    FDropped = 0;
}

QString TLineStore::Text(int index) const
{
    return Prefix(index, Length(index));
}

QString TLineStore::Prefix(int index, int count) const
{
    const Line &line = FLines[std::size_t(index)];
    const qsizetype n = qMin<qsizetype>(qMax(0, count), Length(index));
    if (line.Wide)
        return QString(reinterpret_cast<const QChar *>(line.Data), n);
    return Cp1252::toUnicode(QByteArrayView(line.Data, n));
}

int TLineStore::Length(int index) const
{
    const Line &line = FLines[std::size_t(index)];
    return int(line.Wide ? line.Size / 2 : line.Size);
}
