// What the chat code needs of a transcript: lines appended at the end, each in the
// colour and font styles current for insertion, and scrolling to the last line.
// The widget that implements it lives in the widget layer; this header stays QtCore-only.
#pragma once

#include "Cp1252.h"

#include <QByteArrayView>
#include <QFlags>
#include <QString>

enum class TextColor
{
    clBlack,
    clOlive,
    clBlue,
    clPurple,
    clRed,
    clGreen
};

enum class FontStyle
{
    fsBold = 0x1,
    fsItalic = 0x2,
    fsUnderline = 0x4
};
Q_DECLARE_FLAGS(FontStyles, FontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(FontStyles)

class TTranscript
{
public:
    virtual ~TTranscript() = default;

    // Colour and font styles for the lines appended from now on.
    virtual void SetAttributes(TextColor color, FontStyles styles) = 0;
    // Appends one line (no line break inside) at the end.
    virtual void AppendLine(const QString &line) = 0;
    // Appends one line of wire text (Windows-1252 bytes); a transcript may keep the bytes
    // and convert them only when it shows them.
    virtual void AppendWireLine(QByteArrayView bytes) { AppendLine(Cp1252::toUnicode(bytes)); }
    // Brings the last line into view.
    virtual void ScrollToEnd() = 0;
    // Removes every line; the attributes stay.
    virtual void Clear() = 0;
};
