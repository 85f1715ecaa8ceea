// Watches for modal windows while a test drives a program, so that code running a modal
// loop (the error report, the about box, a message box) can be tested from outside: every
// showing of a modal window is passed to the inspector, which must close it.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class TModalWatcher : public QObject
{
public:
    explicit TModalWatcher(std::function<void(QWidget *)> inspect) : FInspect(std::move(inspect))
    {
        qApp->installEventFilter(this);
    }
    ~TModalWatcher() override { qApp->removeEventFilter(this); }

    QList<QWidget *> Seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow() || !widget->isModal())
            return false;
        // Inspect once the window's modal loop runs, not inside its show.
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(widget)] {
            if (!window || !window->isVisible())
                return;
            Seen.append(window);
            FInspect(window);
        });
        return false;
    }

private:
    std::function<void(QWidget *)> FInspect;
};
