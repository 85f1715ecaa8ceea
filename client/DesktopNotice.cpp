/*
 * Shows desktop notices through an asynchronous Notify call on the session bus, with at most one
 * call under way at a time. Show either sends at once or parks the notice in FWaiting, where a
 * newer notice replaces an older one. When a call finishes, its handler stores the returned id in
 * FLastId so the next Notify replaces the notice on screen, clears FInFlight and sends whatever
 * was parked. Without a connected bus, Send returns before FInFlight is set, so nothing is ever
 * parked.
 */
#include "DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

TDesktopNotice::TDesktopNotice(const QString &appName, QObject *parent)
    : QObject(parent), FAppName(appName)
{
}

void TDesktopNotice::Show(const QString &summary, const QString &body)
{
    if (FInFlight) {
        // emplace on the optional overwrites any notice already parked, so three quick calls send
        // the first and the third.
        FWaiting.emplace(summary, body);
        return;
    }
    Send(summary, body);
}

void TDesktopNotice::Send(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Notify takes, in order: application name, id to replace (0 asks for a new notice), icon,
    // summary, body, actions, hints and the timeout in milliseconds.
    call << FAppName << FLastId << QString() << summary.left(MaxText) << body.left(MaxText)
         << QStringList() << QVariantMap() << TimeoutMs;
    // Set before the call goes out, so any Show made before the reply arrives is parked instead of
    // sent.
    FInFlight = true;
    // Parented to this window object; the handler frees it with deleteLater once it has run.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *done) {
                done->deleteLater();
                // The id names the notice to replace next; an error (no service) leaves it.
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isValid())
                    FLastId = reply.value();
                FInFlight = false;
                if (FWaiting) {
                    // exchange empties FWaiting before Send, so the parked notice is sent once and
                    // a later Show can park anew.
                    const auto [summary, body] = *std::exchange(FWaiting, std::nullopt);
                    Send(summary, body);
                }
            });
}
