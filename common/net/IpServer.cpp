#include "IpServer.h"

#include "LineFramer.h"
#include "LineInbox.h"
#include "PassFlusher.h"
#include "SocketError.h"
#include "SocketErrorMap.h"
#include "SocketHandles.h"
#include "TcpListener.h"
#include "TcpStream.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ListenBacklog = 5;
// While a connection is behind, how often its progress is looked at.
constexpr int WatchIntervalMs = 5;
// A connection that has fallen behind holds the reading of all input while the kernel
// keeps taking its bytes, so a reader that keeps up is not buried; for at most this long,
// so a slow one cannot stall the chat, and not while it takes nothing.
constexpr qint64 CatchUpMs = 2000;
constexpr qint64 ProgressWindowMs = 50;
// A connection behind that the kernel took nothing from for this long is closed.
constexpr qint64 StallMs = 5000;

QHostAddress PlainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

struct Connection
{
    TIpSocket Handle = 0;
    std::unique_ptr<TTcpStream> Stream; // deleted later once closed
    TIpConnRec Rec;
    TLineFramer Framer{TIpServer::MaxLineBuf};
    std::shared_ptr<TLineInbox> Inbox;
    bool ClosePending = false;
    // While more than MaxSendQueue waits for the peer: since when, and its last progress.
    qint64 BehindSince = -1;
    qint64 LastProgress = 0;
    quint64 SentMark = 0;
};

} // namespace

class TIpServer::Private
{
public:
    explicit Private(TIpServer *owner) : q(owner) {}
    ~Private();

    std::size_t IndexOf(TIpSocket handle) const; // Connections.size() when unknown
    Connection *Find(TIpSocket handle) const;
    void Accept(int fd);
    void DataReceived(Connection *conn, const QByteArray &chunk);
    void Failed(TIpSocket handle, int error, bool whileSending);
    void Close(TIpSocket handle);
    void ScheduleClose(Connection *conn);
    std::shared_ptr<TLineInbox> NewInbox(TIpSocket handle);
    // True while a connection that is catching up should get its output before more
    // input is worked through.
    bool Congested();
    static void NoteProgress(Connection &conn, qint64 now);
    void MarkBehind(Connection *conn);
    void Watch();

    TIpServer *q;
    TTcpListener Listener;
    quint16 DefaultPort = 0;
    QElapsedTimer Clock;
    QTimer WatchTimer;
    // Waiting until nobody is behind; kept here, as their connection may close meanwhile.
    std::vector<std::shared_ptr<TLineInbox>> Parked;
    std::vector<std::unique_ptr<Connection>> Connections; // in accept order
    mutable std::size_t NextGuess = 0;                    // where Find looks first
};

TIpServer::Private::~Private()
{
    for (auto &conn : Connections)
        conn->Stream->disconnect(q);
}

std::size_t TIpServer::Private::IndexOf(TIpSocket handle) const
{
    // A broadcast asks for the connections one after the other, mostly in accept order:
    // the one after the last found is the first guess.
    if (NextGuess < Connections.size() && Connections[NextGuess]->Handle == handle)
        return NextGuess;
    for (std::size_t index = 0; index < Connections.size(); ++index) {
        if (Connections[index]->Handle == handle)
            return index;
    }
    return Connections.size();
}

Connection *TIpServer::Private::Find(TIpSocket handle) const
{
    const std::size_t index = IndexOf(handle);
    if (index == Connections.size())
        return nullptr;
    NextGuess = index + 1;
    return Connections[index].get();
}

void TIpServer::Private::Accept(int fd)
{
    auto stream = std::make_unique<TTcpStream>();
    stream->Adopt(fd);
    const TIpSocket handle = NewSocketHandle();
    if (Connections.size() >= size_t(MaxClients)) {
        // A client beyond the limit gets a handle and is closed at once; its
        // connect is never reported, its closing is.
        const TIpConnRec rec = stream->Endpoints();
        stream->ReadOut(); // unread bytes would make the kernel answer with a reset
        stream->Close();
        emit q->OnStatus(handle, TIpStatusEvent::stDisconnect, rec);
        return;
    }
    auto conn = std::make_unique<Connection>();
    conn->Handle = handle;
    conn->Stream = std::move(stream);
    conn->Rec = conn->Stream->Endpoints();
    conn->Inbox = NewInbox(handle);
    Connection *raw = conn.get();
    TTcpStream *tcp = conn->Stream.get();
    QObject::connect(tcp, &TTcpStream::DataReceived, q,
                     [this, raw](const QByteArray &chunk) { DataReceived(raw, chunk); });
    QObject::connect(tcp, &TTcpStream::PeerClosed, q, [this, handle] { Close(handle); });
    QObject::connect(tcp, &TTcpStream::Failed, q, [this, handle](int error, bool, bool sending) {
        Failed(handle, error, sending);
    });
    Connections.push_back(std::move(conn));
    emit q->OnStatus(handle, TIpStatusEvent::stConnect, raw->Rec);
}

