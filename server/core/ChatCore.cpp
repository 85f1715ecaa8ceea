#include "ChatCore.h"

#include "SenderLine.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <type_traits>

// The protocol hands a line's connection through to the handler as it got it.
static_assert(std::is_same_v<TIpSocket, quint32>);

TChatCore::TChatCore(TTranscript &transcript, QObject *parent)
    : QObject(parent), FTranscript(transcript), FLog(transcript)
{
    FServer.SetDefaultLocalPort(ChatPort);
    connect(&FServer, &TIpServer::OnStatus, this, &TChatCore::ServerStatus);
    connect(&FServer, &TIpServer::OnReadLine, this, &TChatCore::ServerReadLine);
    connect(&FLog, &TConnectionLog::HostNameKnown, this, &TChatCore::LookupAnswered);
    connect(&FAnnouncer, &TServiceAnnouncer::Unavailable, this, &TChatCore::AnnouncementFailed);
    connect(&FAnnouncer, &TServiceAnnouncer::Established, this, &TChatCore::Announced);
    FWorkLine = [this](int msgType, const QByteArray &name, const QByteArray &recipient,
                       const QByteArray &body,
                       TIpSocket socket) { WorkLine(msgType, name, recipient, body, socket); };
}

TChatCore::~TChatCore()
{
    // The server's last disconnect events must not reach a half-destroyed core.
    FServer.disconnect(this);
}

void TChatCore::SetPort(quint16 port)
{
    FServer.SetDefaultLocalPort(port);
}

quint16 TChatCore::LocalPort() const
{
    return FServer.LocalPort();
}

bool TChatCore::Running() const
{
    return FServer.Active();
}

void TChatCore::Start()
{
    FServer.SetActive(true);
    AppendServerLine(Now() + QStringLiteral(": Ostrel wurde gestartet."));
    FAnnouncer.Announce(LocalPort());
    emit RunningChanged(true);
}

void TChatCore::Stop()
{
    // What the connections did before the stop is written before the stop line,
    // introduced as for a failed lookup if the name service has not answered yet.
    FLog.FlushAll();
    AppendServerLine(Now() + QStringLiteral(": Ostrel wurde angehalten."));
    FServer.CloseAll();
    FServer.SetActive(false);
    FAnnouncer.Withdraw();
    emit RunningChanged(false);
}

void TChatCore::CloseSocket(TIpSocket socket)
{
    try {
        FServer.CloseSocket(socket);
    } catch (const std::exception &) {
        // The connection is already gone.
    }
}

void TChatCore::CloseAll()
{
    FServer.CloseAll();
}

void TChatCore::ServerStatus(TIpSocket socket, TIpStatusEvent event, const TIpConnRec &connection)
{
    switch (event) {
    case TIpStatusEvent::stConnect:
        ClientConnected(socket, connection);
        break;
    case TIpStatusEvent::stDisconnect:
        ClientDisconnected(socket, connection);
        break;
    case TIpStatusEvent::stProgress:
        break;
    }
}

void TChatCore::ClientConnected(TIpSocket socket, const TIpConnRec &connection)
{
    const QString address = TIpServer::NetAddr2String(connection.RemoteAddress);
    FLog.Opened(socket, connection.RemoteAddress, address);
    FUsers.Occupy(socket, address, QString());
}

void TChatCore::ClientDisconnected(TIpSocket socket, const TIpConnRec &connection)
{
    const QByteArray name = FUsers.Release(socket);
    if (FRows.remove(socket))
        emit UserRemoved(socket);
    AnnounceLeave(name, socket);
    FLog.Closed(socket, connection.RemoteAddress,
                TIpServer::NetAddr2String(connection.RemoteAddress));
}

void TChatCore::LookupAnswered(TIpSocket socket, const QString &hostName)
{
    FUsers.SetHostName(socket, hostName);
    if (FRows.contains(socket))
        emit HostNameKnown(socket, hostName);
}

void TChatCore::ServerReadLine(TIpSocket socket, const QByteArray &line)
{
    if (line.isEmpty())
        return;
    TTranscript &transcript = FLog.Of(socket);
    switch (line.at(0) - '0') {
    case int(TChatMsgType::Hello):
        WorkMessage(line, socket, transcript, FWorkLine, true);
        break;
    case int(TChatMsgType::Talk):
    case int(TChatMsgType::Private): {
        // Shown and relayed only under the name registered on the connection.
        const TUserInfo *slot = FUsers.SlotOf(socket);
        if (!slot || slot->UserName.isEmpty())
            return;
        if (const auto shown = WithRegisteredSender(line, slot->UserName))
            WorkMessage(*shown, socket, transcript, FWorkLine, true);
        else
            WorkMessage(line, socket, FHiddenTranscript, FWorkLine, true);
        break;
    }
    default:
        // Info, user-list and echo lines are the server's own; from a client they mean nothing.
        break;
    }
    // Only a connection still waiting for its introduction holds lines to be checked.
    if (&transcript != &FTranscript)
        FLog.Check(socket);
}

void TChatCore::AppendServerLine(const QString &text)
{
    FTranscript.AppendLine(text);
    FTranscript.ScrollToEnd();
}

QString TChatCore::Now()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    // Qt's long time format names the time zone; the desktop's long time has none.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    const QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove(zone);
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), timeFormat);
}
