// Ping run in which no host answers: how long after the start the run completes, against
// one time-out (four requests in flight at once). Runs in a network namespace of its own
// (root), where a link with no one at its far end swallows every request, so nothing leaves this
// process's own little network. Prints figures; no test.
#include "IpIcmp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const SilentHost = "198.18.0.2"; // across the silent link: never answers

bool MakeOwnNetwork()
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "needs root for a network namespace of its own\n");
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare(CLONE_NEWNET)");
        return false;
    }
    // The commands run in the new namespace, which this process alone holds.
    // A veth pair whose far end has no address, and a fixed neighbour entry so no ARP is
    // asked: the requests leave through bp0 and vanish at bp1.
    return std::system("ip link set lo up && ip link add bp0 type veth peer name bp1 && "
                       "ip addr add 198.18.0.1/24 dev bp0 && ip link set bp0 up && "
                       "ip link set bp1 up && ip neigh add 198.18.0.2 lladdr 02:00:00:00:00:02 "
                       "dev bp0 nud permanent") == 0;
}

// Milliseconds from the start of a run to its completion; -1 when it never completes.
double TimedRun(int timeoutMs, int count, int &replies)
{
    TIpIcmp icmp;
    icmp.Timeout = timeoutMs;
    QEventLoop loop;
    bool done = false;
    QObject::connect(&icmp, &TIcmpEcho::OnPingComplete, &loop,
                     [&](TIcmpEcho *, const QStringList &, bool) {
                         done = true;
                         loop.quit();
                     });
    QTimer::singleShot(timeoutMs * 3 + 2000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    icmp.Ping(QString::fromLatin1(SilentHost), count);
    if (!done)
        loop.exec();
    replies = icmp.PacketsRcvd();
    return done ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!MakeOwnNetwork())
        return 2;
    constexpr int Count = 4;
    constexpr int Rounds = 3;
    std::printf("Ping run to a silent host, %d requests at once, %d rounds\n", Count, Rounds);
    std::printf("%10s %12s %12s %8s %8s\n", "timeout ms", "median ms", "max ms", "x tmo",
                "replies");
    for (const int timeoutMs : {250, 1000, 5000}) {
        std::vector<double> runs;
        int replies = 0;
        for (int r = 0; r < Rounds; ++r) {
            int got = 0;
            runs.push_back(TimedRun(timeoutMs, Count, got));
            replies += got;
        }
        std::sort(runs.begin(), runs.end());
        const bool any = std::any_of(runs.begin(), runs.end(), [](double v) { return v < 0; });
        std::printf("%10d %12.1f %12.1f %8.3f %8d%s\n", timeoutMs, runs[Rounds / 2], runs.back(),
                    runs[Rounds / 2] / timeoutMs, replies, any ? "  (a run never completed)" : "");
    }
    return 0;
}
