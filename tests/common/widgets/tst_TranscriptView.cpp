/*
 * Tests for TTranscriptView as a line store and as a painted widget. Lines take the colour and
 * styles set last by SetAttributes when they go in through AppendLine or AppendWireLine, and are
 * read back by index with LineText, LineColor and LineStyles. Painting is checked by comparing the
 * window as composed from its partial repaints with a grab painted from scratch, batch after
 * batch. SetScrollback limits the store by line count and by bytes, dropping the oldest lines; the
 * tests check that scroll position and selection follow their lines as this happens.
 */
#include "TranscriptView.h"

#include <QClipboard>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

// The metatype declarations allow TextColor and FontStyles to be used as QTest data columns.
Q_DECLARE_METATYPE(TextColor)
Q_DECLARE_METATYPE(FontStyles)

class TestTranscriptView : public QObject
{
    Q_OBJECT

private slots:
    void attributes_data();
    void attributes();
    void linesInOrderAtOnce();
    void lineBreaksStayInsideALine_data();
    void lineBreaksStayInsideALine();
    void clearKeepsAttributes();
    void outOfRangeQueries();
    void readOnly();
    void scrollToEndCoalesced();
    void colourIsPainted();
    void wireLines_data();
    void wireLines();
    void manyLinesReadBackIntact();
    void longLinesWrap();
    void screenFollowsAppends_data();
    void screenFollowsAppends();
    void appendRepaintsOnlyNewRows();
    void screenAfterClearAndFontChange();
    void rowsFollowWidthAndFont();
    void selectionCopies();
    void doubleClickTakesTheLine();
    void giantLines_data();
    void giantLines();
    void scrollback_data();
    void scrollback();
    void scrolledUpViewKeepsItsLines();
    void selectionFollowsItsLines_data();
    void selectionFollowsItsLines();
};

void TestTranscriptView::attributes_data()
{
    QTest::addColumn<TextColor>("color");
    QTest::addColumn<FontStyles>("styles");

    const FontStyles none;
    QTest::newRow("black") << TextColor::clBlack << none;
    QTest::newRow("olive bold italic")
        << TextColor::clOlive << (FontStyle::fsBold | FontStyle::fsItalic);
    QTest::newRow("blue underline") << TextColor::clBlue << FontStyles(FontStyle::fsUnderline);
    QTest::newRow("purple underline") << TextColor::clPurple << FontStyles(FontStyle::fsUnderline);
    QTest::newRow("red bold") << TextColor::clRed << FontStyles(FontStyle::fsBold);
    QTest::newRow("green all") << TextColor::clGreen
                               << (FontStyle::fsBold | FontStyle::fsItalic |
                                   FontStyle::fsUnderline);
}

void TestTranscriptView::attributes()
{
    QFETCH(TextColor, color);
    QFETCH(FontStyles, styles);

    TTranscriptView view;
    view.AppendLine("before");
    view.SetAttributes(color, styles);
    view.AppendLine("styled");
    view.AppendLine(QString()); // an empty line carries the attributes too
    // Resetting to black before "after" shows that attributes persist from one append to the next
    // until they are set again.
    view.SetAttributes(TextColor::clBlack, {});
    view.AppendLine("after");

    QCOMPARE(view.LineCount(), 4);
    QCOMPARE(view.LineText(1), QStringLiteral("styled"));
    for (const int i : {1, 2}) {
        QCOMPARE(view.LineColor(i), color);
        QCOMPARE(view.LineStyles(i), styles);
    }
    for (const int i : {0, 3}) {
        QCOMPARE(view.LineColor(i), TextColor::clBlack);
        QCOMPARE(view.LineStyles(i), FontStyles());
    }
}

void TestTranscriptView::linesInOrderAtOnce()
{
    TTranscriptView view;
    QCOMPARE(view.LineCount(), 0);
    QStringList expected;
    for (int i = 0; i < 1000; ++i) {
        const QString line = QString::number(i) + QStringLiteral(u" äöü €");
        view.AppendLine(line);
        // ScrollToEnd is called after every line, yet the count is checked at once. The line
        // itself is stored right away, even though the scroll is deferred.
        view.ScrollToEnd();
        expected << line;
        // In the document the moment the call returns, before any event is processed.
        QCOMPARE(view.LineCount(), i + 1);
    }
    // toPlainText joins lines with a line feed, with none after the last line.
    QCOMPARE(view.toPlainText(), expected.join('\n'));
    QCOMPARE(view.LineText(999), expected.last());
}

