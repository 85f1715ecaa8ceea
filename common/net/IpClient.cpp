/*
 * Runs one line-mode TCP connection at a time. ConnectSocket resolves the address, creates a
 * TTcpStream, wires its signals to the Private handlers and starts a timed non-blocking connect.
 * Incoming chunks are counted into the TIpConnRec, cut into lines by the framer and queued in a
 * per-connection inbox; reading pauses while that inbox is full and resumes when it drains.
 * Connect, time-out and stream failures go through Fail, which emits OnError and closes if the
 * handler did not. Close pushes the unread bytes through the framer, reports the disconnect and
 * then queues those final lines; the handle tells callbacks of a replaced connection apart.
 */
#include "IpClient.h"

#include "LineFramer.h"
#include "LineInbox.h"
#include "SocketError.h"
#include "SocketErrorMap.h"
#include "SocketHandles.h"
#include "TcpStream.h"

#include <QHostInfo>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

constexpr quint16 StandardPort = 3000;
// In milliseconds: a connect still unfinished after 20 s fails with WSAETIMEDOUT unless
// SetConnectTimeout changes it.
constexpr int StandardConnectTimeout = 20000;

// Dotted text as it is, else the first IPv4 address of the name; null when unresolvable.
QHostAddress Resolve(const QString &address)
{
    QHostAddress parsed;
    // A literal is taken without any lookup; only a literal that is not IPv4 goes on to the name
    // lookup below.
    if (parsed.setAddress(address) && parsed.protocol() == QAbstractSocket::IPv4Protocol)
        return parsed;
    // Blank text gives a null address, which ConnectSocket reports as WSAHOST_NOT_FOUND.
    if (address.trimmed().isEmpty())
        return {};
    // Blocks until the name lookup finishes.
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
        ConnectTimer.setInterval(StandardConnectTimeout);
        // Fails whatever connection is current; Fail ignores it when there is no stream.
        QObject::connect(&ConnectTimer, &QTimer::timeout, q, [this] {
            Fail(Handle, WinSock::WSAETIMEDOUT, QStringLiteral("Fd_Connect"));
        });
    }

    void Connected();
    void DataReceived(const QByteArray &chunk);
    void Fail(TIpSocket handle, int code, const QString &api);
    void PostFailure(TIpSocket handle, int code, const QString &api);
    void Close();
    std::shared_ptr<TLineInbox> NewInbox(TIpSocket handle);

    TIpClient *q;
    quint16 Port = StandardPort;
    QTimer ConnectTimer;
    // The connection object: exists from ConnectSocket until it is closed.
    std::unique_ptr<TTcpStream> Stream;
    TIpSocket Handle = 0;
    TIpConnRec Rec;
    TLineFramer Framer{TIpClient::MaxLineBuf};
    std::shared_ptr<TLineInbox> Inbox;
};

void TIpClient::Private::Connected()
{
    ConnectTimer.stop();
    Rec = Stream->Endpoints(); // nothing can have been read before the connect
    emit q->OnStatus(Handle, TIpStatusEvent::stConnect, Rec);
}

void TIpClient::Private::DataReceived(const QByteArray &chunk)
{
    // Counts raw bytes, including those of a line not yet complete.
    Rec.BytesReceived += chunk.size();
    TLineBatch batch;
    Framer.Feed(chunk, batch);
    if (!batch.IsEmpty())
        Inbox->Add(std::move(batch));
    // A flood waits with the kernel while the handlers work through what came.
    if (Inbox->IsFull())
        Stream->SetReading(false);
}

std::shared_ptr<TLineInbox> TIpClient::Private::NewInbox(TIpSocket handle)
{
    TLineInbox::THandlers handlers = LayerEvents(q, handle);
    // Checks the captured handle, so an old inbox that drains after a newer ConnectSocket cannot
    // resume the new stream.
    handlers.Drained = [this, handle] {
        if (Stream && Handle == handle)
            Stream->SetReading(true);
    };
    return std::make_shared<TLineInbox>(q, std::move(handlers));
}

void TIpClient::Private::Fail(TIpSocket handle, int code, const QString &api)
{
    // Drops stale reports, such as a queued PostFailure for a connection that a later
    // ConnectSocket already replaced.
    if (!Stream || handle != Handle)
        return;
    ConnectTimer.stop();
    QPointer<TIpClient> alive(q);
    emit q->OnError(handle, code, WinSock::ErrorText(code, api));
    // The handler usually closes; if it did not, the broken connection ends here.
    if (alive && Stream && Handle == handle)
        Close();
}

