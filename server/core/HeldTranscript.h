// A transcript that keeps what is written to it, attributes included, and replays it
// into another transcript later: the lines of one connection wait there until the
// line that introduces the connection has been written.
#pragma once

#include "Transcript.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

class THeldTranscript : public TTranscript
{
public:
    static constexpr qsizetype MaxLines = 10000;
    static constexpr qsizetype MaxBytes = 4 * 1024 * 1024;

    void SetAttributes(TextColor color, FontStyles styles) override;
    void AppendLine(const QString &line) override;
    void AppendWireLine(QByteArrayView bytes) override;
    // Scrolling is the target's business when the lines are replayed.
    void ScrollToEnd() override {}
    // Forgets what is held.
    void Clear() override;

    // Writes everything held into the target, in order, and forgets it.
    void ReplayInto(TTranscript &target);
    // True when more lines or bytes are held than a connection may make wait.
    bool Overfull() const { return FLines > MaxLines || FBytes > MaxBytes; }
    qsizetype LineCount() const { return FLines; }

private:
    struct TAttributes
    {
        TextColor Color;
        FontStyles Styles;
    };
    std::vector<std::variant<TAttributes, QString, QByteArray>> FEntries;
    qsizetype FLines = 0;
    qsizetype FBytes = 0;
};
