#pragma once

#include <QWidget>

namespace Ui {
class TfrmMain;
}

class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

private:
    Ui::TfrmMain *ui;
};
