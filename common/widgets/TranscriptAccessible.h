// What screen readers see of the custom controls: the transcript as read-only multi-line
// text with Qt's text interface (as Qt shows a read-only QPlainTextEdit), the ticker as
// static text named by its text.
#pragma once

#include <QAccessibleWidget>

class TTranscriptView;

// Registers the interfaces with Qt once; every control calls it when it is made.
void InstallAccessibleWidgets();

class TTranscriptAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TTranscriptAccessible(TTranscriptView *view);

    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(QAccessible::Text t) const override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;

private:
    TTranscriptView *View() const;
};
