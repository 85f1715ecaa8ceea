// What a screen reader gets of the transcript: its role and state, and the text of all lines
// joined by line feeds through Qt's text interface; and the focus frame a keyboard user sees. The
// insertion events need an active accessibility bridge, which the offscreen platform has not:
// tests/a11y checks them.
#include "ScrollingLabel.h"
#include "TranscriptView.h"

#include <QAccessible>
#include <QTest>

namespace {

// Asks Qt for the widget's accessible interface and returns its text interface. Returns null when
// either one is absent.
QAccessibleTextInterface *TextOf(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->textInterface() : nullptr;
}

} // namespace

class tst_TranscriptAccessible : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roleAndState();
    void wholeText();
    void textAtOffset_data();
    void textAtOffset();
    void selectionInOffsets();
    void droppedLinesShiftOffsets();
    void tickerReadsItsText();
    void focusFrame_data();
    void focusFrame();

private:
    // A fresh view per test function, created in init and destroyed in cleanup, so no lines,
    // scrollback limit or selection carry over between tests.
    std::unique_ptr<TTranscriptView> FView;
};

void tst_TranscriptAccessible::init()
{
    FView = std::make_unique<TTranscriptView>();
    FView->setAccessibleName(QStringLiteral("Nachrichten"));
    FView->resize(300, 200);
    FView->show();
    // Waiting for exposure ensures layout, focus and grabs in the tests act on a view that is
    // really shown.
    QVERIFY(QTest::qWaitForWindowExposed(FView.get()));
}

void tst_TranscriptAccessible::cleanup()
{
    FView.reset();
}

void tst_TranscriptAccessible::roleAndState()
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(FView.get());
    QVERIFY(iface);
    // Screen readers see a read-only, multi-line editable text. The name comes from
    // setAccessibleName in init.
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QVERIFY(iface->state().multiLine);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Nachrichten"));
    QVERIFY(iface->textInterface());
}

void tst_TranscriptAccessible::wholeText()
{
    for (const char *line : {"Anna:", "Hallo zusammen", "", "Grüße"})
        FView->AppendLine(QString::fromUtf8(line));
    QAccessibleTextInterface *text = TextOf(FView.get());
    const QString joined = FView->toPlainText();
    // Offsets count characters of toPlainText, with one line feed between lines. "Anna:" has 5
    // characters, so offset 5 is the first line feed, and text(3, 12) is the half-open range of 9
    // characters.
    QCOMPARE(text->characterCount(), joined.size());
    QCOMPARE(text->text(0, text->characterCount()), joined);
    QCOMPARE(text->text(3, 12), joined.mid(3, 9));
    QCOMPARE(text->text(5, 6), QStringLiteral("\n"));
}

void tst_TranscriptAccessible::textAtOffset_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("start");
    // "Anna:\nHallo zusammen\nEnde"
    QTest::newRow("line, first") << 2 << int(QAccessible::LineBoundary) << "Anna:\n" << 0;
    QTest::newRow("line, middle") << 8 << int(QAccessible::LineBoundary) << "Hallo zusammen\n" << 6;
    QTest::newRow("line, last") << 23 << int(QAccessible::LineBoundary) << "Ende" << 21;
    QTest::newRow("line, at the end") << 25 << int(QAccessible::LineBoundary) << "Ende" << 21;
    // Offset 14 lies inside "zusammen", which starts at 6 + 6 = 12, and the reported word does not
    // include the space before it.
    QTest::newRow("word") << 14 << int(QAccessible::WordBoundary) << "zusammen" << 12;
    QTest::newRow("char") << 7 << int(QAccessible::CharBoundary) << "a" << 7;
    QTest::newRow("char, line feed") << 5 << int(QAccessible::CharBoundary) << "\n" << 5;
    QTest::newRow("whole") << 3 << int(QAccessible::NoBoundary) << "Anna:\nHallo zusammen\nEnde"
                           << 0;
}

