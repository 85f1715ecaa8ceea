#include "IpClient.h"

#include "LineFramer.h"
#include "SocketError.h"
#include "SocketErrorMap.h"
#include "SocketHandles.h"
#include "SocketTeardown.h"

#include <QHostInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr quint16 StandardPort = 3000;
constexpr int StandardConnectTimeout = 20000;

QHostAddress PlainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Dotted text as it is, else the first IPv4 address of the name; null when unresolvable.
QHostAddress Resolve(const QString &address)
{
    QHostAddress parsed;
    if (parsed.setAddress(address) && parsed.protocol() == QAbstractSocket::IPv4Protocol)
        return parsed;
    if (address.trimmed().isEmpty())
        return {};
    const QHostInfo info = QHostInfo::fromName(address);
    for (const QHostAddress &candidate : info.addresses())
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
            return candidate;
    return {};
}

} // namespace

class TIpClient::Private
{
public:
    explicit Private(TIpClient *owner) : q(owner)
    {
        ConnectTimer.setSingleShot(true);
        QObject::connect(&ConnectTimer, &QTimer::timeout, q, [this] {
            Fail(Handle, WinSock::WSAETIMEDOUT, QStringLiteral("Fd_Connect"));
        });
    }
    ~Private()
    {
        if (Socket) {
            Socket->disconnect();
            Socket->abort();
        }
    }

    void Connected();
    void ReadReady();
    void SocketFailed(QAbstractSocket::SocketError error);
    void Fail(TIpSocket handle, int code, const QString &api);
    void Close();
    void Post(TIpSocket handle, TLineBatch &&batch);

    TIpClient *q;
    quint16 Port = StandardPort;
    QTimer ConnectTimer;
    // The connection object: exists from ConnectSocket until it is closed.
    std::unique_ptr<QTcpSocket, void (*)(QTcpSocket *)> Socket{
        nullptr, [](QTcpSocket *s) { s->deleteLater(); }};
    TIpSocket Handle = 0;
    bool IsConnected = false;
    bool InConnectCall = false;
    TIpConnRec Rec;
    TLineFramer Framer{TIpClient::MaxLineBuf};
};

void TIpClient::Private::Connected()
{
    ConnectTimer.stop();
    IsConnected = true;
    Socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Rec.RemoteAddress = PlainAddress(Socket->peerAddress());
    Rec.RemotePort = Socket->peerPort();
    Rec.LocalAddress = PlainAddress(Socket->localAddress());
    Rec.LocalPort = Socket->localPort();
    emit q->OnStatus(Handle, TIpStatusEvent::stConnect, Rec);
}

void TIpClient::Private::ReadReady()
{
    const QByteArray chunk = Socket->readAll();
    if (chunk.isEmpty())
        return;
    TLineBatch batch;
    Framer.Feed(chunk, batch);
    if (!batch.IsEmpty())
        Post(Handle, std::move(batch));
}

void TIpClient::Private::SocketFailed(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // An orderly end of the connection is no error.
        if (IsConnected) {
            Close();
            return;
        }
    }
    Fail(Handle, WinSock::FromQtError(error),
         IsConnected ? QStringLiteral("Fd_Read") : QStringLiteral("Fd_Connect"));
}

void TIpClient::Private::Fail(TIpSocket handle, int code, const QString &api)
{
    if (!Socket || handle != Handle)
        return;
    ConnectTimer.stop();
    QPointer<TIpClient> alive(q);
    emit q->OnError(handle, code, WinSock::FormatError(code, WinSock::Description(code), api));
    // The handler usually closes; if it did not, the broken connection ends here.
    if (alive && Socket && Handle == handle)
        Close();
}

