#include "Shape.h"

#include <QPainter>

#include <algorithm>

TShape::TShape(QWidget *parent) : QWidget(parent) {}

void TShape::SetBrushColor(const QColor &color)
{
    FBrushColor = color;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(FBrushColor);
    // Corner radius as the classic shape draws it: a quarter of the shorter side.
    const qreal radius = std::min(width(), height()) / 4.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
