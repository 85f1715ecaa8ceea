#include "VekParser.h"

TVekLineParser::TVekLineParser(QObject *owner) : QObject(owner) {}

TVekLineParser::~TVekLineParser() = default;

void TVekLineParser::SetLine(const QByteArray &line)
{
    // Same text: keep the tokens already cut from it.
    if (line == FLine)
        return;
    FNoMoreTokens = true;
    FTokens.clear();
    FTokenNumber = -1;
    FLine = line;
}

void TVekLineParser::SetTokenNumber(int value)
{
    if (value != FTokenNumber && value >= -1 && value < GetTokenCount())
        FTokenNumber = value;
}

int TVekLineParser::GetTokenCount()
{
    const int count = int(FTokens.size());
    if (count == 0) {
        FNoMoreTokens = false;
        FTokenNumber = -1;
    }
    return count;
}

void TVekLineParser::BuildBlankSet()
{
    // Built again only when BlankString changed: every token of every line asks for it.
    if (FBlanksValid && BlankString == FBlanksFor)
        return;
    FBlanks.reset();
    if (BlankString.isEmpty()) {
        FBlanks.set(0x20);
    } else {
        for (const char c : std::as_const(BlankString))
            FBlanks.set(static_cast<unsigned char>(c));
    }
    for (int b = 0x01; b <= 0x1F; ++b)
        FBlanks.set(b);
    FBlanksFor = BlankString;
    FBlanksValid = true;
}

void TVekLineParser::TrimRange(const char *data, qsizetype &begin, qsizetype &end) const
{
    // Never below one byte: a string of blanks only keeps its first byte.
    while (end - begin > 1 && IsBlank(data[end - 1]))
        --end;
    while (end - begin > 1 && IsBlank(data[begin]))
        ++begin;
}

void TVekLineParser::StrKuerzenBlanks(QByteArray &s)
{
    BuildBlankSet();
    if (s.isEmpty())
        return;
    qsizetype begin = 0;
    qsizetype end = s.size();
    TrimRange(s.constData(), begin, end);
    if (begin != 0 || end != s.size())
        s = s.mid(begin, end - begin);
}

bool TVekLineParser::GetTokens()
{
    FTokenNumber = -1;
    if (FLine.isEmpty())
        return false;
    StrKuerzenBlanks(FLine);
    if (FLine.isEmpty())
        return false;
    FTokens.clear();

    // lastBlank -1 stands before the first byte; a token runs from the blank before it
    // (or the line start) up to the next blank, and trimming drops that leading blank.
    // Each token is trimmed where it stands and copied once.
    const QByteArray line = FLine;
    const char *data = line.constData();
    const qsizetype length = line.size();
    const auto take = [&](qsizetype from, qsizetype to) {
        if (to <= from)
            return;
        TrimRange(data, from, to);
        FTokens.append(line.mid(from, to - from));
    };
    qsizetype lastBlank = -1;
    for (qsizetype i = 0; i < length; ++i) {
        if (!IsBlank(data[i]))
            continue;
        if (i - lastBlank > 1)
            take(lastBlank < 0 ? 0 : lastBlank, i);
        lastBlank = i;
    }
    take(lastBlank < 0 ? 0 : lastBlank, length);
    return !FTokens.isEmpty();
}
