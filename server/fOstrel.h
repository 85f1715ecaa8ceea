// The server window: owns the TCP server, the connection slots and the transcript;
// starts the service when first shown and routes what the clients say.
#pragma once

#include "ConnectionLog.h"
#include "IpServer.h"
#include "NullTranscript.h"
#include "UserSlots.h"
#include "uChatCommon.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QTreeWidgetItem;

namespace Ui {
class TfrmMain;
}

class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The window's handlers, public so that the program frame and tests can drive them.
    void btnStartClick(); // raises ESocketError when the port cannot be opened
    void btnStopClick();
    void EnableBtns(bool running);
    void lvConnUsersClick();
    void btnCloseConnClick();
    void btnCloseAllConnClick();
    void miInfoAboutClick();

    QString LocalHostInfo() const { return FLocalHostInfo; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery();

    void IpServer1Status(TIpSocket socket, TIpStatusEvent event, const TIpConnRec &connection);
    void IpServer1ReadLine(TIpSocket socket, const QByteArray &line);
    void ClientConnected(TIpSocket socket, const TIpConnRec &connection);
    void ClientDisconnected(TIpSocket socket, const TIpConnRec &connection);
    void HostNameKnown(int socket, const QString &hostName);
    void RemoveUserRow(int socket);

    // Routing of the lines that reach the server.
    void WorkLine(int msgType, const QByteArray &name, const QByteArray &recipient,
                  const QByteArray &body, quint32 socket);
    void ChatHello(const QByteArray &name, quint32 socket);
    void RelayTalk(const QByteArray &body, quint32 socket);
    void SendPrivateMsg(const QByteArray &recipient, const QByteArray &body, quint32 socket);
    void BroadcastMsg(QByteArray line);
    void SendUserList();
    void AnnounceLeave(const QByteArray &name, int socket);

    // Writes wire bytes to one connection; a connection that fails is closed afterwards.
    void SendTo(int socket, const QByteArray &wire);
    void ScheduleClose(int socket);

    void AppendServerLine(const QString &text);
    static QString Now();

    Ui::TfrmMain *ui;
    std::unique_ptr<TIpServer> IpServer1;
    QMenu *PopupMenu1 = nullptr;
    QAction *miInfoAbout = nullptr;

    TUserSlots FUsers;
    QString FLocalHostInfo;
    TChatLineEvent FWorkLine;
    TNullTranscript FHiddenTranscript;
    std::unique_ptr<TConnectionLog> FLog;
    // The user-table row of each connection that said hello, by its handle.
    QHash<int, QTreeWidgetItem *> FRows;
    QSet<int> FPendingClose;
};

// The program's one server window.
extern TfrmMain *frmMain;
