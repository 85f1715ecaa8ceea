/*
 * Checks TLineFramer, which cuts a byte stream, fed in reads of any size, into lines ended by CR
 * LF. It holds an unfinished tail and drops content that grows beyond a maximum line length. Each
 * case feeds chunks into one framer and one TLineBatch, then compares the batch's Lines, its
 * Overflows list and the framer's Pending() count. Overflows holds, per report, how many lines the
 * batch had when over-long content was dropped, so the report's place among the lines is checked
 * too. Further cases check that byte-by-byte feeding matches one whole read, and run at a 1 MiB
 * limit.
 */
#include "LineFramer.h"

#include <QtTest>

class TestLineFramer : public QObject
{
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void byteByByteMatchesOneChunk_data();
    void byteByByteMatchesOneChunk();
    void fullSizeLimit();
};

using OverflowList = QList<qsizetype>;

void TestLineFramer::framing_data()
{
    QTest::addColumn<qsizetype>("maxLine");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<OverflowList>("overflows");
    // Bytes the framer still holds after the last chunk: an unfinished line, including a CR that
    // may yet be followed by LF.
    QTest::addColumn<qsizetype>("pending");

    // Far beyond every line in these rows, so no row using it can overflow.
    const qsizetype big = 1024;
    QTest::newRow("one line") << big << QByteArrayList{"abc\r\n"} << QByteArrayList{"abc"}
                              << OverflowList{} << qsizetype(0);
    QTest::newRow("two lines, one read")
        << big << QByteArrayList{"a\r\nbc\r\n"} << QByteArrayList{"a", "bc"} << OverflowList{}
        << qsizetype(0);
    QTest::newRow("line split over reads")
        << big << QByteArrayList{"ab", "c", "d\r\n"} << QByteArrayList{"abcd"} << OverflowList{}
        << qsizetype(0);
    // A CR at the end of a read is held until the next read shows whether LF follows.
    QTest::newRow("CR LF across reads")
        << big << QByteArrayList{"abc\r", "\nxyz\r\n"} << QByteArrayList{"abc", "xyz"}
        << OverflowList{} << qsizetype(0);
    QTest::newRow("CR LF alone across reads")
        << big << QByteArrayList{"\r", "\n"} << QByteArrayList{""} << OverflowList{}
        << qsizetype(0);
    // Only the pair CR LF ends a line; a CR not followed by LF stays in the line's content.
    QTest::newRow("lone CR stays") << big << QByteArrayList{"a\rb\r\n"} << QByteArrayList{"a\rb"}
                                   << OverflowList{} << qsizetype(0);
    QTest::newRow("lone LF stays") << big << QByteArrayList{"a\nb\r\n"} << QByteArrayList{"a\nb"}
                                   << OverflowList{} << qsizetype(0);
    // An LF at the start of a read is content, since no CR precedes it.
    QTest::newRow("LF at start of read after text")
        << big << QByteArrayList{"a", "\nb\r\n"} << QByteArrayList{"a\nb"} << OverflowList{}
        << qsizetype(0);
    // The CR just before LF pairs with it, so the first CR of the two is content.
    QTest::newRow("CR CR LF keeps first CR")
        << big << QByteArrayList{"a\r\r\n"} << QByteArrayList{"a\r"} << OverflowList{}
        << qsizetype(0);
    // With no CR LF anywhere, all 4 bytes stay held and no line is given.
    QTest::newRow("LF CR is no end")
        << big << QByteArrayList{"a\n\rb"} << QByteArrayList{} << OverflowList{} << qsizetype(4);
    QTest::newRow("empty lines") << big << QByteArrayList{"\r\n\r\n", "\r\n"}
                                 << QByteArrayList{"", "", ""} << OverflowList{} << qsizetype(0);
    QTest::newRow("unfinished line is held")
        << big << QByteArrayList{"x\r\nabc"} << QByteArrayList{"x"} << OverflowList{}
        << qsizetype(3);
    QTest::newRow("binary bytes pass")
        << big << QByteArrayList{QByteArray("\x00\xff\x01", 3) + "\r\n"}
        << QByteArrayList{QByteArray("\x00\xff\x01", 3)} << OverflowList{} << qsizetype(0);
    // A line of exactly maxLine bytes is given whole; only content longer than the limit
    // overflows.
    QTest::newRow("limit exactly") << qsizetype(4) << QByteArrayList{"abcd\r\n"}
                                   << QByteArrayList{"abcd"} << OverflowList{} << qsizetype(0);
    // The held CR is not counted against the limit, so abcd plus a CR awaiting its LF is no
    // overflow.
    QTest::newRow("limit exactly, CR at read end")
        << qsizetype(4) << QByteArrayList{"abcd\r", "\n"} << QByteArrayList{"abcd"}
        << OverflowList{} << qsizetype(0);
    // When the 5th content byte arrives, the 4 held bytes abcd are dropped and reported with 0
    // lines before them; efg then ends normally.
    QTest::newRow("over limit in one read")
        << qsizetype(4) << QByteArrayList{"abcdefg\r\n"} << QByteArrayList{"efg"} << OverflowList{0}
        << qsizetype(0);
    // abcd and then efgh are each dropped in turn, giving two reports, and ij is the line.
    QTest::newRow("over limit twice") << qsizetype(4) << QByteArrayList{"abcdefghij\r\n"}
                                      << QByteArrayList{"ij"} << OverflowList{0, 0} << qsizetype(0);
    // abc plus d fill the limit across reads; e then makes abcd overflow, leaving ef.
    QTest::newRow("over limit over reads")
        << qsizetype(4) << QByteArrayList{"abc", "de", "f\r\n"} << QByteArrayList{"ef"}
        << OverflowList{0} << qsizetype(0);
    // The dropped abcd is reported although no line end has come; e stays pending.
    QTest::newRow("unfinished over limit") << qsizetype(4) << QByteArrayList{"abcde"}
                                           << QByteArrayList{} << OverflowList{0} << qsizetype(1);
    // Once x shows the CR is lone, abcd plus CR is 5 bytes, so abcd is dropped and the CR begins
    // the kept line.
    QTest::newRow("held CR turns out lone")
        << qsizetype(4) << QByteArrayList{"abcd\r", "x\r\n"} << QByteArrayList{"\rx"}
        << OverflowList{0} << qsizetype(0);
    // One line precedes the report, so it is recorded as 1.
    QTest::newRow("report sits between lines")
        << qsizetype(4) << QByteArrayList{"ok\r\nabcdefg\r\nnext\r\n"}
        << QByteArrayList{"ok", "efg", "next"} << OverflowList{1} << qsizetype(0);
    // After abcd is dropped, efgh exactly meets the limit and is given as a line with no second
    // report.
    QTest::newRow("twice the limit leaves a full line")
        << qsizetype(4) << QByteArrayList{"abcdefgh\r\n"} << QByteArrayList{"efgh"}
        << OverflowList{0} << qsizetype(0);
}