void TIpClient::Private::Close()
{
    if (!Socket)
        return;
    ConnectTimer.stop();
    auto socket = std::move(Socket);
    socket->disconnect();
    const TIpSocket handle = Handle;
    TLineBatch batch;
    if (IsConnected)
        Framer.Feed(ReadOutSocket(*socket), batch);
    FlushAndCloseSocket(*socket);
    socket.reset();
    IsConnected = false;
    Framer.Reset();

    QPointer<TIpClient> alive(q);
    emit q->OnStatus(handle, TIpStatusEvent::stDisconnect, Rec);
    if (alive && !batch.IsEmpty())
        Post(handle, std::move(batch));
}

void TIpClient::Private::Post(TIpSocket handle, TLineBatch &&batch)
{
    // One queued event per read, carrying all its lines in order.
    QMetaObject::invokeMethod(
        q,
        [owner = q, handle, batch = std::move(batch)] {
            QPointer<TIpClient> alive(owner);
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

TIpClient::TIpClient(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    d->ConnectTimer.setInterval(StandardConnectTimeout);
}

TIpClient::~TIpClient() = default;

void TIpClient::SetDefaultPort(quint16 port)
{
    d->Port = port;
}

quint16 TIpClient::DefaultPort() const
{
    return d->Port;
}

void TIpClient::SetConnectTimeout(int milliseconds)
{
    d->ConnectTimer.setInterval(milliseconds);
}

TIpSocket TIpClient::ConnectSocket(const QString &address)
{
    // One connection at a time: a new connect ends the old one.
    d->Close();
    d->Handle = NewSocketHandle();
    d->IsConnected = false;
    d->Rec = TIpConnRec();
    d->Socket.reset(new QTcpSocket);
    QTcpSocket *socket = d->Socket.get();
    const TIpSocket handle = d->Handle;

    const QHostAddress target = Resolve(address);
    if (target.isNull()) {
        // Reported later, like every outcome of a connect.
        QMetaObject::invokeMethod(
            this,
            [this, handle] {
                d->Fail(handle, WinSock::WSAHOST_NOT_FOUND,
                        WinSock::Description(WinSock::WSAHOST_NOT_FOUND));
            },
            Qt::QueuedConnection);
        return handle;
    }
    d->Rec.RemoteAddress = target;
    d->Rec.RemotePort = d->Port;
    connect(socket, &QTcpSocket::connected, this, [this] { d->Connected(); });
    connect(socket, &QTcpSocket::readyRead, this, [this] { d->ReadReady(); });
    connect(socket, &QTcpSocket::disconnected, this, [this] { d->Close(); });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, handle](QAbstractSocket::SocketError error) {
                if (!d->InConnectCall) {
                    d->SocketFailed(error);
                    return;
                }
                // Found inside connectToHost: reported after ConnectSocket returns.
                QMetaObject::invokeMethod(
                    this,
                    [this, handle, error] {
                        if (handle == d->Handle && d->Socket)
                            d->SocketFailed(error);
                    },
                    Qt::QueuedConnection);
            });
    d->ConnectTimer.start();
    d->InConnectCall = true;
    socket->connectToHost(target, d->Port);
    d->InConnectCall = false;
    return handle;
}

void TIpClient::PutString(const QByteArray &text, bool closeAfterSend)
{
    QTcpSocket *socket = d->Socket.get();
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
        throw ESocketError(WinSock::WSAENOTCONN, QStringLiteral("Send"));
    if (!text.isEmpty() && socket->write(text) != text.size())
        throw ESocketError(WinSock::WSAENOTCONN, QStringLiteral("Send"));
    if (closeAfterSend) {
        const TIpSocket handle = d->Handle;
        QMetaObject::invokeMethod(
            this,
            [this, handle] {
                if (handle == d->Handle)
                    d->Close();
            },
            Qt::QueuedConnection);
    }
}

void TIpClient::CloseSocket()
{
    d->Close();
}

bool TIpClient::Connected() const
{
    return d->IsConnected;
}

QString TIpClient::GetLocalHost()
{
    return QHostInfo::localHostName();
}