void TestTranscriptView::lineBreaksStayInsideALine_data()
{
    QTest::addColumn<QString>("text");
    // Every kind of line break stays within one stored line. Only the length is compared, so
    // whatever a break becomes, it must become exactly one character per character.
    QTest::newRow("LF") << QStringLiteral("a\nb");
    QTest::newRow("CR") << QStringLiteral("a\rb");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb");
    QTest::newRow("paragraph separator") << QString::fromUtf16(u"a\u2029b");
    QTest::newRow("only LF") << QStringLiteral("\n");
}

void TestTranscriptView::lineBreaksStayInsideALine()
{
    QFETCH(QString, text);
    TTranscriptView view;
    view.AppendLine(text);
    view.AppendLine("next");
    QCOMPARE(view.LineCount(), 2);
    QCOMPARE(view.LineText(0).size(), text.size());
    QCOMPARE(view.LineText(1), QStringLiteral("next"));
}

// Clear empties the lines but keeps the current attributes, so "three" comes out red and bold.
void TestTranscriptView::clearKeepsAttributes()
{
    TTranscriptView view;
    view.AppendLine("one");
    view.SetAttributes(TextColor::clRed, FontStyle::fsBold);
    view.AppendLine("two");
    view.Clear();
    QCOMPARE(view.LineCount(), 0);
    QVERIFY(view.toPlainText().isEmpty());

    view.AppendLine("three");
    QCOMPARE(view.LineCount(), 1);
    QCOMPARE(view.LineText(0), QStringLiteral("three"));
    QCOMPARE(view.LineColor(0), TextColor::clRed);
    QCOMPARE(view.LineStyles(0), FontStyles(FontStyle::fsBold));
}

// Indexes past the end, or negative ones, give empty text, black and no styles. The view itself is
// left unchanged.
void TestTranscriptView::outOfRangeQueries()
{
    TTranscriptView view;
    QVERIFY(view.LineText(0).isEmpty());
    view.AppendLine("x");
    QVERIFY(view.LineText(1).isEmpty());
    QVERIFY(view.LineText(-1).isEmpty());
    QCOMPARE(view.LineColor(7), TextColor::clBlack);
    QCOMPARE(view.LineStyles(-3), FontStyles());
}

void TestTranscriptView::readOnly()
{
    TTranscriptView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.AppendLine("line");
    view.setFocus();
    // Keys typed into the focused view must neither add nor change lines.
    QTest::keyClicks(&view, "typed");
    QCOMPARE(view.LineCount(), 1);
    QCOMPARE(view.LineText(0), QStringLiteral("line"));
}

void TestTranscriptView::scrollToEndCoalesced()
{
    TTranscriptView view;
    view.resize(300, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    // The spy counts every move of the scroll bar, which is how coalescing is measured.
    QSignalSpy moves(bar, &QScrollBar::valueChanged);

    for (int i = 0; i < 500; ++i) {
        view.AppendLine(QString::number(i));
        view.ScrollToEnd();
    }
    // Scrolling happens on a later pass of the event loop, so these checks retry until it has run.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // One pass of the event loop scrolled once, not once per line.
    QCOMPARE(moves.size(), 1);

    // Later lines scroll again.
    view.AppendLine("more");
    view.ScrollToEnd();
    QTRY_COMPARE(moves.size(), 2);
    QCOMPARE(bar->value(), bar->maximum());
}

// A 24-pixel font and full block characters give a large solid area. Attributes go back to black
// before the view is shown, so the paint has to use the colour stored with the line, not the
// current one.
void TestTranscriptView::colourIsPainted()
{
    TTranscriptView view;
    view.resize(300, 100);
    QFont font = view.font();
    font.setPixelSize(24);
    view.setFont(font);
    view.SetAttributes(TextColor::clOlive, FontStyle::fsBold);
    view.AppendLine(QStringLiteral("████"));
    view.SetAttributes(TextColor::clBlack, {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QImage image = view.viewport()->grab().toImage();
    const QRgb olive = TTranscriptView::ColorValue(TextColor::clOlive).rgb();
    int hits = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            hits += image.pixel(x, y) == olive ? 1 : 0;
    }
    // Pixels are counted only when they exactly match ColorValue for olive, so antialiased edges
    // do not count. Anything over 50 shows the line was painted in its own colour.
    QVERIFY2(hits > 50, qPrintable(QString::number(hits)));
}

// Wire bytes are read as windows-1252. Each CR or LF byte becomes one space, so "a\r\nb\nc" turns
// into "a  b c".
void TestTranscriptView::wireLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("Anna:") << QStringLiteral("Anna:");
    QTest::newRow("windows-1252") << QByteArray("\xE4\xF6\xFC\x80\x9F\xFF")
                                  << QString::fromUtf16(u"äöü€Ÿÿ");
    QTest::newRow("line breaks stay inside") << QByteArray("a\r\nb\nc") << QStringLiteral("a  b c");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("longer than a block") << QByteArray(70000, 'w') << QString(70000, u'w');
}

void TestTranscriptView::wireLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    TTranscriptView view;
    view.AppendLine(QStringLiteral("davor"));
    // Purple underline is set around the wire line alone, to show that wire lines take attributes
    // just as AppendLine lines do.
    view.SetAttributes(TextColor::clPurple, FontStyle::fsUnderline);
    view.AppendWireLine(bytes);
    view.SetAttributes(TextColor::clBlack, {});
    view.AppendLine(QStringLiteral("danach"));
    QCOMPARE(view.LineCount(), 3);
    QCOMPARE(view.LineText(1), text);
    QCOMPARE(view.LineColor(1), TextColor::clPurple);
    QCOMPARE(view.LineStyles(1), FontStyles(FontStyle::fsUnderline));
    QCOMPARE(view.LineText(2), QStringLiteral("danach"));
}

