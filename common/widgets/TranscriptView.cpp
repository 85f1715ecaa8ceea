#include "TranscriptView.h"

#include "QuietScrollBar.h"
#include "TranscriptAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>
#include <utility>

namespace {

constexpr int Margin = 4;   // between the frame and the text, as in an edit control
constexpr int FrameMs = 16; // painting follows appends at most once per frame
// Moving the view by more lines than this repaints it whole instead of shifting pixels.
constexpr int MaxShiftLines = 64;
// Lines that came in one pass of the event loop and are laid out right after it, so the
// next frame only paints; more than this is a burst, left to the frame to lay out the
// last page only.
constexpr int MaxPrepareLines = 4;
// A line up to this many characters is laid out whole; of a longer one a prefix that fills
// the view, made longer until it does, up to the most characters handed to the layout at all.
// Beyond that a line shows as far as that many characters reach, even on a huge screen.
constexpr int WholeLineChars = 2048;
constexpr int MaxLaidOutChars = 4096;
// A longer run without a blank wraps anywhere: the search for a word boundary in such a
// run costs time growing with the square of its length.
constexpr int MaxWordRun = 256;
// A burst of more lines than this in one frame is told to a screen reader by its last
// lines only: nobody listens to thousands of lines read out.
constexpr int MaxAnnouncedLines = 200;

bool HasLongRun(QStringView text)
{
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > MaxWordRun)
            return true;
    }
    return false;
}

} // namespace

