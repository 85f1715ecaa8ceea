/*
 * Writes each transcript line to a C stream as a local-time stamp, a space and the line's UTF-8
 * text, one entry per output line. Lines collect in FPending and go out together, either when a
 * zero-interval timer fires once the event loop comes round or at once past 256 KiB. The
 * destructor writes whatever is left.
 */
#include "StampedTranscript.h"

#include "Cp1252.h"

#include <array>
#include <ctime>

namespace {

// Past this much waiting, it goes out before the loop comes round.
constexpr qsizetype FlushAbove = 256 * 1024;

QByteArray FormatStamp(const QDateTime &stamp)
{
    return stamp.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + ' ';
}

void AppendText(QByteArray &out, const QString &line)
{
    QString text = line;
    for (QChar &c : text) {
        // Control characters and DEL become U+FFFD, so no line can break the one-line-per-entry
        // layout.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar::ReplacementCharacter;
    }
    out += text.toUtf8();
    out += '\n';
}

// The UTF-8 of each wire byte as AppendText writes its character.
struct TUtf8Of
{
    std::array<QByteArray, 256> Bytes;
    // Each entry runs one byte through Windows-1252 and AppendText, so a wire line comes out as it
    // would as a text line.
    TUtf8Of()
    {
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            QByteArray out;
            AppendText(out, Cp1252::toUnicode(QByteArrayView(&byte, 1)));
            out.chop(1); // the line end
            Bytes[std::size_t(b)] = out;
        }
    }
};

} // namespace

TStampedTranscript::TStampedTranscript(std::FILE *out, TClock clock)
    : FOut(out), FClock(std::move(clock))
{
    FFlushTimer.setSingleShot(true);
    FFlushTimer.setInterval(0);
    QObject::connect(&FFlushTimer, &QTimer::timeout, [this] { Flush(); });
}

TStampedTranscript::~TStampedTranscript()
{
    Flush();
}

QByteArray TStampedTranscript::Stamped(const QDateTime &stamp, const QString &line)
{
    QByteArray out = FormatStamp(stamp);
    AppendText(out, line);
    return out;
}

const QByteArray &TStampedTranscript::Stamp()
{
    // A supplied clock replaces the system time; either way the stamp is formatted only when the
    // second changes.
    if (FClock) {
        const QDateTime now = FClock();
        if (now.toSecsSinceEpoch() != FStampSecond) {
            FStampSecond = now.toSecsSinceEpoch();
            FStamp = FormatStamp(now);
        }
        return FStamp;
    }
    // The local time is worked out only when the second changes.
    const qint64 second = std::time(nullptr);
    if (second != FStampSecond) {
        FStampSecond = second;
        FStamp = FormatStamp(QDateTime::fromSecsSinceEpoch(second));
    }
    return FStamp;
}

void TStampedTranscript::AppendLine(const QString &line)
{
    FPending += Stamp();
    AppendText(FPending, line);
    Queued();
}

void TStampedTranscript::AppendWireLine(QByteArrayView bytes)
{
    static const TUtf8Of utf8;
    FPending += Stamp();
    FPending.reserve(FPending.size() + bytes.size() + 1);
    const char *data = bytes.data();
    qsizetype plain = 0; // start of the current run of printable ASCII, copied as it is
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        // Example: for "ab", 0x01, "c", the run "ab" is copied, then the table entry for 0x01,
        // then "c" after the loop.
        if (b >= 0x20 && b < 0x7F)
            continue;
        FPending.append(data + plain, i - plain);
        FPending += utf8.Bytes[b];
        plain = i + 1;
    }
    FPending.append(data + plain, bytes.size() - plain);
    FPending += '\n';
    Queued();
}

void TStampedTranscript::Queued()
{
    if (FPending.size() > FlushAbove)
        Flush();
    else if (!FFlushTimer.isActive())
        FFlushTimer.start();
}

void TStampedTranscript::Flush()
{
    // Stopping the timer first means a flush forced by size leaves no empty timer flush pending.
    FFlushTimer.stop();
    if (FPending.isEmpty())
        return;
    std::fwrite(FPending.constData(), 1, std::size_t(FPending.size()), FOut);
    std::fflush(FOut);
    FPending.resize(0);
}