void TestTranscriptView::manyLinesReadBackIntact()
{
    // Enough lines of both kinds to fill many storage blocks, each read back unchanged.
    TTranscriptView view;
    for (int i = 0; i < 20000; ++i) {
        // i % 6 runs through all six colours and i % 8 through every mix of the three styles. Two
        // lines in three go in as windows-1252 bytes, whose expected text is the same as that of
        // the AppendLine version.
        view.SetAttributes(TextColor(i % 6), FontStyles::fromInt(i % 8));
        if (i % 3 == 0)
            view.AppendLine(QStringLiteral("Zeile %1 äß€").arg(i));
        else
            view.AppendWireLine(QByteArray("Zeile ") + QByteArray::number(i) + " \xE4\xDF\x80");
    }
    QCOMPARE(view.LineCount(), 20000);
    for (int i = 0; i < 20000; ++i) {
        QCOMPARE(view.LineText(i), QStringLiteral("Zeile %1 äß€").arg(i));
        QCOMPARE(view.LineColor(i), TextColor(i % 6));
        QCOMPARE(view.LineStyles(i), FontStyles::fromInt(i % 8));
    }
    // After Clear the store takes new lines again, starting at index 0.
    view.Clear();
    QCOMPARE(view.LineCount(), 0);
    view.AppendWireLine("neu");
    QCOMPARE(view.LineText(0), QStringLiteral("neu"));
}

void TestTranscriptView::longLinesWrap()
{
    // A line wider than the view wraps onto further rows instead of running out of sight,
    // so the last page holds fewer lines than it has rows.
    TTranscriptView view;
    view.resize(200, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 50; ++i)
        view.AppendLine(QString::number(i));
    view.ScrollToEnd();
    QScrollBar *bar = view.verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // The scroll value counts lines, so LineCount() minus the value is the number of lines from
    // the top line down. That many short lines fill the last page.
    const int shortLinesShown = view.LineCount() - bar->value();

    // A 400-character line wraps onto several rows of the 200-pixel view, so fewer lines fit on
    // the last page. No horizontal scroll bar may appear.
    view.AppendLine(QString(400, QLatin1Char('x')));
    view.ScrollToEnd();
    QTRY_VERIFY(view.LineCount() - bar->value() < shortLinesShown);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY2(view.LineCount() - bar->value() < shortLinesShown,
             qPrintable(QStringLiteral("%1 lines shown").arg(view.LineCount() - bar->value())));
    QCOMPARE(view.horizontalScrollBar()->isVisible(), false);
}