TTranscriptView::TTranscriptView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setVerticalScrollBar(new TQuietScrollBar(Qt::Vertical, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    FFlushTimer.setSingleShot(true);
    connect(&FFlushTimer, &QTimer::timeout, this, &TTranscriptView::Flush);
    FPrepareTimer.setSingleShot(true);
    FPrepareTimer.setInterval(0);
    connect(&FPrepareTimer, &QTimer::timeout, this, &TTranscriptView::PrepareLayouts);
    InstallAccessibleWidgets();
}

TTranscriptView::~TTranscriptView() = default;

QColor TTranscriptView::ColorValue(TextColor color)
{
    switch (color) {
    case TextColor::clBlack:
        return QColor(0x00, 0x00, 0x00);
    case TextColor::clOlive:
        return QColor(0x80, 0x80, 0x00);
    case TextColor::clBlue:
        return QColor(0x00, 0x00, 0xFF);
    case TextColor::clPurple:
        return QColor(0x80, 0x00, 0x80);
    case TextColor::clRed:
        return QColor(0xFF, 0x00, 0x00);
    case TextColor::clGreen:
        return QColor(0x00, 0x80, 0x00);
    }
    return QColor(0x00, 0x00, 0x00);
}

void TTranscriptView::SetAttributes(TextColor color, FontStyles styles)
{
    FColor = color;
    FStyles = styles;
}

void TTranscriptView::AppendLine(const QString &line)
{
    const int before = LineCount();
    Appended(before, FLines.AppendText(line, FColor, FStyles));
}

void TTranscriptView::AppendWireLine(QByteArrayView bytes)
{
    const int before = LineCount();
    Appended(before, FLines.AppendWire(bytes, FColor, FStyles));
}

void TTranscriptView::SetScrollback(qsizetype lines, qsizetype bytes)
{
    const int before = LineCount();
    if (const int dropped = FLines.SetScrollback(lines, bytes))
        Appended(before, dropped);
}

void TTranscriptView::Appended(int before, int dropped)
{
    // The offsets follow the store: the new line, if any, then the oldest that went.
    if (LineCount() + dropped > before)
        FOffsets.Append(dropped <= before ? FLines.Length(LineCount() - 1) : 0);
    FOffsets.DropFront(dropped);
    FAnnounced = qMax(0, FAnnounced - dropped);
    if (dropped > 0) {
        // The indices of the lines left move down; the selection moves with its lines,
        // and what of it went is cut off. The scroll position follows at the next frame.
        FDropPending += dropped;
        for (Pos *p : {&FAnchor, &FCursor}) {
            p->Line -= dropped;
            if (p->Line < 0)
                *p = Pos{};
        }
    }
    FRangeStale = true;
    ScheduleFlush();
    if (++FUnprepared == 1)
        FPrepareTimer.start();
}

void TTranscriptView::ScrollToEnd()
{
    FScrollPending = true;
    ScheduleFlush();
}

void TTranscriptView::Clear()
{
    FLines.Clear();
    FOffsets.Clear();
    FAnnounced = 0;
    ForgetLayouts();
    FAnchor = FCursor = Pos{};
    FDropPending = 0;
    FShownCount = 0; // nothing on screen stands any longer
    FRangeStale = true;
    ScheduleFlush();
}

int TTranscriptView::LineCount() const
{
    return FLines.Count();
}

QString TTranscriptView::LineText(int index) const
{
    return index >= 0 && index < LineCount() ? FLines.Text(index) : QString();
}

TextColor TTranscriptView::LineColor(int index) const
{
    return index >= 0 && index < LineCount() ? FLines.Color(index) : TextColor::clBlack;
}

FontStyles TTranscriptView::LineStyles(int index) const
{
    return index >= 0 && index < LineCount() ? FLines.Styles(index) : FontStyles();
}

void TTranscriptView::ScheduleFlush()
{
    if (FFlushTimer.isActive())
        return;
    const qint64 since = FSinceFlush.isValid() ? FSinceFlush.elapsed() : FrameMs;
    FFlushTimer.start(since >= FrameMs ? 0 : int(FrameMs - since));
}

int TTranscriptView::FirstInView() const
{
    return int(qMax<qint64>(0, verticalScrollBar()->value() - FDropPending));
}

void TTranscriptView::ApplyDropped()
{
    const qint64 dropped = std::exchange(FDropPending, 0);
    if (dropped == 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    // A view at the end keeps following it.
    if (bar->value() == bar->maximum())
        FScrollPending = true;
    // The same lines under their new indices: the pixels on screen still stand, unless
    // the first line in view went too.
    const qint64 first = bar->value() - dropped;
    {
        const QSignalBlocker quiet(bar);
        bar->setValue(int(qMax<qint64>(0, first)));
    }
    FShownCount = first < 0 ? 0 : int(qMax<qint64>(0, FShownCount - dropped));
}

void TTranscriptView::Flush()
{
    FSinceFlush.start();
    ApplyDropped();
    const int shown = FShownCount;
    FShownCount = LineCount();
    if (FRangeStale)
        UpdateScrollRange();
    QScrollBar *bar = verticalScrollBar();
    if (FScrollPending) {
        FScrollPending = false;
        bar->setValue(bar->maximum());
    }
    RepaintFrom(shown);
    AnnounceNewLines();
}

// The lines that came since the last frame, as one insertion into the text, so that a
// screen reader reads new messages as they arrive.
void TTranscriptView::AnnounceNewLines()
{
    const int count = LineCount();
    const int first = qMax(FAnnounced, count - MaxAnnouncedLines);
    FAnnounced = count;
    if (first >= count || !QAccessible::isActive())
        return;
    QString text;
    if (first > 0)
        text += QLatin1Char('\n');
    for (int i = first; i < count; ++i) {
        if (i > first)
            text += QLatin1Char('\n');
        text += FLines.Text(i);
    }
    const qint64 position = first > 0 ? LineStart(first) - 1 : 0;
    QAccessibleTextInsertEvent event(this, int(position), text);
    QAccessible::updateAccessibility(&event);
}

int TTranscriptView::LineLength(int index) const
{
    return index >= 0 && index < LineCount() ? FLines.Length(index) : 0;
}

QString TTranscriptView::TextRange(qint64 start, qint64 end) const
{
    start = qBound<qint64>(0, start, CharacterCount());
    end = qBound<qint64>(start, end, CharacterCount());
    if (start == end)
        return QString();
    QString text;
    const int last = LineAtOffset(end - 1);
    for (int i = LineAtOffset(start); i <= last; ++i) {
        const qint64 lineStart = LineStart(i);
        const QString line =
            FLines.Text(i) + (i + 1 < LineCount() ? QStringLiteral("\n") : QString());
        const qint64 from = qMax<qint64>(0, start - lineStart);
        const qint64 to = qMin<qint64>(line.size(), end - lineStart);
        text += QStringView(line).mid(from, to - from);
    }
    return text;
}

qint64 TTranscriptView::OffsetOf(const Pos &pos) const
{
    return LineCount() == 0 ? 0 : LineStart(pos.Line) + pos.Column;
}

TTranscriptView::Pos TTranscriptView::PosOf(qint64 offset) const
{
    if (LineCount() == 0)
        return {};
    offset = qBound<qint64>(0, offset, CharacterCount());
    const int line = LineAtOffset(offset);
    return {line, int(qMin<qint64>(offset - LineStart(line), LineLength(line)))};
}

void TTranscriptView::SelectionOffsets(qint64 *start, qint64 *end) const
{
    *start = OffsetOf(qMin(FAnchor, FCursor));
    *end = OffsetOf(qMax(FAnchor, FCursor));
}

qint64 TTranscriptView::CursorOffset() const
{
    return OffsetOf(FCursor);
}

void TTranscriptView::SetSelectionOffsets(qint64 anchor, qint64 cursor)
{
    FAnchor = PosOf(anchor);
    FCursor = PosOf(cursor);
    viewport()->update();
}

const QFont &TTranscriptView::FontFor(FontStyles styles) const
{
    if (!FFontsValid) {
        for (int k = 0; k < 8; ++k) {
            QFont f = font();
            f.setBold(k & int(FontStyle::fsBold));
            f.setItalic(k & int(FontStyle::fsItalic));
            f.setUnderline(k & int(FontStyle::fsUnderline));
            FFonts[k] = f;
        }
        FFontsValid = true;
    }
    return FFonts[styles.toInt() & 7];
}

struct TTranscriptView::LaidOut
{
    QTextLayout Layout;
    int Height = 0;
};

const TTranscriptView::LaidOut &TTranscriptView::LayoutOf(int index) const
{
    const int width = qMax(1, viewport()->width() - 2 * Margin);
    // How much of a long line is laid out depends on the height too.
    if (width != FLayoutWidth || viewport()->height() != FLayoutHeight) {
        FLayouts.clear();
        FLayoutWidth = width;
        FLayoutHeight = viewport()->height();
    }
    const qint64 key = FLines.Dropped() + index;
    if (const LaidOut *known = FLayouts.object(key))
        return *known;
    auto entry = std::make_unique<LaidOut>();
    const int length = FLines.Length(index);
    const int most = qMin(length, MaxLaidOutChars);
    int count = length <= WholeLineChars ? length : WholeLineChars;
    while (!LayOutPrefix(*entry, index, count, width) && count < most) {
        // Enough more for the rows still missing at the height per character so far, with
        // a quarter to spare: one more try as a rule, not a doubling each.
        const qint64 wanted =
            qint64(count) * viewport()->height() * 5 / (4 * qMax(1, entry->Height));
        count = int(qMin<qint64>(most, qMax<qint64>(wanted, count + count / 4)));
    }
    LaidOut *kept = entry.release();
    FLayouts.insert(key, kept);
    return *kept;
}

// Lays out the first `count` characters of the line; of a line longer than that, only
// the rows down to the view's height. False when the prefix ran out before filling them.
bool TTranscriptView::LayOutPrefix(LaidOut &entry, int index, int count, int width) const
{
    QString text = FLines.Prefix(index, count);
    const bool cut = count < FLines.Length(index);
    if (cut && !text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1); // half a character would show as a box
    QTextLayout &layout = entry.Layout;
    layout.clearLayout();
    layout.setText(text);
    layout.setFont(FontFor(FLines.Styles(index)));
    QTextOption option;
    option.setWrapMode(text.size() > MaxWordRun && HasLongRun(text)
                           ? QTextOption::WrapAnywhere
                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const int bottom = viewport()->height();
    bool filled = false;
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
        // A row ending before the prefix does wraps as in the whole line.
        if (cut && y >= bottom && row.textStart() + row.textLength() < text.size()) {
            filled = true;
            break;
        }
    }
    layout.endLayout();
    entry.Height = int(std::ceil(y));
    return !cut || filled;
}

void TTranscriptView::RepaintFrom(int line)
{
    // Lines before `line` are on screen already (moved there by scrollContentsBy);
    // only the rows from there down need painting.
    const int first = FirstInView();
    if (line > LineCount() || line < first) {
        viewport()->update();
        return;
    }
    const int height = viewport()->height();
    int y = Margin;
    for (int i = first; i < line && y < height; ++i)
        y += LayoutOf(i).Height;
    if (y < height)
        viewport()->update(QRect(0, y, viewport()->width(), height - y));
}

void TTranscriptView::PrepareLayouts()
{
    // Runs once the loop has finished the pass that brought the lines (and whatever
    // that pass sent out), spreading the layout work of a steady trickle of lines over
    // the time between frames instead of piling it into the frame.
    const int fresh = std::exchange(FUnprepared, 0);
    QScrollBar *bar = verticalScrollBar();
    const bool following = FScrollPending || bar->value() == bar->maximum();
    if (fresh > MaxPrepareLines || !following || !isVisible())
        return;
    // More than a page since the last frame: most of it will never be shown.
    const int height = viewport()->height();
    if ((LineCount() - FShownCount + FDropPending) * fontMetrics().lineSpacing() > height)
        return;
    int used = 0;
    for (int i = LineCount() - 1; i >= qMax(0, LineCount() - fresh) && used < height; --i)
        used += LayoutOf(i).Height;
}

void TTranscriptView::ForgetLayouts()
{
    FLayouts.clear();
}

void TTranscriptView::UpdateScrollRange()
{
    FRangeStale = false;
    // The scroll position is the first line in view; the last position shows the
    // last line at the bottom, so only the lines of the last page need laying out.
    const int available = qMax(1, viewport()->height() - Margin);
    int used = 0;
    int first = LineCount();
    while (first > 0) {
        const int h = LayoutOf(first - 1).Height;
        if (used + h > available && first < LineCount())
            break;
        used += h;
        --first;
    }
    const int lastFirst = LineCount() == 0 ? 0 : qMin(first, LineCount() - 1);
    QScrollBar *bar = verticalScrollBar();
    // A view that showed the end keeps showing it when rows change (resize, font).
    const bool atEnd = bar->value() == bar->maximum();
    bar->setRange(0, lastFirst);
    if (atEnd)
        bar->setValue(lastFirst);
    bar->setPageStep(qMax(1, LineCount() - lastFirst));
}

void TTranscriptView::paintEvent(QPaintEvent *event)
{
    const QRect dirty = event->rect();
    QPainter painter(viewport());
    const Pos from = qMin(FAnchor, FCursor);
    const Pos to = qMax(FAnchor, FCursor);
    const bool selecting = from != to;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));

    int y = Margin;
    for (int i = FirstInView(); i < LineCount() && y < viewport()->height(); ++i) {
        const LaidOut &line = LayoutOf(i);
        const QTextLayout &layout = line.Layout;
        const int h = line.Height;
        if (y + h <= dirty.top()) {
            y += h;
            continue;
        }
        if (y > dirty.bottom())
            break;
        QList<QTextLayout::FormatRange> ranges;
        if (selecting && i >= from.Line && i <= to.Line) {
            const int start = i == from.Line ? from.Column : 0;
            // Only what was laid out of the line can be drawn selected.
            const int end =
                qMin(i == to.Line ? to.Column : FLines.Length(i), int(layout.text().size()));
            if (end > start)
                ranges.append({start, end - start, selected});
        }
        painter.setPen(ColorValue(FLines.Color(i)));
        layout.draw(&painter, QPointF(Margin, y), ranges);
        y += h;
    }
    if (FFocusFrame) {
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
    }
}

