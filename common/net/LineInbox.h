// TLineInbox: the lines read from one connection that its handlers have not had yet.
// They are handed on in slices, one slice per pass of the event loop, each in a queued
// call (so lines always come after the socket event that read them). Between slices the
// loop sends what the handlers wrote and reads the other connections: a peer that sends
// a burst never keeps the others waiting nor its own replies from going out. The owner
// stops reading the peer while much is waiting here, which bounds what is held.
#pragma once

#include "IpTypes.h"
#include "LineFramer.h"
#include "SocketError.h"

#include <QByteArray>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

class TLineInbox : public std::enable_shared_from_this<TLineInbox>
{
public:
    // Lines and bytes handed on in one slice at most; a longer line goes alone.
    static constexpr int SliceLines = 64;
    static constexpr qsizetype SliceBytes = 64 * 1024;
    // Past this many bytes waiting, the owner should stop reading the peer.
    static constexpr qsizetype FullBytes = 256 * 1024;

    struct THandlers
    {
        std::function<void(const QByteArray &line)> Line;
        std::function<void()> Overflow; // a line was too long; reported in its place
        // Asked before each line; false parks the inbox until Resume.
        std::function<bool(TLineInbox &inbox)> MayDeliver;
        // After each slice, whether more waits or not.
        std::function<void(bool more)> SliceDone;
        // Everything waiting was handed on.
        std::function<void()> Drained;
    };

    // `context` runs the queued calls; they end with it.
    TLineInbox(QObject *context, THandlers handlers);

    // Takes the lines of one read; a slice is queued unless one is already.
    void Add(TLineBatch &&batch);
    // Queues a slice again after MayDeliver had said no.
    void Resume();
    bool Parked() const { return FParked; }
    qsizetype Bytes() const { return FBytes; }
    bool IsEmpty() const { return FEntries.empty(); }
    bool IsFull() const { return FBytes > FullBytes; }
    // Slices queued in this thread and not yet handed on.
    static int QueuedSlices();

private:
    struct Entry
    {
        QByteArray Line;
        bool Overflow = false;
    };

    void Queue();
    void Deliver();

    QPointer<QObject> FContext;
    THandlers FHandlers;
    std::deque<Entry> FEntries;
    qsizetype FBytes = 0;
    bool FQueued = false;
    bool FParked = false;
};

// Handlers that pass the lines and overflow reports of one connection on as the events
// of its TCP layer: OnReadLine, and OnError with 8001 for a line that was too long.
template <typename Layer> TLineInbox::THandlers LayerEvents(Layer *layer, TIpSocket handle)
{
    TLineInbox::THandlers handlers;
    handlers.Line = [layer, handle](const QByteArray &line) {
        emit layer->OnReadLine(handle, line);
    };
    handlers.Overflow = [layer, handle] {
        const int code = WinSock::LineTooLong;
        emit layer->OnError(handle, code, WinSock::ErrorText(code, QStringLiteral("Fd_Read")));
    };
    return handlers;
}
