// The server window: shows the chat core it owns (its transcript, its users, whether
// it runs) and maps the buttons to the core's operations; starts when first shown.
#pragma once

#include "ChatCore.h"

#include <QHash>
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
    TChatCore &Core() { return *FCore; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery();

    // What the core reports.
    void CoreRunningChanged(bool running);
    void UserAdded(TIpSocket socket, const QString &name, const QString &address,
                   const QString &hostName);
    void UserRenamed(TIpSocket socket, const QString &name);
    void HostNameKnown(TIpSocket socket, const QString &hostName);
    void RemoveUserRow(TIpSocket socket);

    std::unique_ptr<Ui::TfrmMain> ui;
    std::unique_ptr<TChatCore> FCore;
    QMenu *PopupMenu1 = nullptr;
    QAction *miInfoAbout = nullptr;

    QString FLocalHostInfo;
    // The user-table row of each connection that said hello, by its handle.
    QHash<TIpSocket, QTreeWidgetItem *> FRows;
};

// The program's one server window.
extern TfrmMain *frmMain;
