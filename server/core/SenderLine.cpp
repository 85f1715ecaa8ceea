#include "SenderLine.h"

namespace {
bool IsBlank(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x01 && b <= 0x1F;
}
} // namespace

std::optional<QByteArray> WithRegisteredSender(const QByteArray &line, const QByteArray &name)
{
    for (const char c : name) {
        if (IsBlank(c))
            return std::nullopt;
    }
    // The reader drops the type digit and the byte behind it, whatever it is, and takes
    // the first run of non-blank bytes after them as the sender.
    const qsizetype size = line.size();
    qsizetype begin = 2;
    while (begin < size && IsBlank(line[begin]))
        ++begin;
    if (begin >= size)
        return line;
    qsizetype end = begin;
    while (end < size && !IsBlank(line[end]))
        ++end;
    // The usual case: the client wrote its own name right behind the type. The line
    // would come out byte for byte the same; it is shared, not rebuilt.
    if (begin == 2 && QByteArrayView(line).sliced(begin, end - begin) == QByteArrayView(name))
        return line;
    QByteArray result;
    result.reserve(2 + name.size() + (size - end));
    result.append(line.constData(), 2).append(name).append(line.constData() + end, size - end);
    return result;
}
