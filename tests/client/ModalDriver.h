// Answers the message box a call opens: records its text and icon, then closes it.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

struct ShownBox
{
    bool shown = false;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

inline ShownBox AnswerMessageBox(const std::function<void()> &action)
{
    ShownBox box;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box.shown = true;
            box.text = dialog->text();
            box.icon = dialog->icon();
            dialog->accept();
        }
    });
    poll.start();
    action();
    return box;
}