namespace {

// What the window shows, read back from its backing store.
QImage OnScreen(QWidget &window)
{
    // Grabs what the screen backing store holds, that is, the result of all the partial repaints
    // so far. Converting to RGB32 lets it be compared pixel for pixel with PaintedAfresh.
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.winId(), 0, 0, window.width(), window.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The text area as shown, without the scroll bar, whose slider moves as lines go.
QImage Text(TTranscriptView &view)
{
    return OnScreen(view).copy(view.viewport()->geometry());
}

// The same window painted from scratch.
QImage PaintedAfresh(QWidget &window)
{
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Adds up the area of every paint a widget gets.
class PaintedArea : public QObject
{
public:
    explicit PaintedArea(QWidget *widget) { widget->installEventFilter(this); }
    // Adds up the area of every rectangle in each paint region; overlapping rectangles count
    // twice.
    qint64 Pixels = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                Pixels += qint64(r.width()) * r.height();
        }
        // Returns false, so the widget still gets and handles the paint.
        return false;
    }
};

} // namespace

void TestTranscriptView::screenFollowsAppends_data()
{
    // Lines per batch, the text of each line; every batch is followed to the end.
    QTest::addColumn<int>("perBatch");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("scrolledUp");
    QTest::addColumn<int>("scrollback"); // lines kept; 0 for the default
    QTest::newRow("one line per frame") << 1 << QStringLiteral("Zeile") << false << 0;
    QTest::newRow("a few lines per frame") << 3 << QStringLiteral("Zeile") << false << 0;
    QTest::newRow("wrapped lines") << 2 << QString(150, u'w') << false << 0;
    QTest::newRow("more than a page at once") << 40 << QStringLiteral("Zeile") << false << 0;
    QTest::newRow("view scrolled up") << 2 << QStringLiteral("Zeile") << true << 0;
    QTest::newRow("oldest dropped, one per frame") << 1 << QStringLiteral("Zeile") << false << 12;
    QTest::newRow("oldest dropped, a few per frame") << 3 << QString(150, u'w') << false << 20;
    QTest::newRow("oldest dropped, more than kept") << 40 << QStringLiteral("Zeile") << false << 30;
    QTest::newRow("oldest dropped, scrolled up") << 2 << QStringLiteral("Zeile") << true << 20;
}

void TestTranscriptView::screenFollowsAppends()
{
    // The view paints only what each batch of lines changed; what it shows must be
    // exactly what painting it from scratch shows, batch after batch.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window back from the offscreen platform");
    QFETCH(int, perBatch);
    QFETCH(QString, text);
    QFETCH(bool, scrolledUp);
    QFETCH(int, scrollback);

    TTranscriptView view;
    // With DefaultMaxBytes only the line count binds, so 12, 20 or 30 lines stay.
    if (scrollback > 0)
        view.SetScrollback(scrollback, TLineStore::DefaultMaxBytes);
    view.resize(300, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < 5; ++i)
        view.AppendLine(QStringLiteral("Anfang %1").arg(i));
    view.ScrollToEnd();
    // Painting happens on later passes of the event loop, so the comparison retries until both
    // images agree.
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    // Colours cycle through three values and every other line is bold, so a row painted from stale
    // content differs in pixels.
    const TextColor colours[] = {TextColor::clBlue, TextColor::clRed, TextColor::clGreen};
    int number = 0;
    for (int batch = 0; batch < 12; ++batch) {
        for (int i = 0; i < perBatch; ++i, ++number) {
            view.SetAttributes(colours[number % 3],
                               number % 2 ? FontStyles(FontStyle::fsBold) : FontStyles());
            view.AppendLine(QStringLiteral("%1 %2").arg(number).arg(text));
        }
        // In the scrolled-up rows the view never follows the end. At batch 6 it jumps to half of
        // its range, and appends then go on below it.
        if (!scrolledUp)
            view.ScrollToEnd();
        else if (batch == 6)
            bar->setValue(bar->maximum() / 2);
        QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
    }
    if (!scrolledUp)
        QCOMPARE(bar->value(), bar->maximum());
    if (scrollback > 0) {
        QCOMPARE(view.LineCount(), scrollback);
        // The newest line kept is number - 1, because the loop counts one past the last line
        // added.
        QCOMPARE(view.LineText(scrollback - 1), QStringLiteral("%1 %2").arg(number - 1).arg(text));
    }
}

