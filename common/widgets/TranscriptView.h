// The transcript control: a read-only view of lines that grows at its end, each line in
// the colour and font styles current when it was appended. The lines are kept in a compact
// list and only the lines in view are laid out and painted, so appending stays cheap and
// flat however long the transcript grows; painting follows at most once per frame.
// Of a line taller than the view only the top can be seen, so only a bounded prefix of a
// long line is laid out: a line of a megabyte costs no more to show than a page of text.
// The store keeps the newest lines (see TLineStore); when the oldest go, the view keeps
// showing the lines it showed while they exist.
#pragma once

#include "LineOffsets.h"
#include "LineStore.h"
#include "Transcript.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QElapsedTimer>
#include <QTimer>

class QTextLayout;

class TTranscriptView : public QAbstractScrollArea, public TTranscript
{
    Q_OBJECT

public:
    explicit TTranscriptView(QWidget *parent = nullptr);
    ~TTranscriptView() override;

    void SetAttributes(TextColor color, FontStyles styles) override;
    void AppendLine(const QString &line) override;
    void AppendWireLine(QByteArrayView bytes) override;
    void ScrollToEnd() override;
    void Clear() override;
    // At most `lines` lines and `bytes` bytes of text are kept; the oldest go first.
    void SetScrollback(qsizetype lines, qsizetype bytes);

    // For tests and the windows: the lines as they stand, with their attributes.
    int LineCount() const;
    QString LineText(int index) const;
    TextColor LineColor(int index) const;
    FontStyles LineStyles(int index) const;

    // The colour as shown on screen.
    static QColor ColorValue(TextColor color);

    // The view never takes input; kept for the code that treats it like an edit.
    bool isReadOnly() const { return true; }
    void setReadOnly(bool) {}

    // All lines, joined by line feeds.
    QString toPlainText() const;
    // Places in that joined text, for screen readers; no call builds the whole text.
    qint64 CharacterCount() const { return FOffsets.Total(); }
    qint64 LineStart(int index) const { return FOffsets.Start(index); }
    int LineAtOffset(qint64 offset) const { return FOffsets.LineAt(offset); }
    int LineLength(int index) const;
    QString TextRange(qint64 start, qint64 end) const;
    void SelectionOffsets(qint64 *start, qint64 *end) const;
    qint64 CursorOffset() const;
    void SetSelectionOffsets(qint64 anchor, qint64 cursor);
    QString SelectedText() const;
    void SelectAll();
    void Copy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A place in the text: line index and character offset.
    struct Pos
    {
        int Line = 0;
        int Column = 0;
        auto operator<=>(const Pos &) const = default;
    };

    void Appended(int before, int dropped);
    void AnnounceNewLines();
    qint64 OffsetOf(const Pos &pos) const;
    Pos PosOf(qint64 offset) const;
    void ApplyDropped();
    int FirstInView() const;
    void ScheduleFlush();
    void Flush();
    void PrepareLayouts();
    void RepaintFrom(int line);
    void UpdateScrollRange();
    // The laid-out line, kept for the next frames: painting at the end of a growing
    // transcript then lays out only the lines that are new in view.
    struct LaidOut;
    const LaidOut &LayoutOf(int index) const;
    bool LayOutPrefix(LaidOut &entry, int index, int count, int width) const;
    void ForgetLayouts();
    const QFont &FontFor(FontStyles styles) const;
    Pos PosAt(const QPoint &point) const;

    TLineStore FLines;
    TLineOffsets FOffsets;
    int FAnnounced = 0; // lines a screen reader has been told of
    // Keyed by index plus the lines dropped before: a line keeps its key while it lives.
    mutable QCache<qint64, LaidOut> FLayouts{256};
    mutable int FLayoutWidth = -1;
    mutable int FLayoutHeight = -1; // a long line is laid out down to the view's height
    TextColor FColor = TextColor::clBlack;
    FontStyles FStyles;
    mutable QFont FFonts[8];
    mutable bool FFontsValid = false;

    QTimer FFlushTimer;
    QTimer FPrepareTimer;
    int FUnprepared = 0; // lines appended since the last PrepareLayouts
    QElapsedTimer FSinceFlush;
    bool FScrollPending = false;
    bool FRangeStale = false;
    int FShownCount = 0;     // lines when the view was last brought up to date
    qint64 FDropPending = 0; // lines dropped since then; the scroll position follows at Flush

    Pos FAnchor, FCursor;     // selection between the two; empty when equal
    bool FFocusFrame = false; // reached by the keyboard: the view shows it has the focus
};
