/*
 * Checks the byte-exact output of the chat line builders and splitters and of the Cp1252
 * converter, with table-driven rows. Each built line starts with a message-type digit (1 hello, 2
 * info, 3 user list, 4 talk, 5 private, 6 echo), followed by fields that each end in a 0x01 byte.
 * In bodies, EscapeBody turns each CR LF pair into 0xFF. builtLineReadsBack ties the builders to
 * the shared LineParser. The Cp1252 tests check decoding and encoding in both directions,
 * including a full 256-byte round trip compared with the system's windows-1252 decoder where there
 * is one.
 */
#include "Cp1252.h"
#include "uChatCommon.h"

#include <QtTest>

class TestChatLine : public QObject
{
    Q_OBJECT

private slots:
    void escapeBody_data();
    void escapeBody();
    void talkMessage_data();
    void talkMessage();
    void privateMessage_data();
    void privateMessage();
    void builtLineReadsBack();
    void serverAndHelloLines_data();
    void serverAndHelloLines();
    void userList_data();
    void userList();
    void bodyLines_data();
    void bodyLines();
    void cp1252ToUnicode_data();
    void cp1252ToUnicode();
    void cp1252FromUnicode_data();
    void cp1252FromUnicode();
    void cp1252EveryByteRoundTrips();
};

// The rows fix a left-to-right scan: only a CR directly followed by an LF is a pair, each pair
// becomes one 0xFF, and every other byte, an existing 0xFF included, is copied.
void TestChatLine::escapeBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("escaped");

    QTest::newRow("two lines") << QByteArray("Hallo\r\nWelt") << QByteArray("Hallo\xffWelt");
    QTest::newRow("lone CR and LF stay") << QByteArray("a\rb\nc") << QByteArray("a\rb\nc");
    // The first CR is followed by another CR and stays. The next CR LF becomes 0xFF, and the final
    // LF stays, giving "\r\xff\n".
    QTest::newRow("left to right, no overlap") << QByteArray("\r\r\n\n") << QByteArray("\r\xff\n");
    QTest::newRow("every pair") << QByteArray("\r\n\r\n") << QByteArray("\xff\xff");
    QTest::newRow("LF CR is no pair") << QByteArray("\n\r") << QByteArray("\n\r");
    QTest::newRow("CR at the end stays") << QByteArray("ab\r") << QByteArray("ab\r");
    QTest::newRow("pair at the end") << QByteArray("ab\r\n") << QByteArray("ab\xff");
    QTest::newRow("pair after a lone CR") << QByteArray("\ra\r\n") << QByteArray("\ra\xff");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("marker byte stays") << QByteArray("\xff") << QByteArray("\xff");
}

void TestChatLine::escapeBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, escaped);
    QCOMPARE(EscapeBody(body), escaped);
}

void TestChatLine::talkMessage_data()
{
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("line");

    // Literals are split after \x01 wherever the next character is a hex digit (B, A, a, b),
    // because C++ would read it into the escape. "\x01Hi" needs no split since H is not a hex
    // digit.
    QTest::newRow("plain") << QByteArray("Bob") << QByteArray("Hi")
                           << QByteArray("4\x01"
                                         "Bob\x01Hi\x01");
    QTest::newRow("multi-line") << QByteArray("Bob") << QByteArray("Hallo\r\nWelt")
                                << QByteArray("4\x01"
                                              "Bob\x01Hallo\xffWelt\x01");
    // A body that already holds 0xFF is copied as it is, as in escapeBody's marker row.
    QTest::newRow("already escaped passes unchanged")
        << QByteArray("Bob") << QByteArray("Hallo\xffWelt")
        << QByteArray("4\x01"
                      "Bob\x01Hallo\xffWelt\x01");
    QTest::newRow("spaces kept") << QByteArray("Bob Smith") << QByteArray("  ")
                                 << QByteArray("4\x01"
                                               "Bob Smith\x01  \x01");
    // With an empty sender and body, the line is still the type digit and three 0x01 terminators.
    QTest::newRow("empty fields") << QByteArray() << QByteArray() << QByteArray("4\x01\x01\x01");
}

void TestChatLine::talkMessage()
{
    QFETCH(QByteArray, sender);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, line);
    QCOMPARE(BuildTalkMessage(sender, body), line);
}

void TestChatLine::privateMessage_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("line");

    // echo false gives type 5 and true gives type 6. The two names follow in argument order, then
    // the escaped body.
    QTest::newRow("private") << false << QByteArray("Hi")
                             << QByteArray("5\x01"
                                           "Bob\x01"
                                           "Alice\x01Hi\x01");
    QTest::newRow("echo") << true << QByteArray("Hi")
                          << QByteArray("6\x01"
                                        "Bob\x01"
                                        "Alice\x01Hi\x01");
    // Both CR LF pairs become 0xFF, the final one included; nothing is trimmed.
    QTest::newRow("multi-line") << false << QByteArray("a\r\nb\r\n")
                                << QByteArray("5\x01"
                                              "Bob\x01"
                                              "Alice\x01"
                                              "a\xff"
                                              "b\xff\x01");
}

