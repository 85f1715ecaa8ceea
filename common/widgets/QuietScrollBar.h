// TQuietScrollBar: a scroll bar that repaints only when what it shows changes. A view
// that grows by a few lines every frame moves the range and value each time, while the
// slider, once short and at the end, stays where it is on screen.
#pragma once

#include <QRect>
#include <QScrollBar>

class TQuietScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit TQuietScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What a paint of the bar depends on among the slider's values.
    struct Look
    {
        QRect Slider;
        bool AtMinimum = false;
        bool AtMaximum = false;
        bool operator==(const Look &) const = default;
    };
    Look CurrentLook() const;
    void RepaintIfChanged();

    Look FPainted;
    bool FPaintedOnce = false;
    bool FCheckPosted = false;
};
