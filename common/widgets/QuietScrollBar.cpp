#include "QuietScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

TQuietScrollBar::TQuietScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

TQuietScrollBar::Look TQuietScrollBar::CurrentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.Slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.AtMinimum = value() == minimum();
    look.AtMaximum = value() == maximum();
    return look;
}

void TQuietScrollBar::sliderChange(SliderChange change)
{
    const bool valuesOnly =
        change == SliderRangeChange || change == SliderValueChange || change == SliderStepsChange;
    if (!valuesOnly || !FPaintedOnce) {
        QScrollBar::sliderChange(change);
        return;
    }
    // A new range and then a new value pass through looks never shown; judge the end result.
    if (!FCheckPosted) {
        FCheckPosted = true;
        QMetaObject::invokeMethod(this, &TQuietScrollBar::RepaintIfChanged, Qt::QueuedConnection);
    }
}

void TQuietScrollBar::RepaintIfChanged()
{
    FCheckPosted = false;
    if (!(CurrentLook() == FPainted))
        update();
}

void TQuietScrollBar::paintEvent(QPaintEvent *event)
{
    // With a check pending this paint may be a grab rather than the screen; only the
    // check, which repaints when the look changed, may then count it as shown.
    if (!FCheckPosted)
        FPainted = CurrentLook();
    FPaintedOnce = true;
    QScrollBar::paintEvent(event);
}
