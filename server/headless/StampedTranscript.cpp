#include "StampedTranscript.h"

TStampedTranscript::TStampedTranscript(std::FILE *out, TClock clock)
    : FOut(out), FClock(std::move(clock))
{
}

QByteArray TStampedTranscript::Stamped(const QDateTime &stamp, const QString &line)
{
    QString text = line;
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar::ReplacementCharacter;
    }
    return stamp.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + ' ' + text.toUtf8() +
           '\n';
}

void TStampedTranscript::AppendLine(const QString &line)
{
    const QByteArray bytes = Stamped(FClock(), line);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), FOut);
    std::fflush(FOut);
}
