/*
 * Builds two namespaces and a veth pair with a chain of ip commands, each run only if all earlier
 * ones succeeded, and records the first failure text in FFailure. The destructor deletes what the
 * names refer to. InNear moves the calling thread into the near namespace for one piece of work
 * and then back.
 */
#include "OwnNetns.h"

#include "NamespaceTools.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using NamespaceTools::Run;

TOwnNetns::TOwnNetns()
{
    // Without root, FFailure is set and the names stay empty, so the destructor runs no ip
    // commands.
    if (geteuid() != 0) {
        FFailure = QStringLiteral("needs root for network namespaces");
        return;
    }
    // Namespaces named nfnear<pid> or nffar<pid> from earlier runs are removed only when that pid
    // no longer exists.
    NamespaceTools::RemoveOrphans(QRegularExpression(QStringLiteral("^nf(?:near|far)(\\d+)$")));
    const QString id = QString::number(QCoreApplication::applicationPid());
    FNear = QStringLiteral("nfnear") + id;
    FFar = QStringLiteral("nffar") + id;
    // The names carry this process's id, so concurrent runs do not collide, and RemoveOrphans can
    // later tell whose they were. FVethNear is kept for the destructor.
    const QString vNear = FVethNear = QStringLiteral("nfn") + id;
    const QString vFar = QStringLiteral("nff") + id;
    // The && chain stops at the first failing command. Ip passes FFailure to Run, so it then holds
    // that command and its standard error.
    const bool ok = Ip({"netns", "add", FNear}) && Ip({"netns", "add", FFar}) &&
                    Ip({"link", "add", vNear, "type", "veth", "peer", "name", vFar}) &&
                    Ip({"link", "set", vNear, "netns", FNear}) &&
                    Ip({"link", "set", vFar, "netns", FFar}) &&
                    Ip({"-n", FNear, "addr", "add", "192.0.2.1/24", "dev", vNear}) &&
                    Ip({"-n", FFar, "addr", "add", "192.0.2.2/24", "dev", vFar}) &&
                    Ip({"-n", FNear, "link", "set", "lo", "up"}) &&
                    Ip({"-n", FNear, "link", "set", vNear, "up"}) &&
                    Ip({"-n", FFar, "link", "set", "lo", "up"}) &&
                    Ip({"-n", FFar, "link", "set", vFar, "up"}) &&
                    FarSysctl(QStringLiteral("net.ipv4.ip_forward=1")) &&
                    FarSysctl(QStringLiteral("net.ipv4.icmp_echo_ignore_all=1")) &&
                    Ip({"-n", FFar, "route", "add", "unreachable", "198.51.100.0/24"}) &&
                    Ip({"-n", FNear, "route", "add", "198.51.100.0/24", "via", "192.0.2.2"}) &&
                    Ip({"-n", FNear, "route", "add", "203.0.113.0/24", "via", "192.0.2.2"}) &&
                    Ip({"-n", FFar, "route", "add", "203.0.113.0/24", "via", "192.0.2.1"});
    // FarSysctl passes no error text, so a failing sysctl step leaves FFailure empty. This generic
    // message covers that case.
    if (!ok && FFailure.isEmpty())
        FFailure = QStringLiteral("could not set up the namespaces");
    // Error reports from far are not to be rate-limited between test cases.
    FarSysctl(QStringLiteral("net.ipv4.icmp_ratelimit=0"));
}

TOwnNetns::~TOwnNetns()
{
    // Deleting the namespaces takes the veth pair with them, unless it never got there.
    if (!FFailure.isEmpty() && !FVethNear.isEmpty())
        Run(QStringLiteral("ip"), {"link", "del", FVethNear});
    if (!FNear.isEmpty())
        Run(QStringLiteral("ip"), {"netns", "del", FNear});
    if (!FFar.isEmpty())
        Run(QStringLiteral("ip"), {"netns", "del", FFar});
}

bool TOwnNetns::Ip(const QStringList &args)
{
    return Run(QStringLiteral("ip"), args, &FFailure);
}

bool TOwnNetns::NearSysctl(const QString &setting) const
{
    return Run(QStringLiteral("ip"), {"netns", "exec", FNear, "sysctl", "-qw", setting});
}

bool TOwnNetns::FarSysctl(const QString &setting) const
{
    return Run(QStringLiteral("ip"), {"netns", "exec", FFar, "sysctl", "-qw", setting});
}

// Opens the thread's current network namespace so it can return to it, then enters the near one
// with setns. If either open or setns fails, work is not run and false is returned.
bool TOwnNetns::InNear(const std::function<void()> &work) const
{
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int near = open(("/run/netns/" + FNear).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    bool entered = home >= 0 && near >= 0 && setns(near, CLONE_NEWNET) == 0;
    if (entered) {
        struct TBack
        {
            int Home;
            // This destructor runs when the block is left, including by an exception from work, so
            // the thread always returns to its home namespace before the descriptors are closed.
            ~TBack() { setns(Home, CLONE_NEWNET); }
        } back{home};
        work();
    }
    if (near >= 0)
        close(near);
    if (home >= 0)
        close(home);
    return entered;
}