void TTranscriptView::focusInEvent(QFocusEvent *event)
{
    // As the platform's controls do, the frame shows for focus the keyboard brought.
    const Qt::FocusReason reason = event->reason();
    FFocusFrame = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                  reason == Qt::ShortcutFocusReason;
    if (FFocusFrame)
        viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void TTranscriptView::focusOutEvent(QFocusEvent *event)
{
    if (std::exchange(FFocusFrame, false))
        viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void TTranscriptView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    ApplyDropped(); // the range below counts the lines as they are now
    UpdateScrollRange();
}

void TTranscriptView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        FFontsValid = false;
        ForgetLayouts();
        FShownCount = 0; // every row is drawn anew
        FRangeStale = true;
        ScheduleFlush();
    }
    QAbstractScrollArea::changeEvent(event);
}

void TTranscriptView::scrollContentsBy(int, int dy)
{
    // dy counts lines: a view following its end moves down by the few lines that came
    // since the last frame. Shift what is on screen and paint only what is new.
    const int first = FirstInView();
    const int before = first + dy;
    if (dy < 0 && -dy <= MaxShiftLines && before >= 0 && first <= LineCount()) {
        int pixels = 0;
        for (int i = before; i < first; ++i)
            pixels += LayoutOf(i).Height;
        const QRect text(0, Margin, viewport()->width(), viewport()->height() - Margin);
        if (pixels < text.height()) {
            viewport()->scroll(0, -pixels, text);
            return;
        }
    }
    viewport()->update();
}

