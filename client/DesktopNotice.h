// A desktop notification through the freedesktop notification service on the session bus.
// No answer is waited for, and without a session bus or a notification service nothing
// happens and nothing is printed. A burst of messages makes no burst of notices: while a
// call is on its way only the newest notice waits, and each notice replaces the last one.
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class TDesktopNotice : public QObject
{
    Q_OBJECT

public:
    static constexpr int TimeoutMs = 10000;
    // Characters of a summary or body shown at most; a message may be a mebibyte long.
    static constexpr qsizetype MaxText = 200;

    explicit TDesktopNotice(const QString &appName, QObject *parent = nullptr);

    void Show(const QString &summary, const QString &body);

private:
    void Send(const QString &summary, const QString &body);

    QString FAppName;
    bool FInFlight = false;
    uint FLastId = 0; // of the notice on screen, replaced by the next
    std::optional<std::pair<QString, QString>> FWaiting;
};
