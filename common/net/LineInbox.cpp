#include "LineInbox.h"

#include <QMetaObject>

namespace {

thread_local int QueuedCount = 0;

// Counts one queued slice for as long as it waits, also when its context goes first and
// the call is dropped.
struct TQueuedSlice
{
    TQueuedSlice() { ++QueuedCount; }
    ~TQueuedSlice() { --QueuedCount; }
    TQueuedSlice(const TQueuedSlice &) = delete;
    TQueuedSlice &operator=(const TQueuedSlice &) = delete;
};

} // namespace

int TLineInbox::QueuedSlices()
{
    return QueuedCount;
}

TLineInbox::TLineInbox(QObject *context, THandlers handlers)
    : FContext(context), FHandlers(std::move(handlers))
{
}

void TLineInbox::Add(TLineBatch &&batch)
{
    qsizetype overflow = 0;
    const auto addOverflows = [&](qsizetype before) {
        for (; overflow < batch.Overflows.size() && batch.Overflows[overflow] <= before; ++overflow)
            FEntries.push_back(Entry{QByteArray(), true});
    };
    for (qsizetype i = 0; i < batch.Lines.size(); ++i) {
        addOverflows(i);
        FBytes += batch.Lines[i].size();
        FEntries.push_back(Entry{std::move(batch.Lines[i]), false});
    }
    addOverflows(batch.Lines.size());
    if (!FParked)
        Queue();
}

void TLineInbox::Resume()
{
    if (!FParked)
        return;
    FParked = false;
    Queue();
}

void TLineInbox::Queue()
{
    if (FQueued || FEntries.empty() || !FContext)
        return;
    FQueued = true;
    QMetaObject::invokeMethod(
        FContext,
        [self = shared_from_this(), slice = std::make_shared<TQueuedSlice>()]() mutable {
            slice.reset();
            self->Deliver();
        },
        Qt::QueuedConnection);
}

void TLineInbox::Deliver()
{
    FQueued = false;
    // The handlers may close the connection or destroy its layer; what is queued here
    // still goes out while the layer lives, as the lines of a read always did.
    const std::shared_ptr<TLineInbox> keep = shared_from_this();
    int lines = 0;
    qsizetype bytes = 0;
    while (!FEntries.empty() && FContext && lines < SliceLines && bytes < SliceBytes) {
        if (FHandlers.MayDeliver && !FHandlers.MayDeliver(*this)) {
            FParked = true;
            break;
        }
        Entry entry = std::move(FEntries.front());
        FEntries.pop_front();
        FBytes -= entry.Line.size();
        ++lines;
        bytes += entry.Line.size();
        if (entry.Overflow)
            FHandlers.Overflow();
        else
            FHandlers.Line(entry.Line);
    }
    if (!FContext)
        return;
    const bool more = !FEntries.empty();
    if (FHandlers.SliceDone)
        FHandlers.SliceDone(more);
    if (!FContext)
        return;
    if (!more) {
        if (FHandlers.Drained)
            FHandlers.Drained();
        return;
    }
    if (!FParked)
        Queue();
}
