/*
 * Runs the headless server as a child process and turns its standard output into lines as they
 * arrive, while standard error is kept whole. Start waits for the first line, Stop sends a signal,
 * and WaitForEnd collects whatever was still unread.
 */
#include "OstreldProcess.h"

#include <QTest>

#include <sys/types.h>

namespace {
// "2026-12-17T10:15:02 "
constexpr qsizetype StampLength = 20;
} // namespace

QString TOstreldProcess::ProgramFile()
{
    return QStringLiteral(OSTRELD_FILE);
}

TOstreldProcess::TOstreldProcess(QObject *parent) : QObject(parent)
{
    FProcess.setProgram(ProgramFile());
    connect(&FProcess, &QProcess::readyReadStandardOutput, this, &TOstreldProcess::ReadOutput);
    connect(&FProcess, &QProcess::readyReadStandardError, this,
            [this] { FError += FProcess.readAllStandardError(); });
}

TOstreldProcess::~TOstreldProcess()
{
    if (Running()) {
        FProcess.kill();
        // The process is killed and waited for so that the QProcess is not destroyed while its
        // child still runs.
        WaitForEnd();
    }
}

void TOstreldProcess::RunThrough(const QStringList &command)
{
    FProcess.setProgram(command.first());
    // The server file goes last, so {"env", "X=1"} runs env with X=1 and then the program file;
    // this replaces the program set in the constructor.
    FProcess.setArguments(command.mid(1) << ProgramFile());
}

void TOstreldProcess::Launch()
{
    FProcess.start();
}

bool TOstreldProcess::Start()
{
    Launch();
    // Waiting ends at the first line or when the process has ended, up to 10 s; a process that
    // ended without writing anything fails the second check.
    return QTest::qWaitFor(
               [this] { return !FLines.isEmpty() || FProcess.state() == QProcess::NotRunning; },
               10000) &&
           !FLines.isEmpty() &&
           FLines.first().endsWith(QStringLiteral(": Ostrel wurde gestartet."));
}

bool TOstreldProcess::Running() const
{
    return FProcess.state() != QProcess::NotRunning;
}

bool TOstreldProcess::Stop(int signalNumber)
{
    const qint64 pid = FProcess.processId();
    // processId is 0 when no process runs, so no signal is sent in that case.
    if (pid <= 0)
        return false;
    ::kill(pid_t(pid), signalNumber);
    return WaitForEnd();
}

bool TOstreldProcess::WaitForEnd(int timeoutMs)
{
    const bool ended = QTest::qWaitFor([this] { return !Running(); }, timeoutMs);
    // Output written just before the end may not have come through the signals yet, so both
    // channels are drained here.
    ReadOutput();
    FError += FProcess.readAllStandardError();
    return ended;
}

QStringList TOstreldProcess::Lines(int from) const
{
    QStringList lines;
    for (qsizetype i = from; i < FLines.size(); ++i)
        lines << FLines.at(i).mid(StampLength);
    return lines;
}

void TOstreldProcess::ReadOutput()
{
    FPending += FProcess.readAllStandardOutput();
    qsizetype start = 0;
    // A tail without '\n' stays in FPending until more output completes it.
    for (qsizetype end; (end = FPending.indexOf('\n', start)) >= 0; start = end + 1)
        FLines << QString::fromUtf8(FPending.mid(start, end - start));
    FPending.remove(0, start);
}
