// The interpreter of received lines, writing into the real transcript widget.
#include "Cp1252.h"
#include "TranscriptView.h"
#include "uChatCommon.h"

#include <QScrollBar>
#include <QtTest>

#include <stdexcept>

namespace {

QString colorName(TextColor c)
{
    switch (c) {
    case TextColor::clBlack:
        return "black";
    case TextColor::clOlive:
        return "olive";
    case TextColor::clBlue:
        return "blue";
    case TextColor::clPurple:
        return "purple";
    case TextColor::clRed:
        return "red";
    case TextColor::clGreen:
        return "green";
    }
    return "?";
}

// Each line as "colour/styles/text", styles as b, i, u.
QStringList describe(const TTranscriptView &view)
{
    QStringList lines;
    // Walks indices 0 to LineCount()-1 and reads each line's stored text, colour and styles back
    // from the view, so the rows check what the view keeps rather than what it paints. Style
    // letters always come in the order b, i, u. An olive bold italic line "x" becomes
    // "olive/bi/x", and a plain line "y" becomes "black//y", with an empty middle field.
    for (int i = 0; i < view.LineCount(); ++i) {
        const FontStyles s = view.LineStyles(i);
        QString styles;
        if (s.testFlag(FontStyle::fsBold))
            styles += 'b';
        if (s.testFlag(FontStyle::fsItalic))
            styles += 'i';
        if (s.testFlag(FontStyle::fsUnderline))
            styles += 'u';
        lines << colorName(view.LineColor(i)) + '/' + styles + '/' + view.LineText(i);
    }
    return lines;
}

// The socket value given to every WorkMessage call here. Each expected call row carries 4711 as
// its fifth field, showing that the handler receives the socket it was given.
constexpr quint32 kSocket = 4711;

} // namespace

// Each data row feeds one raw line to WorkMessage and checks two things: the transcript lines
// written, and the handler calls made. It also checks where each call falls relative to the
// output.
class TestWorkMessage : public QObject
{
    Q_OBJECT

private slots:
    void interpret_data();
    void interpret();
    void handlerMayReuseParser();
    void throwingHandler_data();
    void throwingHandler();
    void infoAndBodyWriters();
};