void TestLineFramer::framing()
{
    QFETCH(qsizetype, maxLine);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);
    QFETCH(OverflowList, overflows);
    QFETCH(qsizetype, pending);

    // One framer and one batch take every chunk in order, so state carried from one read to the
    // next is exercised.
    TLineFramer framer(maxLine);
    TLineBatch batch;
    for (const QByteArray &chunk : chunks)
        framer.Feed(chunk, batch);
    QCOMPARE(batch.Lines, lines);
    QCOMPARE(batch.Overflows, overflows);
    QCOMPARE(framer.Pending(), pending);
}

void TestLineFramer::byteByByteMatchesOneChunk_data()
{
    QTest::addColumn<qsizetype>("maxLine");
    QTest::addColumn<QByteArray>("stream");

    QTest::newRow("mixed ends") << qsizetype(64) << QByteArray("a\r\n\rb\n\r\r\n\r\nxy\r\r\nz");
    QTest::newRow("overflows") << qsizetype(3) << QByteArray("abcdefg\r\nab\r\nabcd\r\r\nq");
    QTest::newRow("CR runs") << qsizetype(2) << QByteArray("\r\r\r\r\n\r\n");
}

// However the bytes are cut into reads, the lines and reports are the same.
void TestLineFramer::byteByByteMatchesOneChunk()
{
    QFETCH(qsizetype, maxLine);
    QFETCH(QByteArray, stream);

    TLineFramer whole(maxLine);
    TLineBatch expected;
    whole.Feed(stream, expected);

    TLineFramer single(maxLine);
    TLineBatch got;
    // Feeding one byte at a time puts a read boundary at every position, including between CR and
    // LF.
    for (char byte : stream)
        single.Feed(&byte, 1, got);
    QCOMPARE(got.Lines, expected.Lines);
    QCOMPARE(got.Overflows, expected.Overflows);
    QCOMPARE(single.Pending(), whole.Pending());
}

void TestLineFramer::fullSizeLimit()
{
    const qsizetype max = 1048576;
    TLineFramer framer(max);
    TLineBatch batch;
    // A line of exactly max bytes must pass without a report.
    framer.Feed(QByteArray(max, 'a') + "\r\n", batch);
    QCOMPARE(batch.Lines.size(), 1);
    QCOMPARE(batch.Lines.first().size(), max);
    QVERIFY(batch.Overflows.isEmpty());

    framer.Feed(QByteArray(max, 'b'), batch);
    // The b's fill the limit exactly; the c then makes them overflow with one line already in the
    // batch, leaving cd pending.
    framer.Feed(QByteArray("cd"), batch);
    QCOMPARE(batch.Overflows, OverflowList{1});
    QCOMPARE(framer.Pending(), 2);
    framer.Feed(QByteArray("\r\n"), batch);
    // The framer keeps working after an overflow: cd is given as the next line once CR LF arrives.
    QCOMPARE(batch.Lines.last(), QByteArray("cd"));
}

QTEST_APPLESS_MAIN(TestLineFramer)
#include "tst_LineFramer.moc"
