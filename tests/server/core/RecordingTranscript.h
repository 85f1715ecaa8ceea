// A transcript that keeps every line with the colour and styles it was written in.
#pragma once

#include "Transcript.h"

#include <QList>
#include <QStringList>

// Records lines instead of drawing them: each appended line takes the colour and styles from the
// latest SetAttributes call, black with default styles before any call, and scrolling does
// nothing.
class TRecordingTranscript : public TTranscript
{
public:
    struct TLine
    {
        QString Text;
        TextColor Color;
        FontStyles Styles;
    };

    void SetAttributes(TextColor color, FontStyles styles) override
    {
        FColor = color;
        FStyles = styles;
    }
    void AppendLine(const QString &line) override { Lines.append({line, FColor, FStyles}); }
    void ScrollToEnd() override {}
    void Clear() override { Lines.clear(); }

    // Gives the line texts from index from on, so a caller can read only what came after a saved
    // count.
    QStringList Texts(qsizetype from = 0) const
    {
        QStringList texts;
        for (qsizetype i = from; i < Lines.size(); ++i)
            texts << Lines.at(i).Text;
        return texts;
    }

    QList<TLine> Lines;

private:
    TextColor FColor = TextColor::clBlack;
    FontStyles FStyles;
};
