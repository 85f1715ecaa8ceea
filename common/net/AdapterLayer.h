// The system's network adapters as the MAC search sees them (replaceable in tests).
#pragma once

#include <QList>
#include <QtGlobal>

#include <array>

// Return codes of an adapter status query.
namespace AdapterReturn {
constexpr int NRC_GOODRET = 0;
constexpr int NRC_INCOMP = 6;    // the name table did not fit; the address is complete
constexpr int NRC_BRIDGE = 0x23; // no such adapter number
} // namespace AdapterReturn

using TAdapterAddress = std::array<quint8, 6>;

class TAdapterLayer
{
public:
    virtual ~TAdapterLayer() = default;

    // The adapter numbers in enumeration order; empty when there are none or the
    // enumeration fails.
    virtual QList<quint8> Enumerate() = 0;
    // Resets an adapter before its status is asked; the outcome does not matter.
    virtual void Reset(quint8 adapter) = 0;
    // Asks an adapter for its hardware address. Returns NRC_GOODRET or NRC_INCOMP
    // with all six bytes of `address` written, anything else on failure (and then
    // `address` may hold whatever it held before).
    virtual int Status(quint8 adapter, TAdapterAddress &address) = 0;
};

// The adapters of this computer: every interface with a link-layer entry, in
// interface-index order, numbered from 0. Interfaces without a six-byte hardware
// address (loopback among them) report the null address.
class TSystemAdapterLayer : public TAdapterLayer
{
public:
    QList<quint8> Enumerate() override;
    void Reset(quint8 adapter) override;
    int Status(quint8 adapter, TAdapterAddress &address) override;

private:
    struct TAdapter
    {
        int Index = 0;
        TAdapterAddress Address{};
    };
    QList<TAdapter> FAdapters; // as of the last Enumerate
};
