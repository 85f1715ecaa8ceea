// The client's main window: login, the connection to the server, the transcript, the
// participant list, writing and sending public and private messages, and the ticker.
#pragma once

#include "IpTypes.h"
#include "Transcript.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QPushButton;
class TDesktopNotice;
class TIcmpEcho;
class TIpClient;

// The window lives in a namespace of its own so that it can share a test program with the
// server's window of the same name.
namespace Brisko {

namespace Ui {
class TfrmMain;
}

class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    // Takes ownership of the echo layer; without one the window uses the real TIpIcmp.
    explicit TfrmMain(TIcmpEcho *echo = nullptr, QWidget *parent = nullptr);
    ~TfrmMain() override;

    QString IPAdress() const { return FIPAdress; }
    QString UserName() const { return FUserName; }
    QString LocalHostInfo() const { return FLocalHostInfo; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void btnConnectDisconnectClick();
    void IpIcmp1PingComplete(TIcmpEcho *icmp, const QStringList &replies, bool pingOK);
    void DoConnect();
    void IpClient1Status(TIpSocket socket, TIpStatusEvent event, const TIpConnRec &connection);
    void IpClient1ReadLine(TIpSocket socket, const QByteArray &line);
    void IpClient1Error(TIpSocket socket, int errCode, const QString &errStr);
    void DoDisconnect();
    void SetBtnLoginMode();
    void btnExitClick();
    void btnSendClick();
    void cbPrivateMsgClick();
    void WorkLine(int msgType, const QByteArray &name, const QByteArray &recipient,
                  const QByteArray &body, TIpSocket socket);
    void NoticeMessage(bool isPrivate, const QString &sender, const QByteArray &body);
    void lblInfoDblClick();
    void miInfoAboutClick();

    void SetDefaultButton(QPushButton *button);
    void SetIndicator(bool connected);
    void SetTicker(const QString &text);
    void WriteStyledLine(TextColor color, FontStyles styles, const QString &line);
    // Below a failure text: what it most likely means and what to try.
    void WriteHint(const QString &line);
    void ApplyDesignFonts();

    std::unique_ptr<Ui::TfrmMain> ui;
    TIpClient *IpClient1;
    TIcmpEcho *IpIcmp1;
    QMenu *PopupMenu1;
    TDesktopNotice *FNotice;
    QAction *miInfoAbout;
    QPushButton *FDefaultButton = nullptr; // Enter presses it where no control takes Enter

    QString FIPAdress;
    QString FUserName;
    QString FLocalHostInfo;
    // This login's connection stood; whether it ended before the server sent anything.
    bool FConnectionStood = false;
    bool FClosedWithoutLine = false;
    bool FClosingOurselves = false; // a logout or an error, not the server, ends it
};

// The program's main window, created first at start.
extern TfrmMain *frmMain;

} // namespace Brisko
