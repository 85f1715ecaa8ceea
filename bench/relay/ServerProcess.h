// ServerProcess: the server under test as a child process of the benchmark. Started in a
// process group of its own, watched through /proc (CPU time of all its threads, peak
// memory, its listening port) and stopped through its own pid only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

class ServerProcess
{
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    ~ServerProcess();

    // Starts argv[0] with the given arguments and extra environment ("NAME=value");
    // output goes to logPath. Returns false when the program cannot be started.
    bool Start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const std::string &logPath);
    // Waits until the port listens on IPv4 (read from /proc/net/tcp, no probe connection).
    bool WaitListening(uint16_t port, int timeoutMs) const;
    bool Running() const;
    // SIGTERM, SIGKILL after graceMs; reaps the child.
    void Stop(int graceMs = 5000);

    pid_t Pid() const { return FPid; }
    // On-CPU nanoseconds of all threads so far (schedstat), -1 when unreadable.
    int64_t CpuNs() const;
    // Peak resident set (VmHWM) in KiB, -1 when unreadable.
    long PeakRssKiB() const;
    // Resident set right now (VmRSS) in KiB, -1 when unreadable.
    long RssKiB() const;

    static bool PortListening(uint16_t port);

private:
    long StatusKiB(const char *field) const;

    pid_t FPid = -1;
    mutable bool FReaped = false; // exited and reaped: the pid may belong to another process
};
