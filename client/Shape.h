// A rounded rectangle filled with one brush colour: the window's state indicator.
#pragma once

#include <QColor>
#include <QWidget>

class TShape : public QWidget
{
    Q_OBJECT

public:
    explicit TShape(QWidget *parent = nullptr);

    QColor BrushColor() const { return FBrushColor; }
    void SetBrushColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor FBrushColor{Qt::white};
};
