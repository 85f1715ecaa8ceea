// The application object of every program: it reports what a window handler throws
// (the unhandled-error report with its log) and the program goes on.
#pragma once

#include <QApplication>

class TVekApplication : public QApplication
{
    Q_OBJECT

public:
    TVekApplication(int &argc, char **argv);
    ~TVekApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};
