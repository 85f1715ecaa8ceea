// The transcript control: a read-only text view that grows line by line, each line in
// the colour and font styles current for insertion. Stays fast for very long logs.
#pragma once

#include "Transcript.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>

#include <array>

class TTranscriptView : public QPlainTextEdit, public TTranscript
{
    Q_OBJECT

public:
    explicit TTranscriptView(QWidget *parent = nullptr);
    ~TTranscriptView() override;

    void SetAttributes(TextColor color, FontStyles styles) override;
    void AppendLine(const QString &line) override;
    void ScrollToEnd() override;
    void Clear() override;

    // For tests and the windows: the lines as they stand, with their attributes.
    int LineCount() const;
    QString LineText(int index) const;
    TextColor LineColor(int index) const;
    FontStyles LineStyles(int index) const;

    // The colour as shown on screen.
    static QColor ColorValue(TextColor color);

private:
    void ScheduleFlush();
    void Flush();
    void EndEdit();
    QTextBlock BlockAt(int index) const;

    QTextCharFormat FFormat;
    // One format per colour and style combination, built when first used.
    std::array<QTextCharFormat, 6 * 8> FFormats;
    QTextCursor FEnd;
    bool FEmpty = true;
    QTimer FFlushTimer;
    QElapsedTimer FSinceFlush;
    bool FLayoutHeld = false; // layout signals held back until the next flush
    bool FScrollPending = false;
    bool FEditOpen = false; // the lines of one pass share one edit of the document
};
