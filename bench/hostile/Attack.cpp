#include "Attack.h"

#include <algorithm>

bool Attacker::Join(const std::string &name, int timeoutMs)
{
    if (!Conn.Open())
        return false;
    Name = Conn.Register(name, timeoutMs);
    if (Name.empty())
        return false;
    In.Start(Conn);
    return true;
}

bool WaitUntil(const std::function<bool()> &done, int64_t deadlineNs)
{
    while (!done()) {
        if (wire::NowNs() >= deadlineNs)
            return false;
        wire::SleepMs(5);
    }
    return true;
}

bool WaitQuiet(const ServerProcess &server, double maxShare, int64_t deadlineNs)
{
    int calm = 0;
    int64_t cpu = server.CpuNs();
    while (calm < 2) {
        if (cpu < 0 || wire::NowNs() >= deadlineNs)
            return false;
        wire::SleepMs(200);
        const int64_t now = server.CpuNs();
        calm = now >= 0 && double(now - cpu) <= maxShare * 200e6 ? calm + 1 : 0;
        cpu = now;
    }
    return true;
}

double SecondsSince(int64_t startNs)
{
    return double(wire::NowNs() - startNs) / 1e9;
}

int64_t Earlier(int64_t deadlineNs, int ms)
{
    return std::min(deadlineNs, wire::InMs(ms));
}
