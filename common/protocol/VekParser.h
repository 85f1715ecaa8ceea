// TVekLineParser: cuts one line of single-byte text into tokens separated by blanks.
// The bytes 0x01..0x1F are always blanks; BlankString adds more (the space when it is empty).
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>

#include <bitset>
#include <functional>

// (Sender, TokenNumber, ActiveToken by reference)
using TVekProcessTokenEvent =
    std::function<void(QObject *sender, int tokenNumber, QByteArray &activeToken)>;

class TVekLineParser : public QObject
{
    Q_OBJECT

public:
    explicit TVekLineParser(QObject *owner = nullptr);
    ~TVekLineParser() override;

    QByteArray BlankString;                // plain field
    TVekProcessTokenEvent OnProcessTokens; // declared for users; nothing here raises it

    const QByteArray &Line() const { return FLine; }
    void SetLine(const QByteArray &line);
    bool NoMoreTokens() const { return FNoMoreTokens; }
    const QByteArrayList &Tokens() const { return FTokens; }
    int TokenCount() { return GetTokenCount(); }
    int TokenNumber() const { return FTokenNumber; }
    void SetTokenNumber(int value);

    bool GetTokens();
    int GetTokenCount();

protected:
    void StrKuerzenBlanks(QByteArray &s);

private:
    void BuildBlankSet();
    bool IsBlank(char c) const { return FBlanks.test(static_cast<unsigned char>(c)); }
    // Narrows [begin, end) of data as StrKuerzenBlanks trims a string.
    void TrimRange(const char *data, qsizetype &begin, qsizetype &end) const;

    QByteArray FLine;
    QByteArrayList FTokens;
    bool FNoMoreTokens = true;
    int FTokenNumber = -1;
    std::bitset<256> FBlanks;
    QByteArray FBlanksFor; // the BlankString FBlanks was built from
    bool FBlanksValid = false;
};
