// A gradient background that fills its parent's client area, from StartColor at the
// top to EndColor at the bottom in a fixed number of bands.
#pragma once

#include <QColor>
#include <QWidget>

class TGradient : public QWidget
{
    Q_OBJECT

public:
    explicit TGradient(QWidget *parent = nullptr);

    QColor StartColor() const { return FStartColor; }
    QColor EndColor() const { return FEndColor; }
    int Steps() const { return FSteps; }
    void SetColors(const QColor &start, const QColor &end);
    void SetSteps(int steps);

    // The colour of band `index` (0 = top).
    QColor BandColor(int index) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor FStartColor{0, 0, 255};
    QColor FEndColor{0, 0, 0};
    int FSteps = 100;
};
