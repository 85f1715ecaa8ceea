// Records the events of a TCP layer in arrival order, as short texts that tests compare.
#pragma once

#include "IpTypes.h"

#include <QObject>
#include <QStringList>

class TcpEventLog : public QObject
{
public:
    // Works for any layer type that has the three signals. The lambdas use this log as their
    // context, so they are disconnected when the log is destroyed.
    template <typename Layer> explicit TcpEventLog(Layer *layer)
    {
        connect(layer, &Layer::OnStatus, this,
                [this](TIpSocket socket, TIpStatusEvent event, const TIpConnRec &rec) {
                    // Overwritten on every status event, so it holds the record of the latest one.
                    LastRec = rec;
                    if (event == TIpStatusEvent::stConnect)
                        Connected.append(socket);
                    if (event == TIpStatusEvent::stDisconnect)
                        Disconnected.append(socket);
                    // Entries read like "connect:3" or "disconnect:3", for comparison with the
                    // expected lists.
                    Events.append(QStringLiteral("%1:%2").arg(Name(event)).arg(socket));
                });
        connect(layer, &Layer::OnReadLine, this, [this](TIpSocket socket, const QByteArray &line) {
            Lines.append(line);
            // Events shows only the first 40 bytes of a line, read as Latin-1, while Lines keeps
            // the full bytes.
            Events.append(
                QStringLiteral("line:%1:%2").arg(socket).arg(QString::fromLatin1(line.left(40))));
        });
        connect(layer, &Layer::OnError, this,
                [this](TIpSocket socket, int code, const QString &text) {
                    Errors.append(text);
                    // Recorded as "error:<socket>:<code>", for example "error:3:10054", and the
                    // text goes to Errors.
                    Events.append(QStringLiteral("error:%1:%2").arg(socket).arg(code));
                });
    }

    QStringList Events;
    QList<QByteArray> Lines;
    QStringList Errors;
    QList<TIpSocket> Connected;
    QList<TIpSocket> Disconnected;
    TIpConnRec LastRec;

private:
    static QString Name(TIpStatusEvent event)
    {
        switch (event) {
        case TIpStatusEvent::stConnect:
            return QStringLiteral("connect");
        case TIpStatusEvent::stDisconnect:
            return QStringLiteral("disconnect");
        case TIpStatusEvent::stProgress:
            return QStringLiteral("progress");
        }
        // Returned for any value outside the three handled events.
        return {};
    }
};
