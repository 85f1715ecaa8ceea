// The transcript of the headless server: every line to an output stream as UTF-8 text,
// after its local time (ISO 8601). What one pass of the event loop wrote goes out in one
// write when the loop comes round, so a journal has it at once and a flood of lines does
// not cost a system call each. Colours and styles are the window's; here they are dropped.
#pragma once

#include "Transcript.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimer>

#include <cstdio>
#include <functional>

class TStampedTranscript : public TTranscript
{
public:
    using TClock = std::function<QDateTime()>;

    // Without a clock, the system's local time.
    explicit TStampedTranscript(std::FILE *out, TClock clock = {});
    ~TStampedTranscript() override;

    void SetAttributes(TextColor, FontStyles) override {}
    void AppendLine(const QString &line) override;
    // Straight from the wire bytes to UTF-8, without a QString between.
    void AppendWireLine(QByteArrayView bytes) override;
    void ScrollToEnd() override {}
    void Clear() override {}

    // Writes out what is waiting.
    void Flush();

    // "2026-12-17T10:15:02 <line>\n"; control characters become U+FFFD, so that one
    // line of the transcript stays one line of output.
    static QByteArray Stamped(const QDateTime &stamp, const QString &line);

private:
    // The time stamp and its blank, formatted once per second.
    const QByteArray &Stamp();
    // Sends what waits once the loop comes round, or now when much waits.
    void Queued();

    std::FILE *FOut;
    TClock FClock;
    qint64 FStampSecond = -1;
    QByteArray FStamp;
    QByteArray FPending;
    QTimer FFlushTimer;
};
