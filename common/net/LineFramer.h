// TLineFramer: cuts a received byte stream into CR LF terminated lines.
// Only the pair CR LF ends a line and is stripped; a lone CR or LF stays in the
// line. At most MaxLine bytes of an unfinished line are held: when more arrive
// without CR LF the held bytes are discarded, an overflow is recorded, and the
// bytes from there on form a line of their own.
#pragma once

#include <QByteArray>
#include <QList>

// The lines of one read, with the points where overflows were detected.
struct TLineBatch
{
    QList<QByteArray> Lines;
    // Each entry is the index in Lines before which one overflow report belongs
    // (Lines.size() for a report after the last line); ascending.
    QList<qsizetype> Overflows;

    bool IsEmpty() const { return Lines.isEmpty() && Overflows.isEmpty(); }
};

class TLineFramer
{
public:
    explicit TLineFramer(qsizetype maxLine);

    void Feed(const char *data, qsizetype size, TLineBatch &out);
    void Feed(const QByteArray &chunk, TLineBatch &out)
    {
        Feed(chunk.constData(), chunk.size(), out);
    }
    void Reset() { FPending.clear(); }
    // Bytes of the unfinished line held right now.
    qsizetype Pending() const { return FPending.size(); }

private:
    void CompleteLine(const char *data, qsizetype size, TLineBatch &out);
    void TrimPending(TLineBatch &out);

    qsizetype FMaxLine;
    QByteArray FPending;
};
