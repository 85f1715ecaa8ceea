// The chat server without any window: the TCP server on port 3000, the 15 connection
// slots, the routing of hello, talk and private lines, the join and leave notices and
// user lists, and the per-connection transcript. While it runs, it is announced on the
// local network (DNS-SD through Avahi) so that clients can find it. Whoever shows it (the server
// window, the headless program) gives it a transcript to write into and follows its signals.
#pragma once

#include "ConnectionLog.h"
#include "IpServer.h"
#include "NullTranscript.h"
#include "ServiceAnnouncer.h"
#include "UserSlots.h"
#include "uChatCommon.h"

#include <QObject>
#include <QSet>

#include <memory>

class TChatCore : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 ChatPort = 3000;

    // The transcript must outlive the core.
    explicit TChatCore(TTranscript &transcript, QObject *parent = nullptr);
    ~TChatCore() override;

    // Port 0 picks a free one (tests); set before Start.
    void SetPort(quint16 port);
    // The port listened on; 0 while stopped.
    quint16 LocalPort() const;
    bool Running() const;

    // Listens and writes the start line; raises ESocketError when the port cannot be
    // opened, and then nothing has changed.
    void Start();
    // Writes what waits for a lookup, the stop line, then closes every connection, the
    // newest first, each with its leave notice, and stops listening.
    void Stop();
    // Closes one connection (its leave notice follows); an unknown handle is no fault.
    void CloseSocket(TIpSocket socket);
    // Closes every connection and goes on listening.
    void CloseAll();

    const TUserSlots &Users() const { return FUsers; }

signals:
    // A connection said hello for the first time: its row in a table of users.
    void UserAdded(TIpSocket socket, const QString &name, const QString &address,
                   const QString &hostName);
    // A further hello registered another name for the connection.
    void UserRenamed(TIpSocket socket, const QString &name);
    // The reverse lookup named the host of an open connection (empty when it failed).
    void HostNameKnown(TIpSocket socket, const QString &hostName);
    // The connection is gone; only connections that were added are removed.
    void UserRemoved(TIpSocket socket);
    void RunningChanged(bool running);
    // The server could not be announced on the local network (no Avahi daemon, say);
    // it serves all the same. `reason` is a line for a log.
    void AnnouncementFailed(const QString &reason);
    // The local network knows the server under `name`.
    void Announced(const QString &name);

private:
    void ServerStatus(TIpSocket socket, TIpStatusEvent event, const TIpConnRec &connection);
    void ServerReadLine(TIpSocket socket, const QByteArray &line);
    void ClientConnected(TIpSocket socket, const TIpConnRec &connection);
    void ClientDisconnected(TIpSocket socket, const TIpConnRec &connection);
    void LookupAnswered(TIpSocket socket, const QString &hostName);

    // Routing of the lines that reach the server.
    void WorkLine(int msgType, const QByteArray &name, const QByteArray &recipient,
                  const QByteArray &body, TIpSocket socket);
    void ChatHello(const QByteArray &name, TIpSocket socket);
    void RelayTalk(const QByteArray &body, TIpSocket socket);
    void SendPrivateMsg(const QByteArray &recipient, const QByteArray &body, TIpSocket socket);
    void BroadcastMsg(QByteArray line);
    void SendUserList();
    void AnnounceLeave(const QByteArray &name, TIpSocket socket);

    // Writes wire bytes to one connection; a connection that fails is closed afterwards.
    void SendTo(TIpSocket socket, const QByteArray &wire);
    void ScheduleClose(TIpSocket socket);

    void AppendServerLine(const QString &text);
    static QString Now();

    TTranscript &FTranscript;
    TIpServer FServer;
    TUserSlots FUsers;
    TChatLineEvent FWorkLine;
    TNullTranscript FHiddenTranscript;
    TConnectionLog FLog;
    TServiceAnnouncer FAnnouncer;
    // The connections that said hello and so have a row.
    QSet<TIpSocket> FRows;
    QSet<TIpSocket> FPendingClose;
};