void TestWorkMessage::interpret_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("serverSide");
    // When false, the TChatLineEvent stays default-constructed, so these rows show that a line
    // with no handler is still interpreted and written.
    QTest::addColumn<bool>("withHandler");
    QTest::addColumn<QStringList>("transcript");
    // "type|name|recipient|body|socket|lines in the transcript at the call"
    QTest::addColumn<QStringList>("calls");

    // Fields end in \x01 and the type digit comes first. The expected transcript shows that \xff
    // inside the body starts a new line. The expected call rows show that the handler gets the
    // body whole, marker included, decoded by Cp1252.
    const QByteArray talk("4\x01"
                          "Bob\x01Hallo\xffWelt\x01");
    const QByteArray priv("5\x01"
                          "Bob\x01"
                          "Alice\x01Hallo\xffWelt\x01");
    const QByteArray echo("6\x01"
                          "Bob\x01"
                          "Alice\x01Hallo\xffWelt\x01");
    const QStringList body{"black//Hallo", "black//Welt"};
    const QString joined = "Bob hat den Chat betreten.";

    // Rows in this loop run on both sides and expect the same result on each. The one exception is
    // an echo line with no handler: the server writes only the body, while the client adds a
    // purple header.
    for (const bool server : {true, false}) {
        const char *side = server ? "server" : "client";
        QTest::addRow("info line, %s", side)
            << ("2\x01" + joined.toLatin1() + '\x01') << server << true
            << QStringList{"olive/bi/" + joined} << QStringList{};
        // Nothing is written for a hello line. Reading the expected row "1|Bob||Bob|4711|0" field
        // by field: type 1, the second token as the name, an empty recipient, the same token again
        // as the body, socket 4711, and 0 lines in the transcript at the call.
        QTest::addRow("hello line, %s", side)
            << QByteArray("1\x01"
                          "Bob\x01")
            << server << true << QStringList{} << QStringList{"1|Bob||Bob|4711|0"};
        QTest::addRow("user-list line, %s", side)
            << QByteArray("3\x01"
                          "Bob#Alice#\x01")
            << server << true << QStringList{} << QStringList{"3|Bob#Alice#||Bob#Alice#|4711|0"};
        // Talk: the handler runs before anything is shown.
        QTest::addRow("talk line, %s", side)
            << talk << server << true << QStringList{"blue/u/Bob:"} + body
            << QStringList{"4|Bob||Hallo\xc3\xbfWelt|4711|0"};
        QTest::addRow("echo line, no handler, %s", side)
            << echo << server << false
            << (server ? body : QStringList{"purple/u/Private Nachricht an Alice:"} + body)
            << QStringList{};
        QTest::addRow("talk, no handler, %s", side)
            << talk << server << false << QStringList{"blue/u/Bob:"} + body << QStringList{};
        QTest::addRow("hello, no handler, %s", side)
            << QByteArray("1\x01"
                          "Bob\x01")
            << server << false << QStringList{} << QStringList{};
        QTest::addRow("user list, no handler, %s", side)
            << QByteArray("3\x01"
                          "Bob#\x01")
            << server << false << QStringList{} << QStringList{};
    }
    // Private and echo lines: output first, then the handler.
    QTest::newRow("private line, server")
        << priv << true << true
        << QStringList{"purple/u/Private Nachricht von Bob an Alice:"} + body
        << QStringList{"5|Bob|Alice|Hallo\xc3\xbfWelt|4711|3"};
    QTest::newRow("private line, client")
        << priv << false << true << QStringList{"purple/u/Private Nachricht von Bob:"} + body
        << QStringList{"5|Bob|Alice|Hallo\xc3\xbfWelt|4711|3"};
    QTest::newRow("echo line, client")
        << echo << false << true << QStringList{"purple/u/Private Nachricht an Alice:"} + body
        << QStringList{"6|Bob|Alice|Hallo\xc3\xbfWelt|4711|3"};
    QTest::newRow("echo line, server: body only")
        << echo << true << true << body << QStringList{"6|Bob|Alice|Hallo\xc3\xbfWelt|4711|2"};

    // Bodies.
    QTest::newRow("body ends with marker")
        << QByteArray("4\x01"
                      "Bob\x01Hi\xff\x01")
        << false << true << QStringList{"blue/u/Bob:", "black//Hi"}
        << QStringList{"4|Bob||Hi\xc3\xbf|4711|0"};
    // A lone marker yields one empty body line. A trailing marker, as in the row above, adds no
    // empty line.
    QTest::newRow("body only the marker") << QByteArray("4\x01"
                                                        "Bob\x01\xff\x01")
                                          << false << true << QStringList{"blue/u/Bob:", "black//"}
                                          << QStringList{"4|Bob||\xc3\xbf|4711|0"};
    QTest::newRow("tab cuts the body") << QByteArray("4\x01"
                                                     "Bob\x01Hal\tlo\x01")
                                       << false << true << QStringList{"blue/u/Bob:", "black//Hal"}
                                       << QStringList{"4|Bob||Hal|4711|0"};
    QTest::newRow("leading tab is lost")
        << QByteArray("4\x01"
                      "Bob\x01\tHallo\x01")
        << false << true << QStringList{"blue/u/Bob:", "black//Hallo"}
        << QStringList{"4|Bob||Hallo|4711|0"};
    QTest::newRow("spaces only body") << QByteArray("4\x01"
                                                    "Bob\x01   \x01")
                                      << false << true << QStringList{"blue/u/Bob:", "black//   "}
                                      << QStringList{"4|Bob||   |4711|0"};
    QTest::newRow("windows-1252 text")
        << QByteArray("4\x01J\xfcrgen\x01\x80 5\x01") << false << true
        << QStringList{"blue/u/J\u00fcrgen:", "black//\u20ac 5"}
        << QStringList{"4|J\xc3\xbcrgen||\xe2\x82\xac 5|4711|0"};
    // The byte after the type digit is skipped whatever it holds, so "4xBob..." parses as a talk
    // line from the second token on.
    QTest::newRow("byte 1 is dropped whatever it is")
        << QByteArray("4xBob\x01Hi\x01") << false << true << QStringList{"blue/u/Bob:", "black//Hi"}
        << QStringList{"4|Bob||Hi|4711|0"};
    // Tokens beyond those a type needs are ignored. Here the trailing "more" token neither shows
    // up nor reaches the handler.
    QTest::newRow("extra tokens ignored") << QByteArray("4\x01"
                                                        "Bob\x01Hi\x01more\x01")
                                          << true << true << QStringList{"blue/u/Bob:", "black//Hi"}
                                          << QStringList{"4|Bob||Hi|4711|0"};

    // Void lines.
    const QByteArrayList voids{"",
                               "4\x01"
                               "Bob\x01\x01",
                               "4\x01"
                               "Bob\x01\t\r\n\x01",
                               "5\x01"
                               "Bob\x01"
                               "Alice\x01",
                               "6\x01"
                               "Bob\x01\x01\x01",
                               "x\x01"
                               "Bob\x01Hi\x01",
                               " 4\x01"
                               "Bob\x01Hi\x01",
                               "0\x01"
                               "Bob\x01Hi\x01",
                               "7\x01"
                               "Bob\x01Hi\x01",
                               "8\x01"
                               "Bob\x01Hi\x01",
                               "9\x01"
                               "Bob\x01Hi\x01",
                               "1",
                               "2",
                               "2\x01",
                               "4"};
    for (const QByteArray &line : voids) {
        for (const bool server : {true, false}) {
            // Rows are named by the hex of the line, so control bytes stay readable and every row
            // name stays distinct.
            QTest::addRow("void %s, %s", line.toHex(' ').constData(), server ? "server" : "client")
                << line << server << true << QStringList{} << QStringList{};
        }
    }
}