void TestTranscriptView::appendRepaintsOnlyNewRows()
{
    // One more line at the end of a full view shifts what is shown and paints the new
    // row; neither the whole text nor the scroll bar, whose slider stays put, repaint.
    TTranscriptView view;
    view.resize(300, 200);
    for (int i = 0; i < 2000; ++i)
        view.AppendLine(QStringLiteral("Zeile %1").arg(i));
    view.ScrollToEnd();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Waiting lets the first frames after showing finish before the filters start counting.
    QTest::qWait(50); // let the first frames pass

    // The filters go in only now, so only the paints caused by the new line are counted.
    PaintedArea text(view.viewport());
    PaintedArea slider(bar);
    const int last = bar->maximum();
    view.AppendLine(QStringLiteral("neu"));
    view.ScrollToEnd();
    // With 2000 lines at the end, one more line moves the value by exactly one.
    QTRY_COMPARE(bar->value(), last + 1);
    QTRY_VERIFY(text.Pixels > 0);
    const qint64 whole = qint64(view.viewport()->width()) * view.viewport()->height();
    // The bound is under a quarter of the viewport area, which rules out a repaint of the whole
    // text area.
    QVERIFY2(text.Pixels < whole / 4,
             qPrintable(QStringLiteral("%1 of %2 pixels painted").arg(text.Pixels).arg(whole)));
    // The slider may not be repainted at all after this append.
    QCOMPARE(slider.Pixels, 0);
    QCOMPARE(view.LineText(view.LineCount() - 1), QStringLiteral("neu"));
}

void TestTranscriptView::screenAfterClearAndFontChange()
{
    // Emptied and filled again before the next frame, or drawn in another font, the
    // view shows the new state everywhere, not only below the rows it had before.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window back from the offscreen platform");
    TTranscriptView view;
    view.resize(300, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 3; ++i)
        view.AppendLine(QStringLiteral("vorher %1").arg(i));
    view.ScrollToEnd();
    // Both images must agree before Clear, so that any later difference comes from the refill.
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    // Clearing and refilling before the next frame puts new text where the old rows were. The
    // whole area must show the new lines.
    view.Clear();
    for (int i = 0; i < 5; ++i)
        view.AppendLine(QStringLiteral("nachher, ganz anders %1").arg(i));
    view.ScrollToEnd();
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    QFont font = view.font();
    // pixelSize() is -1 for a font sized in points; 20 is used then.
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() + 6 : 20);
    view.setFont(font);
    view.AppendLine(QStringLiteral("größer"));
    view.ScrollToEnd();
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
}

void TestTranscriptView::rowsFollowWidthAndFont()
{
    // Narrower or larger text makes each line take more rows, so fewer lines fit on the
    // last page and the last scroll position moves down.
    TTranscriptView view;
    view.resize(400, 150);
    for (int i = 0; i < 40; ++i)
        view.AppendLine(QStringLiteral("Zeile %1 ").arg(i) + QString(40, u'x'));
    view.ScrollToEnd();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // At a width of 400 each 49-character line takes fewer rows than at 120 wide, so the last
    // scroll position at 120 must be larger.
    const int wide = bar->maximum();

    view.resize(120, 150);
    QTRY_VERIFY(bar->maximum() > wide);
    const int narrow = bar->maximum();

    QFont font = view.font();
    font.setPixelSize(30);
    view.setFont(font);
    QTRY_VERIFY(bar->maximum() > narrow);
    // Through both the resize and the font change, a view at the end stays at the end.
    QCOMPARE(bar->value(), bar->maximum());
}

