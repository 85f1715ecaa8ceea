// The headless server as a process of its own: started, its standard output read line
// by line as it comes, stopped with a signal as a service manager stops it.
#pragma once

#include <QProcess>
#include <QStringList>

#include <csignal>

class TOstreldProcess : public QObject
{
    Q_OBJECT

public:
    // The program file the build made.
    static QString ProgramFile();

    explicit TOstreldProcess(QObject *parent = nullptr);
    ~TOstreldProcess() override;

    // Runs it through a command that ends in exec (`ip netns exec ns env ...`), so that the
    // signals still reach the server itself. Set before Start.
    void RunThrough(const QStringList &command);
    // Starts it and waits for its start line; false when it ended or never wrote one.
    bool Start();
    // Starts it without waiting for anything (for a start that must fail).
    void Launch();
    // Sends the signal and waits for the end; false when it did not end.
    bool Stop(int signalNumber = SIGTERM);
    bool WaitForEnd(int timeoutMs = 10000);
    bool Running() const;

    // The lines of standard output as written, each with its time stamp.
    QStringList StampedLines() const { return FLines; }
    // The same lines without the stamp: what the window's transcript shows.
    QStringList Lines(int from = 0) const;
    int LineCount() const { return int(FLines.size()); }
    QByteArray StandardError() const { return FError; }
    int ExitCode() const { return FProcess.exitCode(); }
    QProcess::ExitStatus ExitStatus() const { return FProcess.exitStatus(); }

private:
    void ReadOutput();

    QProcess FProcess;
    QByteArray FPending;
    QStringList FLines;
    QByteArray FError;
};