void TestWorkMessage::interpret()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, serverSide);
    QFETCH(bool, withHandler);
    QFETCH(QStringList, transcript);
    QFETCH(QStringList, calls);

    TTranscriptView view;
    QStringList seen;
    TChatLineEvent handler;
    if (withHandler) {
        // The lambda captures the view by reference, so the line count it records is taken at the
        // moment of the call. That count is what lets the rows tell output-then-handler apart from
        // handler-then-output.
        handler = [&](int type, const QByteArray &name, const QByteArray &recipient,
                      const QByteArray &body, quint32 socket) {
            seen << QStringList{QString::number(type),        Cp1252::toUnicode(name),
                                Cp1252::toUnicode(recipient), Cp1252::toUnicode(body),
                                QString::number(socket),      QString::number(view.LineCount())}
                        .join('|');
        };
    }
    WorkMessage(line, kSocket, view, handler, serverSide);
    QCOMPARE(describe(view), transcript);
    QCOMPARE(seen, calls);

    // Whatever came before, the next plain line is black without style.
    view.AppendLine("after");
    QCOMPARE(describe(view).constLast(), QStringLiteral("black//after"));
}

// The handler reparses another line through LineParser() during the call. Even so, the body it
// received and the lines written after it returns must still come from the original line.
void TestWorkMessage::handlerMayReuseParser()
{
    TTranscriptView view;
    QByteArray seenBody;
    const TChatLineEvent handler = [&](int, const QByteArray &, const QByteArray &,
                                       const QByteArray &body, quint32) {
        seenBody = body;
        LineParser().SetLine("zz\x01yy\x01xx");
        LineParser().GetTokens();
    };
    WorkMessage("4\x01"
                "Bob\x01Hi\x01",
                kSocket, view, handler, true);
    QCOMPARE(seenBody, QByteArray("Hi"));
    QCOMPARE(describe(view), (QStringList{"blue/u/Bob:", "black//Hi"}));
}

void TestWorkMessage::throwingHandler_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("stdException");
    QTest::addColumn<QStringList>("transcript");

    // A failing talk handler leaves no trace; private lines are already shown.
    for (const bool std : {true, false}) {
        const char *kind = std ? "std" : "int";
        QTest::addRow("talk, %s", kind) << QByteArray("4\x01"
                                                      "Bob\x01Hi\x01")
                                        << std << QStringList{};
        QTest::addRow("hello, %s", kind) << QByteArray("1\x01"
                                                       "Bob\x01")
                                         << std << QStringList{};
        QTest::addRow("private, %s", kind)
            << QByteArray("5\x01"
                          "Bob\x01"
                          "Alice\x01Hi\x01")
            << std << QStringList{"purple/u/Private Nachricht von Bob:", "black//Hi"};
    }
}

// One handler throws a std::exception and the other a plain int. The test carries on after each,
// so WorkMessage must catch both kinds. A count of 1 shows the handler is not called again.
void TestWorkMessage::throwingHandler()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, stdException);
    QFETCH(QStringList, transcript);

    TTranscriptView view;
    int calls = 0;
    const TChatLineEvent handler = [&](int, const QByteArray &, const QByteArray &,
                                       const QByteArray &, quint32) {
        ++calls;
        if (stdException)
            throw std::runtime_error("handler failed");
        throw 42;
    };
    WorkMessage(line, kSocket, view, handler, false);
    QCOMPARE(calls, 1);
    QCOMPARE(describe(view), transcript);

    // The interpreter is fit for the next line.
    WorkMessage("2\x01"
                "ok\x01",
                kSocket, view, {}, false);
    QCOMPARE(describe(view).constLast(), QStringLiteral("olive/bi/ok"));
}

// PrintInfoMsg writes one olive bold italic line. Each ExtractMsg call splits its text at \xff,
// and the trailing marker adds no empty line, so the count is 1 + 50 × 2 = 101.
void TestWorkMessage::infoAndBodyWriters()
{
    TTranscriptView view;
    view.resize(300, 120);
    view.show();
    PrintInfoMsg(view, "Server gestartet");
    for (int i = 0; i < 50; ++i)
        ExtractMsg(view, "a\xff"
                         "b\xff");
    QCOMPARE(view.LineCount(), 101);
    QCOMPARE(describe(view).first(), QStringLiteral("olive/bi/Server gestartet"));
    QCOMPARE(describe(view).last(), QStringLiteral("black//b"));
    // Both writers bring the last line into view.
    QScrollBar *bar = view.verticalScrollBar();
    // The scroll happens on a later pass of the event loop, so both checks retry. Requiring
    // maximum > 0 first keeps the value check from passing trivially at 0 == 0.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TestWorkMessage)
#include "tst_WorkMessage.moc"