TTranscriptView::Pos TTranscriptView::PosAt(const QPoint &point) const
{
    const int first = FirstInView();
    if (LineCount() == 0)
        return {};
    if (point.y() < Margin)
        return {first, 0};
    int y = Margin;
    int i = first;
    for (; i < LineCount(); ++i) {
        const LaidOut &line = LayoutOf(i);
        const QTextLayout &layout = line.Layout;
        const int h = line.Height;
        if (point.y() < y + h) {
            for (int r = 0; r < layout.lineCount(); ++r) {
                const QTextLine row = layout.lineAt(r);
                if (point.y() < y + row.y() + row.height() || r == layout.lineCount() - 1)
                    return {i, row.xToCursor(point.x() - Margin)};
            }
        }
        y += h;
        if (y >= viewport()->height())
            break;
    }
    const int last = qMin(i, LineCount() - 1);
    return {last, FLines.Length(last)};
}

void TTranscriptView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    FAnchor = FCursor = PosAt(event->position().toPoint());
    viewport()->update();
}

void TTranscriptView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    QScrollBar *bar = verticalScrollBar();
    if (event->position().y() < 0)
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (event->position().y() > viewport()->height())
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    FCursor = PosAt(event->position().toPoint());
    viewport()->update();
}

void TTranscriptView::mouseReleaseEvent(QMouseEvent *event)
{
    // Once per selection rather than per move: the text may be megabytes.
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    if (QApplication::clipboard()->supportsSelection() && FAnchor != FCursor)
        QApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
}

