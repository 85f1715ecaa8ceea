// A desktop notification through the freedesktop notification service on the session bus.
// The call is sent and forgotten: no answer is waited for, and without a session bus or a
// notification service nothing happens and nothing is printed.
#pragma once

#include <QObject>
#include <QString>

class TDesktopNotice : public QObject
{
    Q_OBJECT

public:
    static constexpr int TimeoutMs = 10000;

    explicit TDesktopNotice(const QString &appName, QObject *parent = nullptr);

    void Show(const QString &summary, const QString &body);

private:
    QString FAppName;
};
