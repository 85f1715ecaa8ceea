/*
 * Paints a vertical gradient as FSteps horizontal bands that cover the parent's whole client area.
 * An event filter on the parent resizes the widget whenever the parent resizes, and each setter
 * calls update so the next paint uses the new values.
 */
#include "Gradient.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

TGradient::TGradient(QWidget *parent) : QWidget(parent)
{
    // Clicks pass through to the widgets beneath the background.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent) {
        // Fill the whole client area, also after the window changes its height.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

void TGradient::SetColors(const QColor &start, const QColor &end)
{
    FStartColor = start;
    FEndColor = end;
    update();
}

void TGradient::SetSteps(int steps)
{
    FSteps = std::max(1, steps);
    update();
}

QColor TGradient::BandColor(int index) const
{
    if (FSteps < 2)
        return FStartColor;
    // Each channel is interpolated with integer division, so the last band is exactly the end
    // colour. For example, blue going from 255 to 0 over 100 steps gives band 50 the value 255 -
    // 12750/99 = 127.
    const auto mix = [&](int a, int b) { return a + (b - a) * index / (FSteps - 1); };
    return QColor(mix(FStartColor.red(), FEndColor.red()),
                  mix(FStartColor.green(), FEndColor.green()),
                  mix(FStartColor.blue(), FEndColor.blue()));
}

bool TGradient::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TGradient::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int h = height();
    for (int i = 0; i < FSteps; ++i) {
        // Band edges come from h*i/FSteps, so the bands cover every row without gaps. When there
        // are more steps than rows, some bands have zero height and are skipped.
        const int top = h * i / FSteps;
        const int bottom = h * (i + 1) / FSteps;
        if (bottom > top)
            painter.fillRect(0, top, width(), bottom - top, BandColor(i));
    }
}
