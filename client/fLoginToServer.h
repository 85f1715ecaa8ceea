// The login dialog: the server's address and the user name, both required. While it is
// open, the chat servers found on the local network are offered in the address field.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class TServerCompleter;
class TServerOffers;

namespace Ui {
class TfrmLoginToServer;
}

class TfrmLoginToServer : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmLoginToServer(QWidget *parent = nullptr);
    ~TfrmLoginToServer() override;

    // The fields' texts without the characters up to U+0020 at either end.
    QString GetIPAdress() const;
    QString GetUserName() const;

    // The servers offered in the address field.
    const TServerOffers &Offers() const { return *FOffers; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void btnOKClick();
    void DescribeOffers();

    std::unique_ptr<Ui::TfrmLoginToServer> ui;
    TServerOffers *FOffers;
    TServerCompleter *FCompleter;
};

// The program's one login dialog, created at start after the main window.
extern TfrmLoginToServer *frmLoginToServer;
