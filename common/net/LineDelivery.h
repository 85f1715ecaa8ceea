// Hands the lines of one read to a TCP layer's events: one queued event per read,
// which emits OnReadLine for each line in order, with an 8001 error where a line
// was too long. Queued, so lines always come after the socket event that read them.
// `handled` runs after the last line, unless a handler destroyed the layer.
#pragma once

#include "IpTypes.h"
#include "LineFramer.h"
#include "SocketError.h"

#include <QPointer>

template <typename Layer, typename Handled>
void PostLines(Layer *layer, TIpSocket handle, TLineBatch &&batch, Handled handled)
{
    QMetaObject::invokeMethod(
        layer,
        [layer, handle, batch = std::move(batch), handled] {
            QPointer<Layer> alive(layer);
            qsizetype overflow = 0;
            const auto reportOverflows = [&](qsizetype before) {
                while (alive && overflow < batch.Overflows.size() &&
                       batch.Overflows[overflow] <= before) {
                    ++overflow;
                    const int code = WinSock::LineTooLong;
                    emit layer->OnError(handle, code,
                                        WinSock::FormatError(code, WinSock::Description(code),
                                                             QStringLiteral("Fd_Read")));
                }
            };
            for (qsizetype i = 0; i < batch.Lines.size() && alive; ++i) {
                reportOverflows(i);
                if (alive)
                    emit layer->OnReadLine(handle, batch.Lines[i]);
            }
            reportOverflows(batch.Lines.size());
            if (alive)
                handled();
        },
        Qt::QueuedConnection);
}