void TestChatLine::privateMessage()
{
    QFETCH(bool, echo);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, line);
    QCOMPARE(BuildPrivateMessage(echo, "Bob", "Alice", body), line);
}

void TestChatLine::builtLineReadsBack()
{
    // What the builder writes, the shared parser takes apart into the same fields.
    const QByteArray line = BuildPrivateMessage(false, "Bob Smith", "Alice", "x\r\ny");
    TVekLineParser &parser = LineParser();
    // mid(2) drops the type digit and its 0x01. The shared parser splits at 0x01, so the space in
    // "Bob Smith" survives and the trailing terminator is trimmed. The body keeps its 0xFF, since
    // parsing does not undo EscapeBody.
    parser.SetLine(line.mid(2));
    QVERIFY(parser.GetTokens());
    QCOMPARE(parser.Tokens(), (QByteArrayList{"Bob Smith", "Alice", "x\xffy"}));
}

void TestChatLine::serverAndHelloLines_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("line");
    const int hello = int(TChatMsgType::Hello);
    const int info = int(TChatMsgType::Info);
    const int users = int(TChatMsgType::UserList);
    // The name's 0xFC byte passes through unconverted.
    QTest::newRow("hello") << BuildHelloMessage("J\xfcrgen") << hello
                           << QByteArray("1\x01J\xfcrgen\x01");
    QTest::newRow("hello, empty name") << BuildHelloMessage("") << hello << QByteArray("1\x01\x01");
    QTest::newRow("info") << BuildInfoMessage("Bob hat den Chat betreten.") << info
                          << QByteArray("2\x01"
                                        "Bob hat den Chat betreten.\x01");
    // Each name is followed by '#', and an empty name gives an empty entry, so {"Bob", "",
    // "Bob(1)"} becomes "Bob##Bob(1)#".
    QTest::newRow("user list") << BuildUserListMessage({"Bob", "", "Bob(1)"}) << users
                               << QByteArray("3\x01"
                                             "Bob##Bob(1)#\x01");
    QTest::newRow("user list, nobody")
        << BuildUserListMessage({}) << users << QByteArray("3\x01\x01");
}

void TestChatLine::serverAndHelloLines()
{
    QFETCH(QByteArray, built);
    QFETCH(int, type);
    QFETCH(QByteArray, line);
    QCOMPARE(built, line);
    // The first byte minus '0' must equal the enum's integer value; this works because every type
    // shown is a single digit.
    QCOMPARE(built.at(0) - '0', type);
}

// The rows fix SplitUserList. '#' and blanks (space, tab) both delimit, and blanks around an entry
// are dropped. A final '#' adds an empty entry unless blanks follow it. An empty or all-blank
// field gives no entries. A quote that opens an entry may enclose spaces and '#', and a doubled
// quote inside it gives one quote. A quote elsewhere is plain text. A NUL ends the field.
void TestChatLine::userList_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArrayList>("entries");

    QTest::newRow("two names") << QByteArray("Bob#Alice#") << QByteArrayList{"Bob", "Alice", ""};
    QTest::newRow("no final delimiter")
        << QByteArray("Bob#Alice") << QByteArrayList{"Bob", "Alice"};
    QTest::newRow("space splits a name")
        << QByteArray("Bob Smith#") << QByteArrayList{"Bob", "Smith", ""};
    QTest::newRow("empty field") << QByteArray() << QByteArrayList{};
    QTest::newRow("blanks only") << QByteArray("  \t") << QByteArrayList{};
    // One delimiter with nothing around it gives two empty entries, one on each side.
    QTest::newRow("one nameless user") << QByteArray("#") << QByteArrayList{"", ""};
    QTest::newRow("nameless between") << QByteArray("a##") << QByteArrayList{"a", "", ""};
    QTest::newRow("blanks around")
        << QByteArray("  Bob  # Alice #") << QByteArrayList{"Bob", "Alice", ""};
    QTest::newRow("blank after last delimiter") << QByteArray("a#b# ") << QByteArrayList{"a", "b"};
    QTest::newRow("quoted name with space")
        << QByteArray("\"Bob Smith\"#") << QByteArrayList{"Bob Smith", ""};
    QTest::newRow("doubled quote") << QByteArray("\"a\"\"b\"#") << QByteArrayList{"a\"b", ""};
    QTest::newRow("empty quotes") << QByteArray("\"\"#x#") << QByteArrayList{"", "x", ""};
    QTest::newRow("quote holding delimiter") << QByteArray("\"a#b\"#") << QByteArrayList{"a#b", ""};
    QTest::newRow("text after closing quote")
        << QByteArray("\"x\"y#") << QByteArrayList{"x", "y", ""};
    // An unclosed quote drops the last byte: "\"abc" gives "ab". In the next row the doubled quote
    // yields a\" and the b is dropped.
    QTest::newRow("unclosed quote loses last byte") << QByteArray("\"abc") << QByteArrayList{"ab"};
    QTest::newRow("unclosed after doubled quote")
        << QByteArray("\"a\"\"b") << QByteArrayList{"a\""};
    QTest::newRow("lone quote") << QByteArray("\"") << QByteArrayList{""};
    QTest::newRow("quote inside name") << QByteArray("ab\"cd#") << QByteArrayList{"ab\"cd", ""};
    QTest::newRow("NUL ends the field") << QByteArray("a\0b#c#", 6) << QByteArrayList{"a"};
    QTest::newRow("NUL first") << QByteArray("\0a#", 3) << QByteArrayList{};
    QTest::newRow("high bytes are text")
        << QByteArray("J\xfcrgen#\xff#") << QByteArrayList{"J\xfcrgen", "\xff", ""};
}

