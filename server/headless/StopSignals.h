// SIGTERM and SIGINT as a Qt signal: the handler only writes the signal's number into a
// pipe, and a socket notifier reads it in the event loop, where the real work is done.
// One instance at a time; the default handling comes back when it is destroyed.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

class TStopSignals : public QObject
{
    Q_OBJECT

public:
    explicit TStopSignals(QObject *parent = nullptr);
    ~TStopSignals() override;

signals:
    void Received(int signalNumber);

private:
    void ReadPipe();
    static void Handler(int signalNumber);

    std::unique_ptr<QSocketNotifier> FNotifier;
};
