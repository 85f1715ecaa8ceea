#include "LineFramer.h"

#include <cstring>

namespace {

// How many whole MaxLine blocks must go so that at most maxLine bytes remain.
qsizetype BlocksToDiscard(qsizetype content, qsizetype maxLine)
{
    return content > maxLine ? (content - 1) / maxLine : 0;
}

void AddOverflows(TLineBatch &out, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        out.Overflows.append(out.Lines.size());
}

} // namespace

TLineFramer::TLineFramer(qsizetype maxLine) : FMaxLine(maxLine > 0 ? maxLine : 1) {}

void TLineFramer::Feed(const char *data, qsizetype size, TLineBatch &out)
{
    qsizetype start = 0;
    // A CR at the end of the previous read and an LF at the start of this one.
    if (size > 0 && data[0] == '\n' && FPending.endsWith('\r')) {
        FPending.chop(1);
        CompleteLine(nullptr, 0, out);
        start = 1;
    }
    qsizetype pos = start;
    while (pos < size) {
        const void *hit = std::memchr(data + pos, '\n', size_t(size - pos));
        if (!hit)
            break;
        const qsizetype lf = static_cast<const char *>(hit) - data;
        if (lf > start && data[lf - 1] == '\r') {
            CompleteLine(data + start, lf - 1 - start, out);
            start = lf + 1;
        }
        pos = lf + 1;
    }
    if (start < size) {
        FPending.append(data + start, size - start);
        TrimPending(out);
    }
}

void TLineFramer::CompleteLine(const char *data, qsizetype size, TLineBatch &out)
{
    if (FPending.isEmpty()) {
        const qsizetype drop = BlocksToDiscard(size, FMaxLine) * FMaxLine;
        AddOverflows(out, drop / FMaxLine);
        out.Lines.append(QByteArray(data + drop, size - drop));
        return;
    }
    FPending.append(data, size);
    const qsizetype blocks = BlocksToDiscard(FPending.size(), FMaxLine);
    if (blocks > 0) {
        FPending.remove(0, blocks * FMaxLine);
        AddOverflows(out, blocks);
    }
    out.Lines.append(std::move(FPending));
    FPending = QByteArray();
}

void TLineFramer::TrimPending(TLineBatch &out)
{
    // A trailing CR may still become half of a terminator, so it does not count yet.
    const qsizetype content = FPending.size() - (FPending.endsWith('\r') ? 1 : 0);
    const qsizetype blocks = BlocksToDiscard(content, FMaxLine);
    if (blocks > 0) {
        FPending.remove(0, blocks * FMaxLine);
        AddOverflows(out, blocks);
    }
}
