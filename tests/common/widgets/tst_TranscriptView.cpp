#include "TranscriptView.h"

#include <QClipboard>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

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
        view.ScrollToEnd();
        expected << line;
        // In the document the moment the call returns, before any event is processed.
        QCOMPARE(view.LineCount(), i + 1);
    }
    QCOMPARE(view.toPlainText(), expected.join('\n'));
    QCOMPARE(view.LineText(999), expected.last());
}

void TestTranscriptView::lineBreaksStayInsideALine_data()
{
    QTest::addColumn<QString>("text");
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
    QSignalSpy moves(bar, &QScrollBar::valueChanged);

    for (int i = 0; i < 500; ++i) {
        view.AppendLine(QString::number(i));
        view.ScrollToEnd();
    }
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
    QVERIFY2(hits > 50, qPrintable(QString::number(hits)));
}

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
    const int shortLinesShown = view.LineCount() - bar->value();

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
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.winId(), 0, 0, window.width(), window.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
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
    qint64 Pixels = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                Pixels += qint64(r.width()) * r.height();
        }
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
    QTest::newRow("one line per frame") << 1 << QStringLiteral("Zeile") << false;
    QTest::newRow("a few lines per frame") << 3 << QStringLiteral("Zeile") << false;
    QTest::newRow("wrapped lines") << 2 << QString(150, u'w') << false;
    QTest::newRow("more than a page at once") << 40 << QStringLiteral("Zeile") << false;
    QTest::newRow("view scrolled up") << 2 << QStringLiteral("Zeile") << true;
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

    TTranscriptView view;
    view.resize(300, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < 5; ++i)
        view.AppendLine(QStringLiteral("Anfang %1").arg(i));
    view.ScrollToEnd();
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    const TextColor colours[] = {TextColor::clBlue, TextColor::clRed, TextColor::clGreen};
    int number = 0;
    for (int batch = 0; batch < 12; ++batch) {
        for (int i = 0; i < perBatch; ++i, ++number) {
            view.SetAttributes(colours[number % 3],
                               number % 2 ? FontStyles(FontStyle::fsBold) : FontStyles());
            view.AppendLine(QStringLiteral("%1 %2").arg(number).arg(text));
        }
        if (!scrolledUp)
            view.ScrollToEnd();
        else if (batch == 6)
            bar->setValue(bar->maximum() / 2);
        QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));
    }
    if (!scrolledUp)
        QCOMPARE(bar->value(), bar->maximum());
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
    QTest::qWait(50); // let the first frames pass

    PaintedArea text(view.viewport());
    PaintedArea slider(bar);
    const int last = bar->maximum();
    view.AppendLine(QStringLiteral("neu"));
    view.ScrollToEnd();
    QTRY_COMPARE(bar->value(), last + 1);
    QTRY_VERIFY(text.Pixels > 0);
    const qint64 whole = qint64(view.viewport()->width()) * view.viewport()->height();
    QVERIFY2(text.Pixels < whole / 4,
             qPrintable(QStringLiteral("%1 of %2 pixels painted").arg(text.Pixels).arg(whole)));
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
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    view.Clear();
    for (int i = 0; i < 5; ++i)
        view.AppendLine(QStringLiteral("nachher, ganz anders %1").arg(i));
    view.ScrollToEnd();
    QTRY_COMPARE(OnScreen(view), PaintedAfresh(view));

    QFont font = view.font();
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
    const int wide = bar->maximum();

    view.resize(120, 150);
    QTRY_VERIFY(bar->maximum() > wide);
    const int narrow = bar->maximum();

    QFont font = view.font();
    font.setPixelSize(30);
    view.setFont(font);
    QTRY_VERIFY(bar->maximum() > narrow);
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
    const int rowHeight = view.fontMetrics().height();
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       QPoint(10, 4 + rowHeight + rowHeight / 2));
    QCOMPARE(view.SelectedText(), QStringLiteral("darunter"));
}

QTEST_MAIN(TestTranscriptView)
#include "tst_TranscriptView.moc"
