// Answers the modal dialog that an action opens: records it, then closes it.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

// Runs action; the first modal dialog it opens is passed to inspect and then closed.
// Returns whether a dialog came up.
inline bool AnswerModal(const std::function<void()> &action,
                        const std::function<void(QDialog *)> &inspect)
{
    bool shown = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || shown)
            return;
        shown = true;
        inspect(dialog);
        dialog->done(QDialog::Accepted);
    });
    poll.start();
    action();
    return shown;
}
