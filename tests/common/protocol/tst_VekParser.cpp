/*
 * Pins down TVekLineParser. SetLine stores a line, and GetTokens trims blank bytes from both ends
 * and splits the line at runs of blanks into Tokens. A TokenNumber cursor and a NoMoreTokens flag
 * follow from the order of calls: new text in SetLine clears tokens and cursor and raises the
 * flag, GetTokens resets the cursor to -1, and reading TokenCount on an empty token list clears
 * the flag. The blank set is BlankString, or a space when it is empty, plus control bytes such as
 * tab, CR, LF and 0x1F. LineParser() returns one shared instance whose blank set is 0x01.
 */
#include "VekParser.h"
#include "uChatCommon.h"

#include <QPointer>
#include <QtTest>

class TestVekParser : public QObject
{
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void construction();
    void ownerFreesParser();
    void emptyListClearsNoMoreTokens();
    void tokenNumber_data();
    void tokenNumber();
    void getTokensResetsCursor();
    void setLineSameTextKeepsTokens();
    void setLineNewTextResets();
    void sharedParser();
};

// Columns are the blank set, the input line, GetTokens' result, the expected tokens and Line()
// after GetTokens.
void TestVekParser::tokens_data()
{
    QTest::addColumn<QByteArray>("blanks");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArrayList>("tokens");
    QTest::addColumn<QByteArray>("lineAfter");

    const QByteArray sep("\x01");
    QTest::newRow("two fields") << sep << QByteArray("Bob\x01hello\x01") << true
                                << QByteArrayList{"Bob", "hello"} << QByteArray("Bob\x01hello");
    QTest::newRow("empty field vanishes") << sep
                                          << QByteArray("Bob\x01\x01"
                                                        "Alice")
                                          << true << QByteArrayList{"Bob", "Alice"}
                                          << QByteArray("Bob\x01\x01"
                                                        "Alice");
    QTest::newRow("tab splits, space stays") << sep << QByteArray("a b\tc") << true
                                             << QByteArrayList{"a b", "c"} << QByteArray("a b\tc");
    // A line of blanks only is not trimmed to nothing: the first blank byte stays as the line and
    // as the single token, so "\x01\x01\x01" leaves "\x01".
    QTest::newRow("one separator only")
        << sep << QByteArray("\x01") << true << QByteArrayList{"\x01"} << QByteArray("\x01");
    QTest::newRow("three separators only") << sep << QByteArray("\x01\x01\x01") << true
                                           << QByteArrayList{"\x01"} << QByteArray("\x01");
    QTest::newRow("blanks only keep the first")
        << sep << QByteArray("\t\x01\r\n") << true << QByteArrayList{"\t"} << QByteArray("\t");
    // Only the empty line makes GetTokens return false.
    QTest::newRow("empty line") << sep << QByteArray() << false << QByteArrayList{} << QByteArray();
    QTest::newRow("trimmed at both ends") << sep
                                          << QByteArray("\x01"
                                                        "abc\x01")
                                          << true << QByteArrayList{"abc"} << QByteArray("abc");
    QTest::newRow("CR LF around") << sep << QByteArray("\r\nBob\r\n") << true
                                  << QByteArrayList{"Bob"} << QByteArray("Bob");
    QTest::newRow("spaces are no blanks")
        << sep << QByteArray("  ") << true << QByteArrayList{"  "} << QByteArray("  ");
    // NUL, 0x7F and 0xFF are ordinary token bytes. Explicit lengths keep the NUL inside the
    // literals.
    QTest::newRow("NUL, 0x7F and 0xFF are no blanks")
        << sep << QByteArray("a\0b\x01\x7f\x01\xff", 7) << true
        << QByteArrayList{QByteArray("a\0b", 3), "\x7f", "\xff"}
        << QByteArray("a\0b\x01\x7f\x01\xff", 7);
    QTest::newRow("single byte token")
        << sep << QByteArray("x") << true << QByteArrayList{"x"} << QByteArray("x");
    // An empty set means space, and a run of spaces splits once. The stored line keeps "a  b"
    // because only its ends are trimmed.
    QTest::newRow("empty set means space") << QByteArray() << QByteArray("  a  b ") << true
                                           << QByteArrayList{"a", "b"} << QByteArray("a  b");
    QTest::newRow("empty set, spaces only")
        << QByteArray() << QByteArray("   ") << true << QByteArrayList{" "} << QByteArray(" ");
    QTest::newRow("empty set, tab still blank")
        << QByteArray() << QByteArray("a\tb c") << true << QByteArrayList{"a", "b", "c"}
        << QByteArray("a\tb c");
    // A given set replaces the space, so "c d" stays one token, and ";;" separates only once.
    QTest::newRow("own blanks replace the space")
        << QByteArray(",;") << QByteArray(",a,b;;c d;") << true << QByteArrayList{"a", "b", "c d"}
        << QByteArray("a,b;;c d");
    // 0x1F is not in " x", yet it is trimmed as a blank.
    QTest::newRow("own blanks with the space")
        << QByteArray(" x") << QByteArray("axbxx c\x1f") << true << QByteArrayList{"a", "b", "c"}
        << QByteArray("axbxx c");
}