void TTranscriptView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click takes the whole line.
    const Pos at = PosAt(event->position().toPoint());
    FAnchor = {at.Line, 0};
    FCursor = {at.Line, LineCount() ? FLines.Length(at.Line) : 0};
    viewport()->update();
}

QString TTranscriptView::toPlainText() const
{
    QStringList lines;
    lines.reserve(LineCount());
    for (int i = 0; i < LineCount(); ++i)
        lines.append(FLines.Text(i));
    return lines.join(QLatin1Char('\n'));
}

QString TTranscriptView::SelectedText() const
{
    const Pos from = qMin(FAnchor, FCursor);
    const Pos to = qMax(FAnchor, FCursor);
    QStringList parts;
    for (int i = from.Line; i <= to.Line && i < LineCount(); ++i) {
        const QString text = FLines.Text(i);
        const int start = i == from.Line ? from.Column : 0;
        const int end = i == to.Line ? to.Column : int(text.size());
        parts.append(text.mid(start, end - start));
    }
    return from == to ? QString() : parts.join(QLatin1Char('\n'));
}

void TTranscriptView::SelectAll()
{
    FAnchor = {};
    FCursor = LineCount() ? Pos{LineCount() - 1, FLines.Length(LineCount() - 1)} : Pos{};
    viewport()->update();
}

void TTranscriptView::Copy() const
{
    const QString text = SelectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TTranscriptView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    if (event == QKeySequence::Copy)
        Copy();
    else if (event == QKeySequence::SelectAll)
        SelectAll();
    else if (event->key() == Qt::Key_Home && event->modifiers() & Qt::ControlModifier)
        bar->setValue(0);
    else if (event->key() == Qt::Key_End && event->modifiers() & Qt::ControlModifier)
        bar->setValue(bar->maximum());
    else
        QAbstractScrollArea::keyPressEvent(event);
}

void TTranscriptView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("&Kopieren"), this, &TTranscriptView::Copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(FAnchor != FCursor);
    menu.addAction(QStringLiteral("Alles &markieren"), this, &TTranscriptView::SelectAll)
        ->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}
