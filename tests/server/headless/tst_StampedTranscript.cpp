// The headless server's transcript: one stamped UTF-8 line of output per line, whatever
// the line holds, written out at once.
#include "Cp1252.h"
#include "StampedTranscript.h"

#include <QTemporaryFile>
#include <QTest>

class TestStampedTranscript : public QObject
{
    Q_OBJECT

private slots:
    void stamped_data();
    void stamped();
    void writtenAtOnce();
    void wireBytesAsTheirText();
};

// Each call gives the stamp to the second, a space, the text as UTF-8 and one newline. Carriage
// returns, newlines and the separator byte inside the text turn into the replacement character
// U+FFFD, so one line in is always one line out.
void TestStampedTranscript::stamped_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("plain") << "Verbindung von localhost (127.0.0.1)"
                           << QByteArray("2026-12-17T10:15:02 Verbindung von localhost "
                                         "(127.0.0.1)\n");
    QTest::newRow("umlauts as UTF-8")
        << QString::fromUtf8("Jürgen hat den Chat betreten.")
        << QByteArray("2026-12-17T10:15:02 J\xC3\xBCrgen hat den Chat betreten.\n");
    QTest::newRow("empty") << "" << QByteArray("2026-12-17T10:15:02 \n");
    QTest::newRow("line break inside stays one line")
        << "a\rb\nc"
        << QByteArray("2026-12-17T10:15:02 a\xEF\xBF\xBD"
                      "b\xEF\xBF\xBD"
                      "c\n");
    QTest::newRow("separator byte") << "\x01 hat den Chat betreten."
                                    << QByteArray("2026-12-17T10:15:02 \xEF\xBF\xBD hat den "
                                                  "Chat betreten.\n");
}

void TestStampedTranscript::stamped()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, output);
    // The 999 milliseconds are cut off, not rounded: the stamp still reads 10:15:02.
    const QDateTime stamp(QDate(2026, 12, 17), QTime(10, 15, 2, 999));
    QCOMPARE(TStampedTranscript::Stamped(stamp, line), output);
}

void TestStampedTranscript::writtenAtOnce()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // fdopen on a dup'ed descriptor gives the transcript its own FILE stream, so fclose later
    // closes that copy and leaves QTemporaryFile's handle open.
    std::FILE *out = ::fdopen(::dup(file.handle()), "w");
    QVERIFY(out);
    const QDateTime stamp(QDate(2026, 12, 17), QTime(10, 15, 2));
    TStampedTranscript transcript(out, [&stamp] { return stamp; });
    // Colour and style leave no trace in the file; only the text lines are compared.
    transcript.SetAttributes(TextColor::clOlive, FontStyle::fsBold);
    transcript.AppendLine(QStringLiteral("eins"));
    transcript.AppendWireLine("J\xFCrgen:");
    // Read through another handle before anything closes the stream: the lines of this
    // pass are out once the loop comes round.
    QFile reader(file.fileName());
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QByteArray written;
    // QTRY_COMPARE runs the event loop between tries and appends what has been newly read each
    // time, until both lines are there.
    QTRY_COMPARE((written += reader.readAll()),
                 QByteArray("2026-12-17T10:15:02 eins\n2026-12-17T10:15:02 J\xC3\xBCrgen:\n"));
    std::fclose(out);
}

// Wire lines take a shorter way to UTF-8 than text lines; every byte must come out alike.
void TestStampedTranscript::wireBytesAsTheirText()
{
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    // Every byte value, a line over 70000 bytes with high and separator bytes after it, and an
    // empty line.
    const QByteArrayList lines{every, QByteArray(70000, 'x') + "\xff\x01" + every, {}};
    const QDateTime stamp(QDate(2026, 12, 17), QTime(10, 15, 2));
    QByteArray viaWire;
    QByteArray viaText;
    // Both passes write the same lines to a file of their own; only the way in differs: raw wire
    // bytes, or text decoded from CP1252 first.
    for (const auto &[target, wire] : {std::pair{&viaWire, true}, std::pair{&viaText, false}}) {
        QTemporaryFile file;
        QVERIFY(file.open());
        std::FILE *out = ::fdopen(::dup(file.handle()), "w");
        QVERIFY(out);
        {
            TStampedTranscript transcript(out, [&stamp] { return stamp; });
            for (const QByteArray &line : lines) {
                if (wire)
                    transcript.AppendWireLine(line);
                else
                    transcript.AppendLine(Cp1252::toUnicode(line));
            }
        }
        // The transcript's scope ends before fclose, so it never writes to a closed stream.
        std::fclose(out);
        QFile reader(file.fileName());
        QVERIFY(reader.open(QIODevice::ReadOnly));
        *target = reader.readAll();
    }
    // One newline per input line, the empty one included, shows that no line was split.
    QCOMPARE(viaWire.count('\n'), lines.size());
    QCOMPARE(viaWire, viaText);
}

QTEST_GUILESS_MAIN(TestStampedTranscript)
#include "tst_StampedTranscript.moc"
