// The ticker: a one-line label whose text runs from right to left, one character per
// step, and leaves the label completely before it comes round again.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

class TScrollingLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    static constexpr int Interval = 100;     // ms per step
    static constexpr int MaxPadding = 10000; // blanks at most behind a text

    explicit TScrollingLabel(QWidget *parent = nullptr);

    // The text as set, without its padding.
    QString text() const { return FText; }
    // Pads the text with blanks until it is at least as wide as the label (one at least).
    void setText(const QString &text);

    // The padded text as it stands now, rotated by the steps taken so far.
    QString DisplayText() const { return FDisplay; }

    bool Scrolling() const { return FTimer.isActive(); }
    void SetScrolling(bool on);
    int ScrollInterval() const { return FTimer.interval(); }

    QSize sizeHint() const override;

signals:
    void DblClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void Step();

    QString FText;
    QString FDisplay;
    QTimer FTimer;
};
