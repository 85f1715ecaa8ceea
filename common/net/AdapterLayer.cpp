#include "AdapterLayer.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <algorithm>

QList<quint8> TSystemAdapterLayer::Enumerate()
{
    FAdapters.clear();
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    for (const ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto *ll = reinterpret_cast<const sockaddr_ll *>(ifa->ifa_addr);
        TAdapter adapter;
        adapter.Index = ll->sll_ifindex;
        if (ll->sll_halen == adapter.Address.size())
            std::copy_n(ll->sll_addr, adapter.Address.size(), adapter.Address.begin());
        FAdapters.append(adapter);
    }
    freeifaddrs(list);
    std::stable_sort(FAdapters.begin(), FAdapters.end(),
                     [](const TAdapter &a, const TAdapter &b) { return a.Index < b.Index; });
    // Adapter numbers are single bytes, as in the enumeration buffer of old.
    if (FAdapters.size() > 255)
        FAdapters.resize(255);
    QList<quint8> numbers;
    for (qsizetype i = 0; i < FAdapters.size(); ++i)
        numbers.append(quint8(i));
    return numbers;
}

void TSystemAdapterLayer::Reset(quint8)
{
    // Nothing to reset: every status query reads the snapshot of Enumerate.
}

int TSystemAdapterLayer::Status(quint8 adapter, TAdapterAddress &address)
{
    if (adapter >= FAdapters.size())
        return AdapterReturn::NRC_BRIDGE;
    address = FAdapters.at(adapter).Address;
    // The status buffer has no room for the name table, so a good query is incomplete.
    return AdapterReturn::NRC_INCOMP;
}
