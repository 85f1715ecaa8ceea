#include "IpServer.h"

#include "LineFramer.h"
#include "SocketError.h"
#include "SocketErrorMap.h"
#include "SocketHandles.h"
#include "SocketTeardown.h"

#include <QHostInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

constexpr int ListenBacklog = 5;

QHostAddress PlainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

TIpConnRec ConnRecOf(const QTcpSocket &socket)
{
    TIpConnRec rec;
    rec.RemoteAddress = PlainAddress(socket.peerAddress());
    rec.RemotePort = socket.peerPort();
    rec.LocalAddress = PlainAddress(socket.localAddress());
    rec.LocalPort = socket.localPort();
    return rec;
}

struct Connection
{
    TIpSocket Handle = 0;
    QTcpSocket *Socket = nullptr; // owned; deleted later once closed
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

    Connection *Find(TIpSocket handle) const;
    void Accept();
    void TurnAway(QTcpSocket *socket);
    void ReadReady(Connection *conn);
    void SocketFailed(TIpSocket handle, QAbstractSocket::SocketError error);
    void Close(TIpSocket handle);
    void ScheduleClose(Connection *conn);
    void Post(TIpSocket handle, TLineBatch &&batch);

    TIpServer *q;
    QTcpServer Listener;
    quint16 DefaultPort = 0;
    std::vector<std::unique_ptr<Connection>> Connections; // in accept order
};

TIpServer::Private::~Private()
{
    for (auto &conn : Connections) {
        conn->Socket->disconnect();
        conn->Socket->abort();
        delete conn->Socket;
    }
}

Connection *TIpServer::Private::Find(TIpSocket handle) const
{
    for (const auto &conn : Connections)
        if (conn->Handle == handle)
            return conn.get();
    return nullptr;
}

void TIpServer::Private::Accept()
{
    while (QTcpSocket *socket = Listener.nextPendingConnection()) {
        socket->setParent(nullptr);
        if (Connections.size() >= size_t(MaxClients)) {
            TurnAway(socket);
            continue;
        }
        auto conn = std::make_unique<Connection>();
        conn->Handle = NewSocketHandle();
        conn->Socket = socket;
        conn->Rec = ConnRecOf(*socket);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Connection *raw = conn.get();
        const TIpSocket handle = raw->Handle;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, raw] { ReadReady(raw); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket,
                         [this, handle] { Close(handle); });
        QObject::connect(
            socket, &QTcpSocket::errorOccurred, socket,
            [this, handle](QAbstractSocket::SocketError error) { SocketFailed(handle, error); });
        Connections.push_back(std::move(conn));
        QPointer<TIpServer> alive(q);
        emit q->OnStatus(handle, TIpStatusEvent::stConnect, raw->Rec);
        if (!alive)
            return;
        // Data that came with the connection is read by the next notification.
    }
}

void TIpServer::Private::TurnAway(QTcpSocket *socket)
{
    // A client beyond the limit gets a handle and is closed at once; its connect
    // is never reported, its closing is.
    const TIpSocket handle = NewSocketHandle();
    const TIpConnRec rec = ConnRecOf(*socket);
    socket->abort();
    socket->deleteLater();
    emit q->OnStatus(handle, TIpStatusEvent::stDisconnect, rec);
}

void TIpServer::Private::ReadReady(Connection *conn)
{
    const QByteArray chunk = conn->Socket->readAll();
    if (chunk.isEmpty())
        return;
    TLineBatch batch;
    conn->Framer.Feed(chunk, batch);
    if (!batch.IsEmpty())
        Post(conn->Handle, std::move(batch));
}

void TIpServer::Private::SocketFailed(TIpSocket handle, QAbstractSocket::SocketError error)
{
    Connection *conn = Find(handle);
    if (!conn)
        return;
    // A remote close is an ordinary end, not an error.
    if (error != QAbstractSocket::RemoteHostClosedError) {
        const int code = WinSock::FromQtError(error);
        QPointer<TIpServer> alive(q);
        emit q->OnError(
            handle, code,
            WinSock::FormatError(code, WinSock::Description(code), QStringLiteral("Fd_Read")));
        if (!alive)
            return;
    }
    Close(handle);
}

void TIpServer::Private::Close(TIpSocket handle)
{
    const auto it = std::find_if(Connections.begin(), Connections.end(),
                                 [handle](const auto &conn) { return conn->Handle == handle; });
    if (it == Connections.end())
        return;
    std::unique_ptr<Connection> conn = std::move(*it);
    Connections.erase(it);

    QTcpSocket *socket = conn->Socket;
    socket->disconnect();
    TLineBatch batch;
    conn->Framer.Feed(ReadOutSocket(*socket), batch);
    FlushAndCloseSocket(*socket);
    socket->deleteLater();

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
    // One queued event per read, carrying all its lines in order.
    QMetaObject::invokeMethod(
        q,
        [owner = q, handle, batch = std::move(batch)] {
            QPointer<TIpServer> alive(owner);
            qsizetype overflow = 0;
            const auto reportOverflows = [&](qsizetype before) {
                while (alive && overflow < batch.Overflows.size() &&
                       batch.Overflows[overflow] <= before) {
                    ++overflow;
                    const int code = WinSock::LineTooLong;
                    emit owner->OnError(handle, code,
                                        WinSock::FormatError(code, WinSock::Description(code),
                                                             QStringLiteral("Fd_Read")));
                }
            };
            for (qsizetype i = 0; i < batch.Lines.size() && alive; ++i) {
                reportOverflows(i);
                if (alive)
                    emit owner->OnReadLine(handle, batch.Lines[i]);
            }
            reportOverflows(batch.Lines.size());
        },
        Qt::QueuedConnection);
}

TIpServer::TIpServer(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->Listener.setListenBacklogSize(ListenBacklog);
    connect(&d->Listener, &QTcpServer::newConnection, this, [this] { d->Accept(); });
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
    QTcpSocket *tcp = conn->Socket;
    if (conn->ClosePending || tcp->state() != QAbstractSocket::ConnectedState)
        throw ESocketError(WinSock::WSAENOTCONN, QStringLiteral("Send"));
    if (tcp->bytesToWrite() + text.size() > MaxSendQueue) {
        // A peer that does not read must not grow our memory: drop it on the next pass.
        d->ScheduleClose(conn);
        throw ESocketError(WinSock::WSAENOBUFS, QStringLiteral("Send"));
    }
    if (!text.isEmpty() && tcp->write(text) != text.size())
        throw ESocketError(WinSock::WSAENOTCONN, QStringLiteral("Send"));
    if (closeAfterSend)
        d->ScheduleClose(conn);
}

QString TIpServer::LookupName(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (!isV4)
        return {};
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(v4);
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&sa), sizeof sa, host, sizeof host,
                      nullptr, 0, NI_NAMEREQD) != 0)
        return {};
    return QString::fromLocal8Bit(host);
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
    return conn ? conn->Socket->bytesToWrite() : -1;
}
