// TLineStore: the transcript's lines with their attributes, packed into large blocks of
// memory. Wire lines keep their Windows-1252 bytes (one byte per character) and become
// text only when shown, so appending a line costs no conversion and no allocation of its own.
#pragma once

#include "Transcript.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <deque>
#include <memory>
#include <vector>

class TLineStore
{
public:
    void AppendText(QStringView text, TextColor color, FontStyles styles);
    void AppendWire(QByteArrayView bytes, TextColor color, FontStyles styles);
    void Clear();

    int Count() const { return int(FLines.size()); }
    QString Text(int index) const;
    int Length(int index) const; // characters
    TextColor Color(int index) const { return TextColor(FLines[std::size_t(index)].Color); }
    FontStyles Styles(int index) const
    {
        return FontStyles::fromInt(FLines[std::size_t(index)].Styles);
    }

private:
    struct Line
    {
        const char *Data;
        quint32 Size; // bytes
        quint8 Color;
        quint8 Styles;
        bool Wide; // UTF-16 text rather than wire bytes
    };

    char *Allocate(std::size_t bytes, bool aligned);

    std::deque<Line> FLines;
    std::vector<std::unique_ptr<char[]>> FBlocks;
    char *FFree = nullptr;
    std::size_t FLeft = 0;
    std::size_t FBlockSize = 0; // of the newest block
};
