#include "Shape.h"

#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>

namespace {

// A screen reader reads the shape as a label: the window names it by what it shows.
QAccessibleInterface *ShapeFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TShape"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
    return nullptr;
}

} // namespace

TShape::TShape(QWidget *parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(ShapeFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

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