void TestTranscriptView::selectionCopies()
{
    TTranscriptView view;
    view.AppendLine(QStringLiteral("erste Zeile"));
    view.AppendLine(QStringLiteral("zweite Zeile äöü"));
    QVERIFY(view.SelectedText().isEmpty());
    view.SelectAll();
    QCOMPARE(view.SelectedText(), QStringLiteral("erste Zeile\nzweite Zeile äöü"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Emptying the clipboard first keeps old clipboard content from passing the comparison.
    QApplication::clipboard()->clear();
    QTest::keySequence(&view, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), view.SelectedText());
    // Selecting leaves the lines as they were.
    QCOMPARE(view.LineCount(), 2);
}

void TestTranscriptView::doubleClickTakesTheLine()
{
    TTranscriptView view;
    view.resize(300, 150);
    view.AppendLine(QStringLiteral("oben"));
    view.AppendLine(QStringLiteral("darunter"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The point 4 pixels down plus one and a half rows falls in the middle of the second line, so
    // the double click selects that line alone.
    const int rowHeight = view.fontMetrics().height();
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       QPoint(10, 4 + rowHeight + rowHeight / 2));
    QCOMPARE(view.SelectedText(), QStringLiteral("darunter"));
}

namespace {

// 2^20 = 1048576 characters, or bytes when the line goes in over the wire.
constexpr int GiantSize = 1 << 20;

// Repeats the unit until size is reached, then cuts it down to size, so the last unit may be
// partial. For example, the unit "ab" with size 5 gives "ababa". Reserving one more unit than
// needed covers the final append.
QString Repeated(QStringView unit, int size)
{
    QString text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    text.truncate(size);
    return text;
}

// Appends the same lines to a view in the same order.
void AppendAll(TTranscriptView &view, const QStringList &lines)
{
    for (const QString &line : lines)
        view.AppendLine(line);
}

} // namespace

void TestTranscriptView::giantLines_data()
{
    // A line of a megabyte from a peer: as wire bytes, or as text of one kind throughout.
    QTest::addColumn<QByteArray>("wire"); // appended as wire bytes unless empty
    QTest::addColumn<QString>("text");
    QTest::newRow("letters, wire") << QByteArray(GiantSize, 'x') << QString(GiantSize, u'x');
    // Each 0xFF byte must come out as the character U+00FF.
    QTest::newRow("0xFF, wire") << QByteArray(GiantSize, '\xFF') << QString(GiantSize, QChar(0xFF));
    QTest::newRow("letters") << QByteArray() << QString(GiantSize, u'x');
    QTest::newRow("combining acute") << QByteArray() << Repeated(u"\u0301", GiantSize);
    QTest::newRow("Hebrew") << QByteArray() << Repeated(u"\u05D0\u05D1\u05D2", GiantSize);
    QTest::newRow("Arabic") << QByteArray() << Repeated(u"\u0628\u064A\u062A", GiantSize);
    QTest::newRow("Hebrew words") << QByteArray()
                                  << Repeated(u"\u05E9\u05DC\u05D5\u05DD ", GiantSize);
    QTest::newRow("tabs") << QByteArray() << QString(GiantSize, u'\t');
    QTest::newRow("mixed") << QByteArray()
                           << Repeated(u"ab \u05D0\u0628\u0301\tx\u20AC", GiantSize);
    // Three code units a step: the laid-out part ends inside a surrogate pair.
    QTest::newRow("beyond the BMP") << QByteArray() << Repeated(u"x\U0001F600", GiantSize);
}

void TestTranscriptView::giantLines()
{
    // Shown, resized, scrolled and selected, a giant line reads and copies back whole,
    // and looks as it does in a view that shows it for the first time.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window back from the offscreen platform");
    QFETCH(QByteArray, wire);
    QFETCH(QString, text);
    // Any Qt warning during the test fails it, including warnings from layout or painting of the
    // giant line.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    TTranscriptView view;
    view.resize(500, 300);
    view.AppendLine(QStringLiteral("davor"));
    if (wire.isEmpty())
        view.AppendLine(text);
    else
        view.AppendWireLine(wire);
    view.AppendLine(QStringLiteral("danach"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    // A value of 1 puts the giant line at the top, since the value counts lines.
    bar->setValue(1); // the giant line at the top
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
    view.resize(320, 200);
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
    view.ScrollToEnd();
    QTRY_COMPARE(bar->value(), bar->maximum());
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
    bar->setValue(1);
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    TTranscriptView fresh;
    fresh.resize(view.size());
    AppendAll(fresh, {QStringLiteral("davor"), text, QStringLiteral("danach")});
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    // A view built directly with the same lines and size must reach the same scroll range as the
    // one that went through resizing and scrolling.
    QTRY_COMPARE(fresh.verticalScrollBar()->maximum(), bar->maximum());
    fresh.verticalScrollBar()->setValue(1);
    // Both settle: the scroll bars show or hide one pass after their ranges change.
    QTRY_COMPARE(PaintedAfresh(view), PaintedAfresh(fresh));

    // Dragging over the view: when the giant line fills it, a piece of what is shown is
    // selected, not the whole line (in right-to-left text the press lands at the end of
    // the first row); when the line takes a row or two, everything down to the end.
    const bool fills = bar->value() == 1;
    const QPoint end(200, view.viewport()->height() - 2);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(2, 6));
    QTest::mouseMove(view.viewport(), end);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, end);
    const QString dragged = view.SelectedText();
    if (fills) {
        QVERIFY(text.contains(dragged));
        // Within one screenful the drag selects a piece of the giant line, at most 4096
        // characters.
        QVERIFY2(dragged.size() <= 4096, qPrintable(QString::number(dragged.size())));
    } else {
        QVERIFY(dragged == QStringLiteral("davor\n") + text + QStringLiteral("\ndanach"));
    }
    // A double click at y = 10 hits the giant line when it is at the top. Otherwise it hits the
    // middle of the second row, as in doubleClickTakesTheLine.
    const int giantRow = fills ? 10 : 4 + view.fontMetrics().height() * 3 / 2;

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, giantRow));
    QVERIFY(view.SelectedText() == text);
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view)); // drawn selected

    view.SelectAll();
    QApplication::clipboard()->clear();
    QTest::keySequence(&view, QKeySequence::Copy);
    const QString copied = QApplication::clipboard()->text();
    // 13 is "davor\n" (6) plus "\ndanach" (7).
    QCOMPARE(copied.size(), text.size() + 13);
    QVERIFY(copied == QStringLiteral("davor\n") + text + QStringLiteral("\ndanach"));
    QVERIFY(view.LineText(1) == text);
    QCOMPARE(view.LineCount(), 3);
}

