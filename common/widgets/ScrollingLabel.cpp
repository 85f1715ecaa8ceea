#include "ScrollingLabel.h"

#include "TranscriptAccessible.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

TScrollingLabel::TScrollingLabel(QWidget *parent) : QWidget(parent)
{
    FTimer.setInterval(Interval);
    connect(&FTimer, &QTimer::timeout, this, &TScrollingLabel::Step);
    FTimer.start();
    InstallAccessibleWidgets();
}

void TScrollingLabel::setText(const QString &text)
{
    FText = text;
    // The fewest blanks (one at least) that make the text as wide as the label; the width
    // grows with every blank, so a binary search finds the same count as adding them one by one.
    const QFontMetrics metrics(font());
    const auto wide = [&](int blanks) {
        return metrics.horizontalAdvance(text + QString(blanks, QLatin1Char(' '))) >= width();
    };
    int low = 1;
    int high = MaxPadding;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (wide(middle))
            high = middle;
        else
            low = middle + 1;
    }
    FDisplay = text + QString(low, QLatin1Char(' '));
    update();
    // A screen reader reads the ticker by its name, which is its text.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void TScrollingLabel::SetScrolling(bool on)
{
    if (on)
        FTimer.start();
    else
        FTimer.stop();
}

QSize TScrollingLabel::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(FText), QFontMetrics(font()).height()};
}

void TScrollingLabel::Step()
{
    if (FDisplay.size() < 2)
        return;
    // A surrogate pair moves as one character, so no half of it is ever drawn alone.
    const qsizetype n = FDisplay.at(0).isHighSurrogate() && FDisplay.size() > 2 ? 2 : 1;
    FDisplay = FDisplay.mid(n) + FDisplay.left(n);
    update();
}

void TScrollingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FDisplay);
}

void TScrollingLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    emit DblClick();
}
