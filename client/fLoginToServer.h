// The login dialog: the server's address and the user name, both required.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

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

private:
    void btnOKClick();

    std::unique_ptr<Ui::TfrmLoginToServer> ui;
};

// The program's one login dialog, created at start after the main window.
extern TfrmLoginToServer *frmLoginToServer;
