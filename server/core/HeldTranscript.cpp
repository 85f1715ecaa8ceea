/*
 * Stores attribute changes, text lines and wire lines in one list in arrival order, counting lines
 * and bytes so that Overfull can tell when too much waits; ReplayInto writes them out in the same
 * order and resets everything.
 */
#include "HeldTranscript.h"

void THeldTranscript::SetAttributes(TextColor color, FontStyles styles)
{
    FEntries.emplace_back(TAttributes{color, styles});
}

void THeldTranscript::AppendLine(const QString &line)
{
    FEntries.emplace_back(line);
    ++FLines;
    // Counted as two bytes per UTF-16 unit.
    FBytes += line.size() * qsizetype(sizeof(QChar));
}

void THeldTranscript::AppendWireLine(QByteArrayView bytes)
{
    FEntries.emplace_back(bytes.toByteArray());
    ++FLines;
    FBytes += bytes.size();
}

void THeldTranscript::Clear()
{
    FEntries.clear();
    FLines = 0;
    FBytes = 0;
}

void THeldTranscript::ReplayInto(TTranscript &target)
{
    for (const auto &entry : FEntries) {
        if (const auto *attributes = std::get_if<TAttributes>(&entry))
            target.SetAttributes(attributes->Color, attributes->Styles);
        else if (const auto *line = std::get_if<QString>(&entry))
            target.AppendLine(*line);
        else
            target.AppendWireLine(std::get<QByteArray>(entry));
    }
    Clear();
}
