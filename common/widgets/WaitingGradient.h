// A "busy" bar: a colour band that sweeps across the control while it runs.
// At rest the band sits at the left edge.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class TWaitingGradient : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor startColor READ StartColor WRITE SetStartColor)
    Q_PROPERTY(QColor endColor READ EndColor WRITE SetEndColor)
    Q_PROPERTY(int gradientWidth READ GradientWidth WRITE SetGradientWidth)
    Q_PROPERTY(int interval READ Interval WRITE SetInterval)
    Q_PROPERTY(bool active READ Active WRITE SetActive)

public:
    explicit TWaitingGradient(QWidget *parent = nullptr);
    ~TWaitingGradient() override;

    QColor StartColor() const { return FStartColor; }
    void SetStartColor(const QColor &color);
    QColor EndColor() const { return FEndColor; }
    void SetEndColor(const QColor &color);
    // Width of the moving band in pixels.
    int GradientWidth() const { return FGradientWidth; }
    void SetGradientWidth(int width);
    // Milliseconds between two steps of the band.
    int Interval() const { return FTimer.interval(); }
    void SetInterval(int ms);

    bool Active() const { return FTimer.isActive(); }
    void SetActive(bool active);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Step();

    QColor FStartColor = Qt::red;
    QColor FEndColor = Qt::red;
    int FGradientWidth = 50;
    int FOffset = 0; // left edge of the band, from -GradientWidth to width()
    QTimer FTimer;
};
