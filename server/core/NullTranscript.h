// A transcript that shows nothing: for lines that are acted on but must not appear.
#pragma once

#include "Transcript.h"

class TNullTranscript : public TTranscript
{
public:
    void SetAttributes(TextColor, FontStyles) override {}
    void AppendLine(const QString &) override {}
    void ScrollToEnd() override {}
    void Clear() override {}
};
