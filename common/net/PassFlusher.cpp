#include "PassFlusher.h"

#include "TcpStream.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct PassState
{
    QAbstractEventDispatcher *Dispatcher = nullptr;
    std::vector<TTcpStream *> Pending;
    // Batches being flushed; a flush may end in a nested event loop (an error box).
    std::vector<std::vector<TTcpStream *> *> Running;

    void FlushAll()
    {
        if (Pending.empty())
            return;
        std::vector<TTcpStream *> batch;
        batch.swap(Pending);
        Running.push_back(&batch);
        for (size_t i = 0; i < batch.size(); ++i) {
            if (TTcpStream *stream = std::exchange(batch[i], nullptr))
                stream->Flush();
        }
        Running.pop_back();
    }

    // Every pass of the loop starts with one of these two signals: aboutToBlock when
    // it may wait, awake when it only looks (processEvents() without waiting).
    bool Attach()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher)
            return false;
        if (dispatcher != Dispatcher) {
            Dispatcher = dispatcher;
            const auto flush = [this] { FlushAll(); };
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, flush,
                             Qt::DirectConnection);
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, flush,
                             Qt::DirectConnection);
            QObject::connect(
                dispatcher, &QObject::destroyed, dispatcher, [this] { Dispatcher = nullptr; },
                Qt::DirectConnection);
        }
        return true;
    }
};

PassState &State()
{
    thread_local PassState state;
    return state;
}

} // namespace

void TPassFlusher::Schedule(TTcpStream *stream)
{
    PassState &state = State();
    if (state.Attach())
        state.Pending.push_back(stream);
    else // no loop in this thread yet: the first one started handles the posted flush
        QMetaObject::invokeMethod(stream, &TTcpStream::Flush, Qt::QueuedConnection);
}

void TPassFlusher::FlushNow()
{
    State().FlushAll();
}

void TPassFlusher::Cancel(TTcpStream *stream)
{
    PassState &state = State();
    std::replace(state.Pending.begin(), state.Pending.end(), stream,
                 static_cast<TTcpStream *>(nullptr));
    for (std::vector<TTcpStream *> *batch : state.Running)
        std::replace(batch->begin(), batch->end(), stream, static_cast<TTcpStream *>(nullptr));
}
