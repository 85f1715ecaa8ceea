#include "IpServer.h"

#include "LineDelivery.h"
#include "LineFramer.h"
#include "PassFlusher.h"
#include "SocketError.h"
#include "SocketErrorMap.h"
#include "SocketHandles.h"
#include "TcpListener.h"
#include "TcpStream.h"

#include <QHostInfo>
#include <QPointer>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ListenBacklog = 5;

QHostAddress PlainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

QString ErrorText(int code, const QString &api)
{
    return WinSock::FormatError(code, WinSock::Description(code), api);
}

struct Connection
{
    TIpSocket Handle = 0;
    TTcpStream *Stream = nullptr; // owned; deleted later once closed
    TIpConnRec Rec;
    TLineFramer Framer{TIpServer::MaxLineBuf};
    bool ClosePending = false;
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
    void Post(TIpSocket handle, TLineBatch &&batch);

    TIpServer *q;
    TTcpListener Listener;
    quint16 DefaultPort = 0;
    quint64 LastBatch = 0; // serial of the last batch of lines posted
    std::vector<std::unique_ptr<Connection>> Connections; // in accept order
    mutable std::size_t NextGuess = 0;                    // where Find looks first
};

TIpServer::Private::~Private()
{
    for (auto &conn : Connections) {
        conn->Stream->disconnect(q);
        delete conn->Stream;
    }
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
    conn->Stream = stream.release();
    conn->Rec = conn->Stream->Endpoints();
    Connection *raw = conn.get();
    TTcpStream *tcp = conn->Stream;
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
        Post(conn->Handle, std::move(batch));
}

void TIpServer::Private::Failed(TIpSocket handle, int error, bool whileSending)
{
    if (!Find(handle))
        return;
    const int code = WinSock::FromErrno(error);
    QPointer<TIpServer> alive(q);
    emit q->OnError(
        handle, code,
        ErrorText(code, whileSending ? QStringLiteral("Fd_Write") : QStringLiteral("Fd_Read")));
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

    TTcpStream *stream = conn->Stream;
    stream->disconnect(q);
    TLineBatch batch;
    conn->Framer.Feed(stream->ReadOut(), batch);
    stream->Close();       // hands the kernel what it takes now
    stream->deleteLater(); // we may be inside one of its signals

    QPointer<TIpServer> alive(q);
    emit q->OnStatus(handle, TIpStatusEvent::stDisconnect, conn->Rec);
    if (alive && !batch.IsEmpty())
        Post(handle, std::move(batch));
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

void TIpServer::Private::Post(TIpSocket handle, TLineBatch &&batch)
{
    // What the handlers of the last batch read so far write goes out at once, before the
    // loop turns to painting or timers; batches of one pass still share their sends.
    const quint64 serial = ++LastBatch;
    PostLines(q, handle, std::move(batch), [this, serial] {
        if (serial == LastBatch)
            TPassFlusher::FlushNow();
    });
}

TIpServer::TIpServer(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->Listener.setListenBacklogSize(ListenBacklog);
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
    TTcpStream *stream = conn->Stream;
    if (conn->ClosePending || !stream->IsOpen())
        throw ESocketError(WinSock::WSAENOTCONN, QStringLiteral("Send"));
    if (stream->Queued() + text.size() > MaxSendQueue) {
        // A peer that does not read must not grow our memory: drop it on the next pass.
        d->ScheduleClose(conn);
        throw ESocketError(WinSock::WSAENOBUFS, QStringLiteral("Send"));
    }
    stream->Write(text);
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
