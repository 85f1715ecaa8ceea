// Two network namespaces that a test makes for itself, joined by a veth pair, so that
// ICMP to hosts other than loopback never leaves the test's own little network:
//   near (192.0.2.1/24) <-> far (192.0.2.2/24)
// far ignores echo requests and forwards; 198.51.100.0/24 is unreachable from far,
// 203.0.113.0/24 loops between the two (so a TTL of 1 expires at far).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TOwnNetns
{
public:
    TOwnNetns();
    ~TOwnNetns();
    TOwnNetns(const TOwnNetns &) = delete;
    TOwnNetns &operator=(const TOwnNetns &) = delete;

    // Empty when the namespaces stand; otherwise why not (not root, no `ip`, ...).
    QString Failure() const { return FFailure; }

    // `sysctl -w` inside the near or the far namespace.
    bool NearSysctl(const QString &setting) const;
    bool FarSysctl(const QString &setting) const;

    // Runs `work` with this thread in the near namespace: sockets made there stay
    // there. Name lookups made inside cannot reach any resolver outside.
    bool InNear(const std::function<void()> &work) const;

    static constexpr const char *NearAddress = "192.0.2.1";
    static constexpr const char *FarAddress = "192.0.2.2";
    static constexpr const char *UnreachableAddress = "198.51.100.7";
    static constexpr const char *LoopingAddress = "203.0.113.7";

private:
    bool Ip(const QStringList &args);
    QString FNear;
    QString FFar;
    QString FVethNear;
    QString FFailure;
};