void TIpServer::Private::DataReceived(Connection *conn, const QByteArray &chunk)
{
    TLineBatch batch;
    conn->Framer.Feed(chunk, batch);
    if (!batch.IsEmpty())
        conn->Inbox->Add(std::move(batch));
    // What waits is bounded: the rest stays with the kernel, and so with the sender.
    if (conn->Inbox->IsFull())
        conn->Stream->SetReading(false);
}

std::shared_ptr<TLineInbox> TIpServer::Private::NewInbox(TIpSocket handle)
{
    TLineInbox::THandlers handlers = LayerEvents(q, handle);
    handlers.MayDeliver = [this](TLineInbox &inbox) {
        if (!Congested())
            return true;
        Parked.push_back(inbox.shared_from_this());
        WatchTimer.start();
        return false;
    };
    handlers.SliceDone = [](bool more) {
        // What the handlers wrote goes out before more input is read: at once after a
        // slice with more to come or the last slice queued, else with the next slice.
        if (more || TLineInbox::QueuedSlices() == 0)
            TPassFlusher::FlushNow();
    };
    handlers.Drained = [this, handle] {
        if (Connection *conn = Find(handle))
            conn->Stream->SetReading(true);
    };
    auto inbox = std::make_shared<TLineInbox>(q, std::move(handlers));
    return inbox;
}

void TIpServer::Private::Failed(TIpSocket handle, int error, bool whileSending)
{
    if (!Find(handle))
        return;
    const int code = WinSock::FromErrno(error);
    QPointer<TIpServer> alive(q);
    emit q->OnError(handle, code,
                    WinSock::ErrorText(code, whileSending ? QStringLiteral("Fd_Write")
                                                          : QStringLiteral("Fd_Read")));
    if (alive)
        Close(handle);
}

void TIpServer::Private::Close(TIpSocket handle)
{
    const std::size_t index = IndexOf(handle);
    if (index == Connections.size())
        return;
    std::unique_ptr<Connection> conn = std::move(Connections[index]);
    Connections.erase(Connections.begin() + std::ptrdiff_t(index));

    TTcpStream *stream = conn->Stream.release(); // deleted later, below
    stream->disconnect(q);
    TLineBatch batch;
    conn->Framer.Feed(stream->ReadOut(), batch);
    stream->Close();       // hands the kernel what it takes now
    stream->deleteLater(); // we may be inside one of its signals

    QPointer<TIpServer> alive(q);
    emit q->OnStatus(handle, TIpStatusEvent::stDisconnect, conn->Rec);
    // Lines read while closing come after the disconnect, behind those still waiting.
    if (alive && !batch.IsEmpty())
        conn->Inbox->Add(std::move(batch));
}

void TIpServer::Private::ScheduleClose(Connection *conn)
{
    if (conn->ClosePending)
        return;
    conn->ClosePending = true;
    const TIpSocket handle = conn->Handle;
    QMetaObject::invokeMethod(
        q, [this, handle] { Close(handle); }, Qt::QueuedConnection);
}

bool TIpServer::Private::Congested()
{
    if (!WatchTimer.isActive())
        return false; // nobody is behind
    const qint64 now = Clock.elapsed();
    for (const auto &conn : Connections) {
        if (conn->BehindSince < 0 || now - conn->BehindSince >= CatchUpMs)
            continue;
        NoteProgress(*conn, now);
        if (now - conn->LastProgress < ProgressWindowMs && conn->Stream->Queued() > MaxSendQueue)
            return true;
    }
    return false;
}

void TIpServer::Private::NoteProgress(Connection &conn, qint64 now)
{
    if (conn.Stream->Sent() != conn.SentMark) {
        conn.SentMark = conn.Stream->Sent();
        conn.LastProgress = now;
    }
}

void TIpServer::Private::MarkBehind(Connection *conn)
{
    if (conn->BehindSince >= 0)
        return;
    conn->BehindSince = conn->LastProgress = Clock.elapsed();
    conn->SentMark = conn->Stream->Sent();
    WatchTimer.start();
}