void TestTranscriptView::scrollback_data()
{
    // The limits, the length of each line, how many lines come, and how many stay.
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("wire");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("limitLater"); // the limit set on a full view
    // High enough that this limit never binds in the rows where it is used.
    const int many = 1000000;
    QTest::newRow("lines, text") << 50 << many << 10 << false << 500 << 50 << false;
    QTest::newRow("lines, wire") << 50 << many << 10 << true << 500 << 50 << false;
    // A 10-character line counts 20 bytes as text but 10 as wire bytes, as the kept counts show:
    // 2000 / 20 = 100 and 2000 / 10 = 200.
    QTest::newRow("bytes, text") << many << 2000 << 10 << false << 500 << 100 << false;
    QTest::newRow("bytes, wire") << many << 2000 << 10 << true << 500 << 200 << false;
    QTest::newRow("lines, set later") << 50 << many << 10 << true << 500 << 50 << true;
    QTest::newRow("bytes, set later") << many << 2000 << 10 << false << 500 << 100 << true;
    // 200000 bytes hold 2000 wire lines of 100 bytes, out of 20000 appended. That is enough to
    // refill the storage many times over.
    QTest::newRow("blocks filled many times")
        << many << 200000 << 100 << true << 20000 << 2000 << false;
    QTest::newRow("long lines") << many << 100000 << 20000 << true << 50 << 5 << false;
    // Even when a single line exceeds the byte limit, the newest line is still kept.
    QTest::newRow("one line over the limit") << many << 100 << 500 << false << 5 << 1 << false;
}

