// The application object of a program without windows: what a handler throws is
// reported on standard error (the report of the windowed programs, as text) and the
// program goes on.
#pragma once

#include <QCoreApplication>

class TConsoleApplication : public QCoreApplication
{
    Q_OBJECT

public:
    TConsoleApplication(int &argc, char **argv);
    ~TConsoleApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};
