/*
 * Turns SIGTERM and SIGINT into a Qt signal through a pipe. The constructor opens a non-blocking
 * pipe, watches its read end with a socket notifier, and installs the handler for both signals.
 * The handler writes the signal number as one byte into the pipe. ReadPipe then reads every
 * waiting byte in the event loop and emits Received for each. The pipe ends are file-scope
 * globals, because the static handler can reach nothing else; -1 in them means no instance exists.
 */
#include "StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {
// The handler can reach nothing but these.
int gPipe[2] = {-1, -1};
constexpr int StopSignalNumbers[] = {SIGTERM, SIGINT};
} // namespace

TStopSignals::TStopSignals(QObject *parent) : QObject(parent)
{
    // A read end other than -1 means another instance still owns the pipe and the handler.
    if (gPipe[0] != -1)
        throw std::logic_error("TStopSignals: one instance at a time");
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("TStopSignals: no pipe");
    FNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TStopSignals::ReadPipe);
    struct sigaction action = {};
    action.sa_handler = &TStopSignals::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : StopSignalNumbers)
        ::sigaction(number, &action, nullptr);
}

// Default handling is restored before the pipe is closed, so no handler can write to a closed
// descriptor.
TStopSignals::~TStopSignals()
{
    for (const int number : StopSignalNumbers)
        std::signal(number, SIG_DFL);
    FNotifier.reset();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TStopSignals::Handler(int signalNumber)
{
    // write may change errno, and the code the signal interrupted must find errno as it left it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

void TStopSignals::ReadPipe()
{
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1)
        emit Received(byte);
}
