// The application object of every program: it reports what a window handler throws
// (the unhandled-error report with its log) and the program goes on. It also gives
// the program its icon, found by the program name in the version information, and
// loads Qt's German translation.
#pragma once

#include <QApplication>
#include <QTranslator>

class TVekApplication : public QApplication
{
    Q_OBJECT

public:
    TVekApplication(int &argc, char **argv);
    ~TVekApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // True while the report of an unhandled error is shown.
    bool IsReportOpen() const { return FReportOpen; }

private:
    void ReportCurrentException();

    bool FReportOpen = false;
    QTranslator FQtTranslator;
};
