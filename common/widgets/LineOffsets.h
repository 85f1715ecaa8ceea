// Where each transcript line starts in the text of all lines joined by line feeds, kept
// as lines come and go, so that a character offset and its line are found in O(log n)
// without putting the text of up to a million lines together.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <deque>

class TLineOffsets
{
public:
    int Count() const { return int(FEnds.size()); }
    void Append(qsizetype length) { FEnds.push_back(End() + length + 1); }
    void DropFront(int lines)
    {
        for (; lines > 0 && !FEnds.empty(); --lines) {
            FBase = FEnds.front();
            FEnds.pop_front();
        }
    }
    void Clear()
    {
        FEnds.clear();
        FBase = 0;
    }
    // Characters of the joined text: no line feed after the last line.
    qint64 Total() const { return FEnds.empty() ? 0 : FEnds.back() - FBase - 1; }
    qint64 Start(int line) const
    {
        return line <= 0 ? 0 : FEnds[std::size_t(qMin(line, Count())) - 1] - FBase;
    }
    // The line an offset falls in; the line feed after a line counts to that line.
    int LineAt(qint64 offset) const
    {
        const auto it = std::upper_bound(FEnds.begin(), FEnds.end(), FBase + offset);
        return qMin(int(it - FEnds.begin()), Count() - 1);
    }

private:
    qint64 End() const { return FEnds.empty() ? FBase : FEnds.back(); }

    std::deque<qint64> FEnds; // after each line's line feed, counted from the store's start
    qint64 FBase = 0;         // where the oldest line kept starts
};
