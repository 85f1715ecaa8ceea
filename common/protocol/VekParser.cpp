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
    FBlanks.reset();
    if (BlankString.isEmpty()) {
        FBlanks.set(0x20);
    } else {
        for (const char c : std::as_const(BlankString))
            FBlanks.set(static_cast<unsigned char>(c));
    }
    for (int b = 0x01; b <= 0x1F; ++b)
        FBlanks.set(b);
}

void TVekLineParser::StrKuerzenBlanks(QByteArray &s)
{
    BuildBlankSet();
    if (s.isEmpty())
        return;
    // Never below one byte: a string of blanks only keeps its first byte.
    qsizetype end = s.size();
    while (end > 1 && IsBlank(s.at(end - 1)))
        --end;
    qsizetype begin = 0;
    while (end - begin > 1 && IsBlank(s.at(begin)))
        ++begin;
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
    const QByteArray line = FLine;
    const qsizetype length = line.size();
    qsizetype lastBlank = -1;
    for (qsizetype i = 0; i < length; ++i) {
        if (!IsBlank(line.at(i)))
            continue;
        if (i - lastBlank > 1) {
            const qsizetype from = lastBlank < 0 ? 0 : lastBlank;
            QByteArray token = line.mid(from, i - lastBlank);
            StrKuerzenBlanks(token);
            if (!token.isEmpty())
                FTokens.append(token);
        }
        lastBlank = i;
    }
    QByteArray token = line.mid(lastBlank < 0 ? 0 : lastBlank);
    StrKuerzenBlanks(token);
    if (!token.isEmpty())
        FTokens.append(token);
    return !FTokens.isEmpty();
}
