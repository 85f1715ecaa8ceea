/*
 * Converts between Windows-1252 bytes and UTF-16. Decoding looks up bytes 0x80..0x9F in kHigh and
 * maps every other byte to the same code point. Encoding reverses this with a linear search of
 * kHigh and writes "?" for anything unmapped.
 */
#include "Cp1252.h"

#include <array>

namespace {

// Characters of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

char encode(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        // The C1 values that kHigh holds as themselves, such as 0x0081, are found here, so they
        // round-trip to the same byte.
        if (kHigh[i] == c)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

namespace Cp1252 {

QString toUnicode(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *dst++ = QChar(u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : char16_t(u));
    }
    return out;
}

QByteArray fromUnicode(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // A character beyond the BMP is one character, so one "?".
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
            ++i;
        *dst++ = encode(c.unicode());
    }
    // A surrogate pair writes one byte for two characters, so the output can be shorter than
    // allocated. For example, "a" followed by a pair allocates 3 bytes and keeps 2.
    out.truncate(dst - out.constData());
    return out;
}

} // namespace Cp1252
