/*
 * Gives screen readers access to the transcript view and the ticker. A factory, installed once,
 * picks the interface by widget class name. The transcript appears as one read-only, multi-line
 * text whose offsets count through its lines joined by line feeds. The view supplies the text
 * ranges, line starts and line lengths. textAtOffset turns an offset and a boundary type into a
 * range, and textBeforeOffset and textAfterOffset step to the neighbouring range through it.
 */
#include "TranscriptAccessible.h"

#include "ScrollingLabel.h"
#include "TranscriptView.h"

#include <QTextBoundaryFinder>

namespace {

// The ticker reads as its whole text, not the part that happens to be in view.
class TTickerAccessible : public QAccessibleWidget
{
public:
    explicit TTickerAccessible(TScrollingLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // The ticker's unpadded text stands in for its name only when no accessible name was set
        // explicitly.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const TScrollingLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *Factory(const QString &className, QObject *object)
{
    // The static casts rely on the class name matching the widget's real type. A null result
    // leaves the object to other factories.
    if (className == QLatin1String("TTranscriptView"))
        return new TTranscriptAccessible(static_cast<TTranscriptView *>(object));
    if (className == QLatin1String("TScrollingLabel"))
        return new TTickerAccessible(static_cast<TScrollingLabel *>(object));
    return nullptr;
}

// The word or character around `column` in one line, by the Unicode rules.
void Segment(const QString &line, int column, QTextBoundaryFinder::BoundaryType type, int *start,
             int *end)
{
    QTextBoundaryFinder finder(type, line);
    finder.setPosition(qBound(0, column, int(line.size())));
    // A position inside a segment, or at or past the line end, steps back to that segment's start,
    // and the next boundary then gives its end. For example, in "hello world" column 2 by word
    // gives 0..5, while column 5 gives 5..6, the blank.
    if (!finder.isAtBoundary() || column >= line.size())
        finder.toPreviousBoundary();
    *start = qMax(0, int(finder.position()));
    const qsizetype next = finder.toNextBoundary();
    *end = next < 0 ? int(line.size()) : int(next);
}

} // namespace

void InstallAccessibleWidgets()
{
    // The static initialiser makes the factory install happen once, however many widgets call
    // this.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(installed);
}

TTranscriptAccessible::TTranscriptAccessible(TTranscriptView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

TTranscriptView *TTranscriptAccessible::View() const
{
    return static_cast<TTranscriptView *>(widget());
}

QAccessible::State TTranscriptAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.editable = false;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

void *TTranscriptAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TTranscriptAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0)
        return;
    qint64 start = 0, end = 0;
    View()->SelectionOffsets(&start, &end);
    *startOffset = int(start);
    *endOffset = int(end);
}

int TTranscriptAccessible::selectionCount() const
{
    qint64 start = 0, end = 0;
    View()->SelectionOffsets(&start, &end);
    // An empty selection (start equal to end) counts as no selection.
    return start == end ? 0 : 1;
}

void TTranscriptAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TTranscriptAccessible::removeSelection(int selectionIndex)
{
    // Removing the selection collapses it onto the cursor offset.
    if (selectionIndex == 0)
        View()->SetSelectionOffsets(View()->CursorOffset(), View()->CursorOffset());
}

void TTranscriptAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        View()->SetSelectionOffsets(startOffset, endOffset);
}

int TTranscriptAccessible::cursorPosition() const
{
    return int(View()->CursorOffset());
}

void TTranscriptAccessible::setCursorPosition(int position)
{
    View()->SetSelectionOffsets(position, position);
}

QString TTranscriptAccessible::text(QAccessible::Text t) const
{
    return QAccessibleWidget::text(t);
}

QString TTranscriptAccessible::text(int startOffset, int endOffset) const
{
    return View()->TextRange(startOffset, endOffset);
}

int TTranscriptAccessible::characterCount() const
{
    return int(View()->CharacterCount());
}

QRect TTranscriptAccessible::characterRect(int) const
{
    // No geometry is reported: an empty rectangle here and -1 for any point below.
    return QRect();
}

int TTranscriptAccessible::offsetAtPoint(const QPoint &) const
{
    return -1;
}

void TTranscriptAccessible::scrollToSubstring(int, int) {}

QString TTranscriptAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    Q_UNUSED(offset);
    return QString();
}

QString TTranscriptAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    const TTranscriptView *view = View();
    const int total = characterCount();
    *startOffset = *endOffset = -1;
    // An offset of -2 stands for the cursor position.
    if (offset == -2)
        offset = cursorPosition();
    // An offset equal to the total is allowed: it is the end of the text.
    if (offset < 0 || offset > total || view->LineCount() == 0)
        return QString();
    if (boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = total;
        return view->TextRange(0, total);
    }
    const int line = view->LineAtOffset(offset);
    const int lineStart = int(view->LineStart(line));
    const int lineEnd = lineStart + view->LineLength(line);
    switch (boundaryType) {
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary: {
        // The offset sits on the line feed after a line, or at the end of the text, and forms a
        // one-character segment clipped to the total. For example, with lines "ab" and "cd" (total
        // 5), offset 2 gives the range 2..3, the line feed.
        if (offset >= lineEnd) { // the line feed, or the end of the text
            *startOffset = offset;
            *endOffset = qMin(offset + 1, total);
            break;
        }
        int start = 0, end = 0;
        Segment(view->LineText(line), offset - lineStart,
                boundaryType == QAccessible::CharBoundary ? QTextBoundaryFinder::Grapheme
                                                          : QTextBoundaryFinder::Word,
                &start, &end);
        *startOffset = lineStart + start;
        *endOffset = lineStart + end;
        break;
    }
    // The line feed is included except after the last line: "cd" above gives 3..5.
    default: // sentences, paragraphs and lines are the transcript's lines, line feed included
        *startOffset = lineStart;
        *endOffset = qMin(lineEnd + 1, total);
        break;
    }
    return view->TextRange(*startOffset, *endOffset);
}

QString TTranscriptAccessible::textBeforeOffset(int offset,
                                                QAccessible::TextBoundaryType boundaryType,
                                                int *startOffset, int *endOffset) const
{
    int start = 0, end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    // A segment that starts at 0, or an invalid offset (start -1), has no segment before it.
    // Otherwise the result is the segment holding the character just before this one. By line,
    // offset 4 in "ab\ncd" finds 3..5 and then returns 0..3.
    if (start <= 0) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString TTranscriptAccessible::textAfterOffset(int offset,
                                               QAccessible::TextBoundaryType boundaryType,
                                               int *startOffset, int *endOffset) const
{
    int start = 0, end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    // A segment ending at or past the last character, or an invalid offset, has no segment after
    // it. Otherwise the result is the segment starting where this one ends. By line, offset 1
    // finds 0..3 and then returns 3..5.
    if (end < 0 || end >= characterCount()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}
