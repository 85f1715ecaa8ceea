// The about box shared by the three programs: product name, version, rights notice,
// the program icon and the credits of the libraries the program is built with.
#pragma once

#include "VersionInfo.h"

#include <QDialog>

class QLabel;

namespace Ui {
class TfrmAbout;
}

class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    // Reads this program's own version information.
    explicit TfrmAbout(QWidget *parent = nullptr);
    TfrmAbout(const TVersionInfo &versionInfo, QWidget *parent = nullptr);
    ~TfrmAbout() override;

    // The credits text (lines separated by CR LF) and appending to it.
    QString Components() const;
    void AppendComponents(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ShowComponents();

    Ui::TfrmAbout *ui;
    const TVersionInfo FVersionInfo;
    QString FComponents;
};

// The program's one about box, created at start after the other windows.
extern TfrmAbout *frmAbout;

// The credit a main window appends when it is shown: the lines for the network
// components; the web address indented by urlIndent blanks.
QString NetworkComponentsCredit(int urlIndent);
