// The unhandled-error report: caption "<title> - Anwendungsfehler", the message, the
// exception's class and address, and "&Details" unfolding the stack, the system and the
// chain of active controls. Ctrl+C copies the whole report. Made for one report each.
#pragma once

#include "ErrorReport.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TVekExceptDlg : public QDialog
{
    Q_OBJECT

public:
    TVekExceptDlg(const QString &applicationTitle, const TErrorReport &report,
                  QWidget *parent = nullptr);
    ~TVekExceptDlg() override;

    QString ReportText() const;
    void CopyReportToClipboard() const;

    QLabel *lblMessage = nullptr;
    QLabel *lblSummary = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnDetails = nullptr;
    QPlainTextEdit *memDetails = nullptr;

private:
    void btnDetailsToggled(bool checked);

    const TErrorReport FReport;
};