void TestChatLine::userList()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArrayList, entries);
    QCOMPARE(SplitUserList(field), entries);
}

// SplitBodyLines breaks at CR LF, at a lone CR and at a lone LF. A break at the very end adds no
// empty line, so "\r\n\r\n" gives two empty lines, not three. No other byte, NUL included, is
// special.
void TestChatLine::bodyLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("CR LF") << QByteArray("Hallo\r\nWelt") << QByteArrayList{"Hallo", "Welt"};
    QTest::newRow("lone CR and LF") << QByteArray("a\rb\nc") << QByteArrayList{"a", "b", "c"};
    QTest::newRow("final break adds nothing") << QByteArray("a\r\n") << QByteArrayList{"a"};
    QTest::newRow("final lone LF") << QByteArray("a\n") << QByteArrayList{"a"};
    QTest::newRow("only a break") << QByteArray("\r\n") << QByteArrayList{""};
    QTest::newRow("two breaks") << QByteArray("\r\n\r\n") << QByteArrayList{"", ""};
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
    // The first CR is a lone break and the CR LF after it is a second, leaving an empty line
    // between a and b.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("no break") << QByteArray(" x ") << QByteArrayList{" x "};
    QTest::newRow("NUL is text") << QByteArray("a\0b", 3) << QByteArrayList{QByteArray("a\0b", 3)};
}

void TestChatLine::bodyLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, lines);
    QCOMPARE(SplitBodyLines(text), lines);
}

void TestChatLine::cp1252ToUnicode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ascii") << QByteArray("Hallo") << QStringLiteral("Hallo");
    QTest::newRow("umlauts") << QByteArray("\xe4\xf6\xfc\xdf\xc4") << QStringLiteral(u"äöüßÄ");
    QTest::newRow("euro") << QByteArray("\x80") << QStringLiteral(u"€");
    QTest::newRow("quotes and dashes") << QByteArray("\x84\x93\x96\x97") << QStringLiteral(u"„“–—");
    QTest::newRow("y diaeresis") << QByteArray("\xff\x9f") << QStringLiteral(u"ÿŸ");
    // The five bytes CP1252 leaves undefined map to the code points of the same value, and
    // cp1252ToUnicode checks that they map back.
    QTest::newRow("undefined bytes") << QByteArray("\x81\x8d\x8f\x90\x9d")
                                     << QString::fromUtf16(u"\u0081\u008d\u008f\u0090\u009d");
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
}

void TestChatLine::cp1252ToUnicode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Cp1252::toUnicode(bytes), text);
    // Every decoding row must also encode back to the same bytes.
    QCOMPARE(Cp1252::fromUnicode(text), bytes);
}

// fromUnicode writes '?' for each character that has no CP1252 byte.
void TestChatLine::cp1252FromUnicode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("cjk") << QStringLiteral(u"日本") << QByteArray("??");
    // A surrogate pair counts as one character, so the emoji gives a single '?'.
    QTest::newRow("beyond BMP is one char") << QStringLiteral(u"a😀b") << QByteArray("a?b");
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + u'x' << QByteArray("?x");
    QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) << QByteArray("?");
    // U+0080 has no byte, because byte 0x80 decodes to the euro sign.
    QTest::newRow("C1 without a byte") << QString(QChar(0x0080)) << QByteArray("?");
    QTest::newRow("Greek") << QStringLiteral(u"Ωx") << QByteArray("?x");
    QTest::newRow("Latin-1 range") << QStringLiteral(u"\u00a0é") << QByteArray("\xa0\xe9");
}

void TestChatLine::cp1252FromUnicode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Cp1252::fromUnicode(text), bytes);
}

void TestChatLine::cp1252EveryByteRoundTrips()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = Cp1252::toUnicode(all);
    // One character per byte; together with the exact round trip below, this shows that no two
    // bytes decode to the same character.
    QCOMPARE(text.size(), 256);
    QCOMPARE(Cp1252::fromUnicode(text), all);
    // Agrees with the system's own converter where one is present.
    QStringDecoder decoder("windows-1252");
    // Positions where the system decoder gives U+FFFD, for bytes it leaves undefined, are not
    // compared.
    if (decoder.isValid()) {
        const QString system = decoder(all);
        for (int i = 0; i < 256; ++i) {
            if (system.at(i) != QChar::ReplacementCharacter)
                QCOMPARE(text.at(i), system.at(i));
        }
    }
}

// QTEST_APPLESS_MAIN runs the tests without creating a QCoreApplication.
QTEST_APPLESS_MAIN(TestChatLine)
#include "tst_ChatLine.moc"
