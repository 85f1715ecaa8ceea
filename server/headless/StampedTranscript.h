// The transcript of the headless server: every line to an output stream as UTF-8 text,
// after its local time (ISO 8601), and flushed at once so that a journal has it at once.
// Colours and styles are the window's; here they are dropped.
#pragma once

#include "Transcript.h"

#include <QDateTime>

#include <cstdio>
#include <functional>

class TStampedTranscript : public TTranscript
{
public:
    using TClock = std::function<QDateTime()>;

    explicit TStampedTranscript(std::FILE *out, TClock clock = &QDateTime::currentDateTime);

    void SetAttributes(TextColor, FontStyles) override {}
    void AppendLine(const QString &line) override;
    void ScrollToEnd() override {}
    void Clear() override {}

    // "2026-12-17T10:15:02 <line>\n"; control characters become U+FFFD, so that one
    // line of the transcript stays one line of output.
    static QByteArray Stamped(const QDateTime &stamp, const QString &line);

private:
    std::FILE *FOut;
    TClock FClock;
};