void TIpClient::Private::PostFailure(TIpSocket handle, int code, const QString &api)
{
    // Like every outcome of a connect, reported after ConnectSocket has returned.
    QMetaObject::invokeMethod(
        q, [this, handle, code, api] { Fail(handle, code, api); }, Qt::QueuedConnection);
}

void TIpClient::Private::Close()
{
    if (!Stream)
        return;
    ConnectTimer.stop();
    // Stream is null while the signals below run, so a re-entrant Close or Fail returns early.
    TTcpStream *stream = Stream.release(); // deleted later, below
    // No further signals from the dying stream reach this client.
    stream->disconnect(q);
    TLineBatch batch;
    // Bytes still buffered are framed, so complete lines are not lost; Reset then drops any
    // partial line.
    const QByteArray rest = stream->ReadOut();
    Rec.BytesReceived += rest.size();
    Framer.Feed(rest, batch);
    stream->Close();
    stream->deleteLater(); // we may be inside one of its signals
    Framer.Reset();

    // Handle and Inbox are copied because a handler may call ConnectSocket, which replaces both;
    // the final lines still go to the old inbox.
    const TIpSocket handle = Handle;
    QPointer<TIpClient> alive(q);
    const std::shared_ptr<TLineInbox> inbox = Inbox;
    emit q->OnStatus(handle, TIpStatusEvent::stDisconnect, Rec);
    // Lines read while closing come after the disconnect, behind those still waiting.
    if (alive && !batch.IsEmpty())
        inbox->Add(std::move(batch));
}

TIpClient::TIpClient(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

TIpClient::~TIpClient()
{
    // Keeps the stream, destroyed along with d, from signalling into a half-destroyed client.
    if (d->Stream)
        d->Stream->disconnect(this);
}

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
    // A fresh handle per connect lets events of an earlier connection be told apart.
    d->Handle = NewSocketHandle();
    d->Rec = TIpConnRec();
    d->Framer.Reset();
    d->Stream = std::make_unique<TTcpStream>();
    const TIpSocket handle = d->Handle;
    d->Inbox = d->NewInbox(handle);

    const QHostAddress target = Resolve(address);
    // The stream exists but never connects; the queued failure emits 11001 and then closes, which
    // also emits the disconnect status.
    if (target.isNull()) {
        d->PostFailure(handle, WinSock::WSAHOST_NOT_FOUND,
                       WinSock::Description(WinSock::WSAHOST_NOT_FOUND));
        return handle;
    }
    d->Rec.RemoteAddress = target;
    d->Rec.RemotePort = d->Port;
    TTcpStream *stream = d->Stream.get();
    connect(stream, &TTcpStream::Connected, this, [this] { d->Connected(); });
    connect(stream, &TTcpStream::DataReceived, this,
            [this](const QByteArray &chunk) { d->DataReceived(chunk); });
    connect(stream, &TTcpStream::PeerClosed, this, [this] { d->Close(); });
    connect(stream, &TTcpStream::Failed, this,
            [this, handle](int error, bool whileConnecting, bool whileSending) {
                const QString api = whileConnecting ? QStringLiteral("Fd_Connect")
                                    : whileSending  ? QStringLiteral("Fd_Write")
                                                    : QStringLiteral("Fd_Read");
                d->Fail(handle, WinSock::FromErrno(error), api);
            });
    // StartConnect reports an immediate failure as an errno value, 0 when the connect is under
    // way.
    if (const int error = stream->StartConnect(target, d->Port); error != 0) {
        d->PostFailure(handle, WinSock::FromErrno(error), QStringLiteral("Fd_Connect"));
        return handle;
    }
    // The timer runs only once a connect has actually started.
    d->ConnectTimer.start();
    return handle;
}

void TIpClient::PutString(const QByteArray &text, bool closeAfterSend)
{
    if (!d->Stream || !d->Stream->IsOpen())
        throw ESocketError(WinSock::WSAENOTCONN, QStringLiteral("Send"));
    d->Stream->Write(text);
    if (closeAfterSend) {
        const TIpSocket handle = d->Handle;
        // The close runs later from the event loop, and only if no ConnectSocket has replaced this
        // connection in between.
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
    // False both without a stream and while a connect is still pending.
    return d->Stream && d->Stream->IsConnected();
}

QString TIpClient::GetLocalHost()
{
    // Only the local host name; no lookup.
    return QHostInfo::localHostName();
}