void TestVekParser::tokens()
{
    QFETCH(QByteArray, blanks);
    QFETCH(QByteArray, line);
    QFETCH(bool, result);
    QFETCH(QByteArrayList, tokens);
    QFETCH(QByteArray, lineAfter);

    TVekLineParser parser;
    parser.BlankString = blanks;
    parser.SetLine(line);
    QCOMPARE(parser.GetTokens(), result);
    QCOMPARE(parser.Tokens(), tokens);
    QCOMPARE(parser.Line(), lineAfter);
    QCOMPARE(parser.TokenCount(), tokens.size());
    // GetTokens leaves the cursor at -1, before the first token.
    QCOMPARE(parser.TokenNumber(), -1);
}

void TestVekParser::construction()
{
    TVekLineParser parser;
    QVERIFY(parser.Line().isEmpty());
    QVERIFY(parser.BlankString.isEmpty());
    QVERIFY(parser.Tokens().isEmpty());
    // A new parser starts with NoMoreTokens raised and the cursor at -1, and OnProcessTokens is
    // unset.
    QVERIFY(parser.NoMoreTokens());
    QCOMPARE(parser.TokenNumber(), -1);
    QVERIFY(!parser.OnProcessTokens);
}

void TestVekParser::ownerFreesParser()
{
    QPointer<TVekLineParser> parser;
    {
        QObject owner;
        parser = new TVekLineParser(&owner);
        QCOMPARE(parser->parent(), &owner);
    }
    // QPointer becomes null when its object is deleted, so this proves that destroying the owner
    // freed the parser.
    QVERIFY(parser.isNull());
}

void TestVekParser::emptyListClearsNoMoreTokens()
{
    TVekLineParser parser;
    QCOMPARE(parser.TokenCount(), 0);
    // A fresh parser has NoMoreTokens raised, and TokenCount on the empty list lowers it.
    QVERIFY(!parser.NoMoreTokens());
    QCOMPARE(parser.TokenNumber(), -1);

    // With tokens, reading the count leaves the flag alone.
    parser.SetLine("a b");
    // SetLine with new text raises it again.
    QVERIFY(parser.NoMoreTokens());
    QVERIFY(parser.GetTokens());
    // With the blank set empty, the space splits "a b" into two tokens.
    QCOMPARE(parser.GetTokenCount(), 2);
    QVERIFY(parser.NoMoreTokens());
}

