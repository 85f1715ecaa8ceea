// TLineStore: the transcript's lines with their attributes, packed into large blocks of
// memory. Wire lines keep their Windows-1252 bytes (one byte per character) and become
// text only when shown, so appending a line costs no conversion and no allocation of its own.
//
// The store keeps the newest lines only, like a terminal's scrollback: at most
// DefaultMaxLines lines (1 000 000) and DefaultMaxBytes bytes of text (64 MiB), whichever
// is reached first. The oldest lines go in O(1) each; a block is given back once all its
// lines are gone, and a long line has a block of its own that goes with it.
#pragma once

#include "Transcript.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <deque>
#include <memory>

class TLineStore
{
public:
    static constexpr qsizetype DefaultMaxLines = 1000000;
    static constexpr qsizetype DefaultMaxBytes = qsizetype(64) * 1024 * 1024;

    TLineStore();
    ~TLineStore();

    // Each returns the number of the oldest lines dropped to stay within the scrollback.
    int AppendText(QStringView text, TextColor color, FontStyles styles);
    int AppendWire(QByteArrayView bytes, TextColor color, FontStyles styles);
    int SetScrollback(qsizetype lines, qsizetype bytes);
    void Clear();

    int Count() const { return int(FLines.size()); }
    qsizetype Bytes() const { return FBytes; }
    QString Text(int index) const;
    // The first `count` characters at most: what a view shows of a long line.
    QString Prefix(int index, int count) const;
    int Length(int index) const; // characters
    TextColor Color(int index) const { return TextColor(FLines[std::size_t(index)].Color); }
    FontStyles Styles(int index) const
    {
        return FontStyles::fromInt(FLines[std::size_t(index)].Styles);
    }
    // Lines dropped from the front since the store was made or cleared: a line's index
    // plus this number names it for as long as it lives.
    qint64 Dropped() const { return FDropped; }

private:
    struct Line
    {
        const char *Data;
        quint32 Size; // bytes
        quint8 Color;
        quint8 Styles;
        bool Wide; // UTF-16 text rather than wire bytes
    };
    // A block shared by short lines, with the number of them still stored in it.
    struct Block
    {
        std::unique_ptr<char[]> Data;
        std::size_t Size;
        qsizetype Lines;
    };

    char *Allocate(std::size_t bytes, bool aligned);
    void NewBlock();
    void Release(Block &&block);
    int Trim()
    {
        return qsizetype(FLines.size()) > FMaxLines || FBytes > FMaxBytes ? DropOldest() : 0;
    }
    int DropOldest();

    std::deque<Line> FLines;
    std::deque<Block> FBlocks;                // oldest first; short lines go to the last
    std::deque<std::unique_ptr<char[]>> FOwn; // of the long lines, oldest first
    std::unique_ptr<char[]> FSpare;           // a freed block of the largest size, for reuse
    char *FFree = nullptr;
    std::size_t FLeft = 0;
    std::size_t FBlockSize = 0; // of the newest block
    qsizetype FBytes = 0;
    qsizetype FMaxLines = DefaultMaxLines;
    qsizetype FMaxBytes = DefaultMaxBytes;
    qint64 FDropped = 0;
};