void TIpServer::Private::Watch()
{
    const qint64 now = Clock.elapsed();
    bool behind = false;
    std::vector<TIpSocket> stalled;
    for (const auto &conn : Connections) {
        if (conn->BehindSince < 0)
            continue;
        NoteProgress(*conn, now);
        if (conn->Stream->Queued() <= MaxSendQueue) {
            conn->BehindSince = -1; // caught up
        } else if (now - conn->LastProgress >= StallMs) {
            stalled.push_back(conn->Handle);
        } else {
            behind = true;
        }
    }
    QPointer<TIpServer> alive(q);
    for (const TIpSocket handle : stalled) {
        // A peer that takes nothing any more must not hold our memory.
        if (!alive)
            return;
        const int code = WinSock::WSAENOBUFS;
        emit q->OnError(handle, code, WinSock::ErrorText(code, QStringLiteral("Fd_Write")));
        if (alive)
            Close(handle);
    }
    if (!alive)
        return;
    if (!Congested()) {
        for (const auto &inbox : std::exchange(Parked, {}))
            inbox->Resume();
    }
    if (!behind && Parked.empty())
        WatchTimer.stop();
}

TIpServer::TIpServer(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->Listener.setListenBacklogSize(ListenBacklog);
    d->Clock.start();
    d->WatchTimer.setInterval(WatchIntervalMs);
    connect(&d->WatchTimer, &QTimer::timeout, this, [this] { d->Watch(); });
    connect(&d->Listener, &TTcpListener::Accepted, this, [this](int fd) { d->Accept(fd); });
}

TIpServer::~TIpServer() = default;

void TIpServer::SetDefaultLocalPort(quint16 port)
{
    d->DefaultPort = port;
}

quint16 TIpServer::DefaultLocalPort() const
{
    return d->DefaultPort;
}

quint16 TIpServer::LocalPort() const
{
    return d->Listener.isListening() ? d->Listener.serverPort() : 0;
}

void TIpServer::SetActive(bool active)
{
    if (active == d->Listener.isListening())
        return;
    if (!active) {
        d->Listener.close();
        return;
    }
    if (!d->Listener.listen(QHostAddress::AnyIPv4, d->DefaultPort)) {
        const int code = WinSock::FromQtError(d->Listener.serverError());
        d->Listener.close();
        throw ESocketError(code, QStringLiteral("Bind"));
    }
}

bool TIpServer::Active() const
{
    return d->Listener.isListening();
}

void TIpServer::CloseAll()
{
    QPointer<TIpServer> alive(this);
    // Newest first; the disconnect handler may close others itself.
    while (alive && !d->Connections.empty())
        d->Close(d->Connections.back()->Handle);
}

void TIpServer::CloseSocket(TIpSocket socket)
{
    if (!d->Find(socket))
        throw ESocketError(WinSock::WSAENOTSOCK, QStringLiteral("CloseSocket"));
    d->Close(socket);
}

void TIpServer::PutString(TIpSocket socket, const QByteArray &text, bool closeAfterSend)
{
    Connection *conn = d->Find(socket);
    if (!conn)
        throw ESocketError(WinSock::WSAENOTSOCK, QStringLiteral("Send"));
    TTcpStream *stream = conn->Stream.get();
    if (conn->ClosePending || !stream->IsOpen())
        throw ESocketError(WinSock::WSAENOTCONN, QStringLiteral("Send"));
    if (stream->Queued() + text.size() > MaxSendBacklog) {
        // Far behind whatever it reads: the peer must not grow our memory any further.
        d->ScheduleClose(conn);
        throw ESocketError(WinSock::WSAENOBUFS, QStringLiteral("Send"));
    }
    stream->Write(text);
    if (stream->Queued() > MaxSendQueue)
        d->MarkBehind(conn);
    if (closeAfterSend)
        d->ScheduleClose(conn);
}

QString TIpServer::NetAddr2String(const QHostAddress &address)
{
    return PlainAddress(address).toString();
}

QString TIpServer::GetLocalHost()
{
    return QHostInfo::localHostName();
}

int TIpServer::ConnectionCount() const
{
    return int(d->Connections.size());
}

qint64 TIpServer::BytesToWrite(TIpSocket socket) const
{
    const Connection *conn = d->Find(socket);
    return conn ? conn->Stream->Queued() : -1;
}