// first sets a starting cursor, second is the setting under test, and expected is the cursor
// afterwards. A value outside -1..2 leaves the earlier cursor standing, so first 1 then 3 stays at
// 1.
void TestVekParser::tokenNumber_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("expected");

    // Three tokens exist; -1 .. 2 are accepted, anything else is ignored.
    QTest::newRow("0") << -1 << 0 << 0;
    QTest::newRow("2") << -1 << 2 << 2;
    QTest::newRow("back to -1") << 1 << -1 << -1;
    QTest::newRow("3 too far") << 1 << 3 << 1;
    QTest::newRow("5 too far") << -1 << 5 << -1;
    QTest::newRow("-2 too low") << 2 << -2 << 2;
    QTest::newRow("same value") << 1 << 1 << 1;
}

void TestVekParser::tokenNumber()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, expected);

    TVekLineParser parser;
    parser.BlankString = "\x01";
    parser.SetLine("a\x01"
                   "b\x01"
                   "c");
    QVERIFY(parser.GetTokens());
    // Every row's first value is in range, so it sets the starting cursor.
    parser.SetTokenNumber(first);
    parser.SetTokenNumber(second);
    QCOMPARE(parser.TokenNumber(), expected);
}

void TestVekParser::getTokensResetsCursor()
{
    TVekLineParser parser;
    parser.SetLine("a b c");
    QVERIFY(parser.GetTokens());
    parser.SetTokenNumber(2);
    QCOMPARE(parser.TokenNumber(), 2);
    QVERIFY(parser.GetTokens());
    QCOMPARE(parser.TokenNumber(), -1);

    // Without tokens no index but -1 exists.
    TVekLineParser empty;
    empty.SetTokenNumber(0);
    // With no tokens, 0 is out of range and ignored.
    QCOMPARE(empty.TokenNumber(), -1);
}

void TestVekParser::setLineSameTextKeepsTokens()
{
    TVekLineParser parser;
    parser.BlankString = "\x01";
    parser.SetLine("Bob\x01hello");
    QVERIFY(parser.GetTokens());
    parser.SetTokenNumber(1);
    const QByteArrayList before = parser.Tokens();

    // Identical bytes make SetLine do nothing, so the tokens and cursor 1 survive.
    parser.SetLine(QByteArray("Bob\x01hello"));
    QCOMPARE(parser.Tokens(), before);
    QCOMPARE(parser.TokenNumber(), 1);

    QVERIFY(parser.GetTokens());
    QCOMPARE(parser.Tokens(), before);
}

void TestVekParser::setLineNewTextResets()
{
    TVekLineParser parser;
    parser.BlankString = "\x01";
    // Lowering the flag first lets the check after SetLine show that SetLine raised it.
    QCOMPARE(parser.TokenCount(), 0); // clears NoMoreTokens
    parser.SetLine("Bob\x01hello");
    QVERIFY(parser.NoMoreTokens());
    QVERIFY(parser.GetTokens());
    parser.SetTokenNumber(1);

    // Differs only in case: still a new line.
    parser.SetLine("bob\x01hello");
    QVERIFY(parser.Tokens().isEmpty());
    QCOMPARE(parser.TokenNumber(), -1);
    QVERIFY(parser.NoMoreTokens());
    // The new line is stored as given, neither trimmed nor split until GetTokens runs.
    QCOMPARE(parser.Line(), QByteArray("bob\x01hello"));

    // Setting the line does not cut it.
    parser.SetLine("x\x01y");
    QVERIFY(parser.Tokens().isEmpty());
}

void TestVekParser::sharedParser()
{
    TVekLineParser &shared = LineParser();
    // Every call returns the same object. It has no parent, so no owner frees it, and whatever
    // line or tokens one caller leaves are seen by the next.
    QCOMPARE(&shared, &LineParser());
    QCOMPARE(shared.BlankString, QByteArray("\x01"));
    QVERIFY(shared.parent() == nullptr);
    shared.SetLine("a b\x01"
                   "c");
    QVERIFY(shared.GetTokens());
    QCOMPARE(shared.Tokens(), (QByteArrayList{"a b", "c"}));
}

QTEST_APPLESS_MAIN(TestVekParser)
#include "tst_VekParser.moc"
