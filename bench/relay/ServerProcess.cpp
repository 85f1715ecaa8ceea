/*
 * Runs the server under test as a forked child and watches it through /proc. Start forks, and the
 * child starts a new session, sends its output to the log, adds the extra environment and execs;
 * the parent keeps only the pid. Running polls waitpid without blocking and latches FReaped, and
 * WaitListening, CpuNs and StatusKiB all call it first, so a reaped pid is not read again. Stop
 * sends SIGTERM, then SIGKILL after the grace time, and always leaves FPid at -1.
 */
#include "ServerProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

ServerProcess::~ServerProcess()
{
    Stop();
}

bool ServerProcess::Start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                          const std::string &logPath)
{
    // Checked before forking, so a missing or non-executable program fails in the parent instead
    // of as a child exiting with 127.
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::setsid();
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        // putenv keeps pointers into these strings, which stay alive until execv replaces the
        // child.
        for (const std::string &e : env)
            ::putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    FPid = pid;
    FReaped = false;
    return true;
}

bool ServerProcess::PortListening(uint16_t port)
{
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line); // header
    char wanted[8];
    // The port as four uppercase hex digits: 3000 gives ":0BB8", matched at the end of the local
    // address column.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A in /proc/net/tcp is TCP LISTEN; only this IPv4 table is read.
        if (state == "0A" && local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0)
            return true;
    }
    return false;
}

bool ServerProcess::WaitListening(uint16_t port, int timeoutMs) const
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (!Running())
            return false;
        if (PortListening(port))
            return true;
        SleepMs(50);
    }
    return false;
}

bool ServerProcess::Running() const
{
    if (FPid <= 0 || FReaped)
        return false;
    int status = 0;
    // 0 means still running; any other result, exit or error, latches FReaped.
    if (::waitpid(FPid, &status, WNOHANG) == 0)
        return true;
    FReaped = true;
    return false;
}

void ServerProcess::Stop(int graceMs)
{
    if (FPid <= 0)
        return;
    if (!Running()) {
        FPid = -1;
        return;
    }
    ::kill(FPid, SIGTERM);
    int status = 0;
    // Polls every 20 ms until graceMs is used up, then falls through to SIGKILL.
    for (int waited = 0; waited < graceMs; waited += 20) {
        if (::waitpid(FPid, &status, WNOHANG) != 0) {
            FReaped = true;
            FPid = -1;
            return;
        }
        SleepMs(20);
    }
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, &status, 0);
    FReaped = true;
    FPid = -1;
}

int64_t ServerProcess::CpuNs() const
{
    if (!Running())
        return -1;
    const std::string taskDir = "/proc/" + std::to_string(FPid) + "/task";
    DIR *dir = ::opendir(taskDir.c_str());
    if (!dir)
        return -1;
    int64_t total = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        // The first field of schedstat is time on CPU in nanoseconds; a thread that ends before it
        // is read adds nothing.
        std::ifstream stat(taskDir + '/' + entry->d_name + "/schedstat");
        int64_t onCpu = 0;
        if (stat >> onCpu)
            total += onCpu;
    }
    ::closedir(dir);
    return total;
}

long ServerProcess::PeakRssKiB() const
{
    return StatusKiB("VmHWM:");
}

long ServerProcess::RssKiB() const
{
    return StatusKiB("VmRSS:");
}

long ServerProcess::StatusKiB(const char *field) const
{
    if (!Running())
        return -1;
    std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
    const size_t size = std::strlen(field);
    std::string line;
    while (std::getline(status, line)) {
        // For "VmHWM:   12345 kB", strtol skips the blanks and stops before " kB", giving 12345.
        if (line.compare(0, size, field) == 0)
            return std::strtol(line.c_str() + size, nullptr, 10);
    }
    return -1;
}
