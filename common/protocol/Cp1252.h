// Conversion between wire text (single-byte Windows-1252) and the widgets' QString.
// The one place where the programs cross that edge.
#pragma once

#include <QByteArray>
#include <QString>

namespace Cp1252 {

// Every byte maps to one character; the five bytes Windows-1252 leaves undefined
// become the C1 control characters of the same value, as Windows does.
QString toUnicode(QByteArrayView bytes);

// Every character maps to one byte; a character that Windows-1252 cannot hold
// (one beyond the BMP included, and a lone surrogate) becomes one "?".
QByteArray fromUnicode(QStringView text);

} // namespace Cp1252
