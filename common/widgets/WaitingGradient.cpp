#include "WaitingGradient.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
constexpr int StepPixels = 4;
}

TWaitingGradient::TWaitingGradient(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, FStartColor.alpha() == 255);
    FTimer.setInterval(40);
    connect(&FTimer, &QTimer::timeout, this, &TWaitingGradient::Step);
}

TWaitingGradient::~TWaitingGradient() = default;

void TWaitingGradient::SetStartColor(const QColor &color)
{
    FStartColor = color;
    // The start colour fills all of the label: when it is solid, nothing below needs
    // painting first, which spares the window a repaint of its pages on every step.
    setAttribute(Qt::WA_OpaquePaintEvent, color.alpha() == 255);
    update();
}

void TWaitingGradient::SetEndColor(const QColor &color)
{
    FEndColor = color;
    update();
}

void TWaitingGradient::SetGradientWidth(int width)
{
    FGradientWidth = qMax(1, width);
    update();
}

void TWaitingGradient::SetInterval(int ms)
{
    FTimer.setInterval(qMax(1, ms));
}

void TWaitingGradient::SetActive(bool active)
{
    if (active == FTimer.isActive())
        return;
    if (active) {
        FTimer.start();
    } else {
        FTimer.stop();
        FOffset = 0;
    }
    update();
}

QSize TWaitingGradient::sizeHint() const
{
    return {100, 10};
}

void TWaitingGradient::Step()
{
    FOffset += StepPixels;
    if (FOffset > width())
        FOffset = -FGradientWidth;
    update();
}

void TWaitingGradient::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), FStartColor);
    // The band fades from the start colour to the end colour at its centre and back.
    QLinearGradient band(FOffset, 0, FOffset + FGradientWidth, 0);
    band.setColorAt(0.0, FStartColor);
    band.setColorAt(0.5, FEndColor);
    band.setColorAt(1.0, FStartColor);
    painter.fillRect(QRect(FOffset, 0, FGradientWidth, height()), band);
}
