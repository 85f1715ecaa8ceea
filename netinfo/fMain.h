// The Lumask window: the local network facts in a panel at the top, and a ping of any
// address or host name with one line per result and a statistics block.
#pragma once

#include <QWidget>

#include <memory>

class QMenu;
class TIcmpEcho;
struct TIpExtendedEchoInfo;

namespace Ui {
class TfrmMain;
}

class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    // Takes ownership of echo; without one the window pings with a TIpIcmp.
    explicit TfrmMain(TIcmpEcho *echo = nullptr, QWidget *parent = nullptr);
    ~TfrmMain() override;

    void FormShow();
    void UpdateData();
    void miUpdateClick();
    void miInfoAboutClick();
    // Raises what the echo component raises for an address it cannot resolve.
    void btnPingClick();
    void IpIcmp1IcmpEcho(TIcmpEcho *icmp, const TIpExtendedEchoInfo &echoInfo,
                         const QString &echoFrom);
    void IpIcmp1PingComplete(TIcmpEcho *icmp, const QStringList &replies, bool pingOK);

    QMenu *PopupMenu1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetupEcho();
    void SetupFonts();
    void AddLine(const QString &line);

    std::unique_ptr<Ui::TfrmMain> ui;
    TIcmpEcho *IpIcmp1;
    // Results are shown only while the run that the window started last is open, so
    // nothing of an earlier or a failed run reaches the response area.
    bool FRunOpen = false;
};

// The program's main window, created first at start.
extern TfrmMain *frmMain;
