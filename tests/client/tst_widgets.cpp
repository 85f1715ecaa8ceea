// The ticker and the gradient background of the client window.
#include "Gradient.h"
#include "ScrollingLabel.h"

#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

// Tests for the ticker label and the gradient background.
class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void tickerPadding_data();
    void tickerPadding();
    void tickerPaddingStopsAtMaximum();
    void tickerRotatesRightToLeft();
    void tickerStopsAndStarts();
    void tickerKeepsSurrogatePairsWhole();
    void tickerDoubleClick();
    void gradientBands();
    void gradientFollowsParent();
};

void TestWidgets::tickerPadding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("short text, wide label") << QStringLiteral("Info") << 401;
    QTest::newRow("text wider than label")
        << QStringLiteral("Keine Verbindung zu Ostrel ... host(1.2.3.4) ... ") << 60;
    QTest::newRow("empty text") << QString() << 401;
    QTest::newRow("zero width") << QStringLiteral("abc") << 0;
    QTest::newRow("umlauts") << QStringLiteral("Grüße über Ostrel") << 300;
}

// A new text gets one blank at least, then blanks until it fills the label, and no more.
void TestWidgets::tickerPadding()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    TScrollingLabel label;
    // With scrolling stopped, DisplayText stays at its starting position, so the padding can be
    // read off its end.
    label.SetScrolling(false);
    label.resize(width, 16);
    label.setText(text);

    const QString shown = label.DisplayText();
    QCOMPARE(label.text(), text);
    QVERIFY(shown.startsWith(text));
    const QString padding = shown.mid(text.size());
    QVERIFY(padding.size() >= 1);
    QCOMPARE(padding, QString(padding.size(), QLatin1Char(' ')));
    const QFontMetrics metrics(label.font());
    // The padded text must reach the label width; with more than one blank, dropping the last
    // blank must fall short of it. A single blank is allowed even when the text is already wider,
    // as in the 60-pixel row or the zero-width row.
    QVERIFY(metrics.horizontalAdvance(shown) >= width);
    if (padding.size() > 1)
        QVERIFY(metrics.horizontalAdvance(shown.chopped(1)) < width);
}

void TestWidgets::tickerPaddingStopsAtMaximum()
{
    TScrollingLabel label;
    label.SetScrolling(false);
    // This width would need millions of blanks; the padding is capped, so the result is "x" plus
    // exactly MaxPadding blanks.
    label.resize(16000000, 16);
    label.setText(QStringLiteral("x"));
    QCOMPARE(label.DisplayText().size(), 1 + TScrollingLabel::MaxPadding);
}

// Every step moves the first character of the padded text to its end.
void TestWidgets::tickerRotatesRightToLeft()
{
    TScrollingLabel label;
    QVERIFY(label.Scrolling());
    // A new label scrolls by default, one step every 100 ms.
    QCOMPARE(label.ScrollInterval(), 100);
    label.resize(200, 16);
    label.setText(QStringLiteral("Verbunden"));
    const QString start = label.DisplayText();
    QString expected = start.mid(1) + start.left(1);
    // QTRY_COMPARE waits up to its default timeout of 5 seconds for the next step.
    QTRY_COMPARE(label.DisplayText(), expected);
    expected = expected.mid(1) + expected.left(1);
    QTRY_COMPARE(label.DisplayText(), expected);
    // A full round brings the text back.
    QTRY_COMPARE_WITH_TIMEOUT(label.DisplayText(), start, 100 * int(start.size()) + 5000);
}

void TestWidgets::tickerStopsAndStarts()
{
    TScrollingLabel label;
    label.resize(100, 16);
    label.setText(QStringLiteral("abc"));
    label.SetScrolling(false);
    QVERIFY(!label.Scrolling());
    const QString stopped = label.DisplayText();
    // A new text while stopped is padded again but stays still.
    label.setText(QStringLiteral("neu"));
    // A text set while stopped still gets at least one trailing blank, and setting it does not
    // restart scrolling.
    QVERIFY(label.DisplayText().startsWith(QStringLiteral("neu ")));
    QVERIFY(!label.Scrolling());
    label.SetScrolling(true);
    const QString restarted = label.DisplayText();
    // After the restart, scrolling continues from the text as it was when stopped rather than from
    // a fresh start.
    QTRY_COMPARE(label.DisplayText(), restarted.mid(1) + restarted.left(1));
    QVERIFY(stopped.startsWith(QStringLiteral("abc")));
}

void TestWidgets::tickerKeepsSurrogatePairsWhole()
{
    TScrollingLabel label;
    label.resize(10, 16);
    // U+1F600 takes two UTF-16 code units; one step must move both units to the end together, so
    // the display becomes start.mid(2) plus the smiley.
    const QString smiley = QString::fromUcs4(U"\U0001F600");
    label.setText(smiley + QStringLiteral("a"));
    const QString start = label.DisplayText();
    QTRY_VERIFY(label.DisplayText() != start);
    QCOMPARE(label.DisplayText(), start.mid(2) + smiley);
}

void TestWidgets::tickerDoubleClick()
{
    TScrollingLabel label;
    label.resize(100, 16);
    QSignalSpy spy(&label, &TScrollingLabel::DblClick);
    // One double click must emit DblClick exactly once.
    QTest::mouseDClick(&label, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

// Blue at the top, black at the bottom, in 100 bands.
void TestWidgets::gradientBands()
{
    QWidget parent;
    parent.resize(615, 357);
    TGradient gradient(&parent);
    // The gradient covers its parent from the moment it is built.
    QCOMPARE(gradient.size(), parent.size());
    QCOMPARE(gradient.Steps(), 100);
    QCOMPARE(gradient.BandColor(0), QColor(0, 0, 255));
    QCOMPARE(gradient.BandColor(99), QColor(0, 0, 0));

    const QImage image = gradient.grab().toImage();
    QCOMPARE(image.pixelColor(300, 0), QColor(0, 0, 255));
    QCOMPARE(image.pixelColor(300, 356), QColor(0, 0, 0));
    QSet<QRgb> bands;
    // Each row must have a single colour, since x 10 and x 600 must match; the 357 rows must hold
    // exactly 100 distinct colours, so most bands are three or four rows tall.
    for (int y = 0; y < image.height(); ++y) {
        bands.insert(image.pixel(10, y));
        QCOMPARE(image.pixel(10, y), image.pixel(600, y));
    }
    QCOMPARE(bands.size(), 100);
    // Blue never rises from one row to the next, going from 255 at the top down to 0.
    for (int y = 1; y < image.height(); ++y)
        QVERIFY(qBlue(image.pixel(10, y)) <= qBlue(image.pixel(10, y - 1)));
}

void TestWidgets::gradientFollowsParent()
{
    QWidget parent;
    parent.resize(615, 357);
    TGradient gradient(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    parent.resize(615, 600);
    // The check runs straight after resize(), with no waiting in between.
    QCOMPARE(gradient.geometry(), QRect(0, 0, 615, 600));
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