void tst_TranscriptAccessible::textAtOffset()
{
    QFETCH(int, offset);
    QFETCH(int, boundary);
    QFETCH(QString, expected);
    QFETCH(int, start);
    for (const char *line : {"Anna:", "Hallo zusammen", "Ende"})
        FView->AppendLine(QString::fromLatin1(line));
    // Starting at -1 makes an untouched out-parameter fail the comparison.
    int from = -1, to = -1;
    const QString got =
        TextOf(FView.get())
            ->textAtOffset(offset, QAccessible::TextBoundaryType(boundary), &from, &to);
    QCOMPARE(got, expected);
    QCOMPARE(from, start);
    // Ranges are half-open: the end is the start plus the length of the text returned.
    QCOMPARE(to, start + int(expected.size()));
}

void tst_TranscriptAccessible::selectionInOffsets()
{
    FView->AppendLine(QStringLiteral("eins"));
    FView->AppendLine(QStringLiteral("zwei"));
    QAccessibleTextInterface *text = TextOf(FView.get());
    QCOMPARE(text->selectionCount(), 0);
    // Offsets 2 to 7 cross the line feed at offset 4, so the view's own selection must be "ns", a
    // line feed and "zw".
    text->setSelection(0, 2, 7);
    QCOMPARE(text->selectionCount(), 1);
    int from = -1, to = -1;
    text->selection(0, &from, &to);
    QCOMPARE(from, 2);
    QCOMPARE(to, 7);
    QCOMPARE(FView->SelectedText(), QStringLiteral("ns\nzw"));
    FView->SelectAll();
    text->selection(0, &from, &to);
    // SelectAll in the view shows up through the interface as a selection reaching characterCount.
    QCOMPARE(to, text->characterCount());
}

// The oldest lines go: offsets count from the oldest line kept, without the text rebuilt.
void tst_TranscriptAccessible::droppedLinesShiftOffsets()
{
    FView->SetScrollback(3, 1 << 20);
    for (int i = 0; i < 10; ++i)
        FView->AppendLine(QStringLiteral("Zeile %1").arg(i));
    QAccessibleTextInterface *text = TextOf(FView.get());
    QCOMPARE(text->characterCount(), FView->toPlainText().size());
    int from = -1, to = -1;
    QCOMPARE(text->textAtOffset(0, QAccessible::LineBoundary, &from, &to),
             QStringLiteral("Zeile 7\n"));
    QCOMPARE(text->text(0, text->characterCount()), FView->toPlainText());
}

void tst_TranscriptAccessible::tickerReadsItsText()
{
    // The ticker is never shown; its accessible interface still reports static text whose name is
    // the label text.
    TScrollingLabel ticker;
    ticker.resize(200, 16);
    ticker.setText(QStringLiteral("Keine Verbindung zu Ostrel ..."));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&ticker);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Keine Verbindung zu Ostrel ..."));
}

void tst_TranscriptAccessible::focusFrame_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("framed");
    QTest::newRow("Tab") << int(Qt::TabFocusReason) << true;
    QTest::newRow("Shift+Tab") << int(Qt::BacktabFocusReason) << true;
    QTest::newRow("accelerator") << int(Qt::ShortcutFocusReason) << true;
    QTest::newRow("mouse") << int(Qt::MouseFocusReason) << false;
}

// Reached by the keyboard, the view draws a frame in the highlight colour; it goes with
// the focus.
void tst_TranscriptAccessible::focusFrame()
{
    QFETCH(int, reason);
    QFETCH(bool, framed);
    FView->AppendLine(QStringLiteral("Text"));
    FView->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FView.get()));
    QWidget *viewport = FView->viewport();
    // A point on the left edge of the viewport at half its height lies where the focus frame is
    // drawn. Its colour is compared with the palette's highlight colour.
    const QPoint edge(0, viewport->height() / 2);
    const QColor highlight = FView->palette().color(QPalette::Highlight);
    // Clearing focus first fixes a starting state without a frame, whatever showing and activating
    // did.
    FView->clearFocus();
    QTRY_VERIFY(viewport->grab().toImage().pixelColor(edge) != highlight);
    FView->setFocus(Qt::FocusReason(reason));
    // Comparing the bool with framed covers both outcomes: keyboard reasons must draw the frame,
    // and mouse focus must not.
    QTRY_COMPARE(viewport->grab().toImage().pixelColor(edge) == highlight, framed);
    FView->clearFocus();
    QTRY_VERIFY(viewport->grab().toImage().pixelColor(edge) != highlight);
}

QTEST_MAIN(tst_TranscriptAccessible)
#include "tst_TranscriptAccessible.moc"
