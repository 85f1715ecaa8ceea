// TIpIcmp: ICMP echo on Linux ping sockets (SOCK_DGRAM, IPPROTO_ICMP) where
// net.ipv4.ping_group_range allows them, else raw sockets (root or cap_net_raw).
#pragma once

#include "IcmpEcho.h"

class TIpIcmp : public TIcmpEcho
{
    Q_OBJECT

public:
    explicit TIpIcmp(QObject *parent = nullptr);
    ~TIpIcmp() override;

    void Ping(const QString &address, int count) override;
    int PacketsSent() const override;
    int PacketsRcvd() const override;
};