void TestTranscriptView::scrollback()
{
    // Beyond its limit the view keeps the newest lines, and shows them as a view that
    // never had the older ones would.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window back from the offscreen platform");
    QFETCH(int, maxLines);
    QFETCH(int, maxBytes);
    QFETCH(int, length);
    QFETCH(bool, wire);
    QFETCH(int, appended);
    QFETCH(int, kept);
    QFETCH(bool, limitLater);

    TTranscriptView view;
    view.resize(300, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (!limitLater)
        view.SetScrollback(maxLines, maxBytes);
    QStringList lines;
    for (int i = 0; i < appended; ++i) {
        // A zero-padded index plus a letter chosen by i % 26 makes every line unique. For example,
        // i = 27 at length 10 gives "000027bbbb".
        const QString line =
            QString::number(i).rightJustified(6, u'0') + QString(length - 6, QChar(u'a' + i % 26));
        view.SetAttributes(TextColor(i % 6), FontStyles::fromInt(i % 8));
        if (wire)
            view.AppendWireLine(line.toLatin1());
        else
            view.AppendLine(line);
        view.ScrollToEnd();
        lines << line;
        // Processing events every 97 lines lets some frames and trimming happen between appends
        // rather than only at the end.
        if (i % 97 == 0)
            QCoreApplication::processEvents(); // some frames on the way
    }
    if (limitLater)
        view.SetScrollback(maxLines, maxBytes);
    QCOMPARE(view.LineCount(), kept);
    for (int k = 0; k < kept; ++k) {
        // Kept line k is line appended - kept + k of all those appended.
        const int i = appended - kept + k;
        QCOMPARE(view.LineText(k), lines[i]);
        QCOMPARE(view.LineColor(k), TextColor(i % 6));
        QCOMPARE(view.LineStyles(k), FontStyles::fromInt(i % 8));
    }
    QScrollBar *bar = view.verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    TTranscriptView fresh;
    fresh.resize(view.size());
    for (int k = 0; k < kept; ++k) {
        const int i = appended - kept + k;
        fresh.SetAttributes(TextColor(i % 6), FontStyles::fromInt(i % 8));
        fresh.AppendLine(lines[i]);
    }
    fresh.ScrollToEnd();
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QTRY_COMPARE(fresh.verticalScrollBar()->value(), bar->value());
    // Both settle: the scroll bars show or hide one pass after their ranges change.
    QTRY_COMPARE(PaintedAfresh(view), PaintedAfresh(fresh));
    QCOMPARE(view.toPlainText(), lines.mid(appended - kept).join(u'\n'));
}

void TestTranscriptView::scrolledUpViewKeepsItsLines()
{
    // A view scrolled up shows the same lines while the oldest are dropped beneath them,
    // and the first one left once its own lines are gone too. A view at the end keeps
    // following it.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window back from the offscreen platform");
    TTranscriptView view;
    // The limit is 100, and the first 100 lines fill it exactly, so every later line drops the
    // oldest one.
    view.SetScrollback(100, TLineStore::DefaultMaxBytes);
    view.resize(300, 150);
    int next = 0;
    const auto append = [&](int count) {
        for (int i = 0; i < count; ++i, ++next)
            view.AppendLine(QStringLiteral("Zeile %1").arg(next));
    };
    append(100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    // Value 60 puts "Zeile 60" at the top; the text area's image is saved for later comparison.
    bar->setValue(60);
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
    const QImage shown = Text(view);

    for (int batch = 0; batch < 4; ++batch) {
        append(10);
        QTRY_COMPARE(bar->value(), 60 - 10 * (batch + 1));
        QCOMPARE(view.LineText(bar->value()), QStringLiteral("Zeile 60"));
        QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
        QCOMPARE(Text(view), shown);
    }
    append(30);
    QTRY_COMPARE(bar->value(), 0);
    QCOMPARE(view.LineText(0), QStringLiteral("Zeile 70"));
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    bar->setValue(bar->maximum());
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
    // A view scrolled to the end keeps following new lines without any call to ScrollToEnd.
    for (int batch = 0; batch < 5; ++batch) {
        append(3); // no call to scroll to the end
        QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
        QCOMPARE(bar->value(), bar->maximum());
    }
    QCOMPARE(view.LineCount(), 100);
    QCOMPARE(view.LineText(99), QStringLiteral("Zeile %1").arg(next - 1));
}

void TestTranscriptView::selectionFollowsItsLines_data()
{
    // The line double-clicked (-1: all selected), lines appended beyond the limit of ten,
    // and what stays selected.
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("appended");
    QTest::addColumn<QString>("selected");
    QTest::newRow("line kept") << 5 << 3 << QStringLiteral("Zeile 5");
    QTest::newRow("first line kept") << 3 << 3 << QStringLiteral("Zeile 3");
    QTest::newRow("line dropped") << 2 << 3 << QString();
    QTest::newRow("all lines dropped") << 9 << 12 << QString();
    QStringList rest;
    for (int i = 4; i < 10; ++i)
        rest << QStringLiteral("Zeile %1").arg(i);
    QTest::newRow("start dropped") << -1 << 4 << rest.join(u'\n');
}

void TestTranscriptView::selectionFollowsItsLines()
{
    QFETCH(int, clicked);
    QFETCH(int, appended);
    QFETCH(QString, selected);

    TTranscriptView view;
    view.SetScrollback(10, TLineStore::DefaultMaxBytes);
    // Twenty rows of height show all ten lines without scrolling, so the row clicked is the line
    // index.
    view.resize(300, 20 * view.fontMetrics().height());
    for (int i = 0; i < 10; ++i)
        view.AppendLine(QStringLiteral("Zeile %1").arg(i));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (clicked < 0) {
        view.SelectAll();
    } else {
        const int rowHeight = view.fontMetrics().height();
        // The y coordinate is 4 pixels plus rowHeight times the line index, plus half a row, so it
        // lands in the middle of the clicked line.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                           QPoint(10, 4 + rowHeight * clicked + rowHeight / 2));
        QCOMPARE(view.SelectedText(), QStringLiteral("Zeile %1").arg(clicked));
    }
    for (int i = 10; i < 10 + appended; ++i)
        view.AppendLine(QStringLiteral("Zeile %1").arg(i));
    QCOMPARE(view.SelectedText(), selected);
    QCOMPARE(view.LineCount(), 10);
    // The screen comparison needs the offscreen platform to read the window back; other platforms
    // check only the selection and the count.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
}

QTEST_MAIN(TestTranscriptView)
#include "tst_TranscriptView.moc"
