#include "TranscriptView.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<TextColor, 6> kColors = {TextColor::clBlack, TextColor::clOlive,
                                              TextColor::clBlue,  TextColor::clPurple,
                                              TextColor::clRed,   TextColor::clGreen};

// Characters that the document would take as a paragraph break; a line holds none.
bool breaksParagraph(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

constexpr qint64 kFrameMs = 16;

} // namespace

TTranscriptView::TTranscriptView(QWidget *parent) : QPlainTextEdit(parent), FEnd(document())
{
    FFlushTimer.setSingleShot(true);
    connect(&FFlushTimer, &QTimer::timeout, this, &TTranscriptView::Flush);
    setReadOnly(true);
    // An undo history would keep a copy of every line.
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    SetAttributes(TextColor::clBlack, {});
}

TTranscriptView::~TTranscriptView()
{
    EndEdit();
}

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
    // Set for every styled line and back again: the formats are built once.
    QTextCharFormat &format = FFormats[size_t(color) * 8 + size_t(styles.toInt() & 7)];
    if (format.propertyCount() == 0) {
        format.setForeground(ColorValue(color));
        format.setFontWeight(styles.testFlag(FontStyle::fsBold) ? QFont::Bold : QFont::Normal);
        format.setFontItalic(styles.testFlag(FontStyle::fsItalic));
        format.setFontUnderline(styles.testFlag(FontStyle::fsUnderline));
    }
    FFormat = format;
}

void TTranscriptView::AppendLine(const QString &line)
{
    QString text = line;
    if (std::any_of(line.cbegin(), line.cend(), breaksParagraph)) {
        for (QChar &c : text) {
            if (breaksParagraph(c))
                c = QLatin1Char(' ');
        }
    }
    // The text goes into the document now; what the widget derives from it (scroll range,
    // layout of the last page, repaint) waits for one flush per pass of the event loop,
    // so a burst of lines costs no layout per line.
    if (!FLayoutHeld) {
        FLayoutHeld = true;
        document()->documentLayout()->blockSignals(true);
        ScheduleFlush();
    }
    // The lines appended in one go form one edit of the document, closed once the current
    // event is handled: the document then tells its layout and listeners once, not per line.
    // The layout sees new blocks and leaves their layout for later, instead of shaping the
    // text of a changed block at once; moving by position needs no layout either.
    if (!FEditOpen) {
        FEditOpen = true;
        FEnd.beginEditBlock();
        QMetaObject::invokeMethod(this, &TTranscriptView::EndEdit, Qt::QueuedConnection);
    }
    FEnd.setPosition(document()->characterCount() - 1);
    if (FEmpty) {
        // The empty document already holds one block: the first line goes into it.
        FEnd.setBlockCharFormat(FFormat);
        FEmpty = false;
    } else {
        FEnd.insertBlock(QTextBlockFormat(), FFormat);
    }
    if (!text.isEmpty())
        FEnd.insertText(text, FFormat);
}

void TTranscriptView::EndEdit()
{
    if (!FEditOpen)
        return;
    FEditOpen = false;
    FEnd.endEditBlock();
}

void TTranscriptView::ScrollToEnd()
{
    FScrollPending = true;
    ScheduleFlush();
}

void TTranscriptView::ScheduleFlush()
{
    if (FFlushTimer.isActive())
        return;
    // At the next pass of the event loop, but no more often than a screen shows frames.
    const qint64 since = FSinceFlush.isValid() ? FSinceFlush.elapsed() : kFrameMs;
    FFlushTimer.start(int(qBound<qint64>(0, kFrameMs - since, kFrameMs)));
}

void TTranscriptView::Flush()
{
    EndEdit();
    FFlushTimer.stop();
    FSinceFlush.start();
    if (FLayoutHeld) {
        FLayoutHeld = false;
        QAbstractTextDocumentLayout *layout = document()->documentLayout();
        layout->blockSignals(false);
        emit layout->documentSizeChanged(layout->documentSize());
        viewport()->update();
    }
    if (FScrollPending) {
        FScrollPending = false;
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void TTranscriptView::Clear()
{
    Flush();
    clear();
    setUndoRedoEnabled(false);
    FEnd = QTextCursor(document());
    FEmpty = true;
}

int TTranscriptView::LineCount() const
{
    return FEmpty ? 0 : document()->blockCount();
}

QTextBlock TTranscriptView::BlockAt(int index) const
{
    if (index < 0 || index >= LineCount())
        return {};
    return document()->findBlockByNumber(index);
}

QString TTranscriptView::LineText(int index) const
{
    return BlockAt(index).text();
}

TextColor TTranscriptView::LineColor(int index) const
{
    const QColor color = BlockAt(index).charFormat().foreground().color();
    for (const TextColor c : kColors) {
        if (ColorValue(c) == color)
            return c;
    }
    return TextColor::clBlack;
}

FontStyles TTranscriptView::LineStyles(int index) const
{
    const QTextCharFormat format = BlockAt(index).charFormat();
    FontStyles styles;
    if (format.fontWeight() >= QFont::Bold)
        styles |= FontStyle::fsBold;
    if (format.fontItalic())
        styles |= FontStyle::fsItalic;
    if (format.fontUnderline())
        styles |= FontStyle::fsUnderline;
    return styles;
}
