// The server's connection slots: which socket handle holds which registered name,
// and the address and host name seen when the connection came in.
#pragma once

#include "IpTypes.h"

#include <QByteArray>
#include <QString>

#include <array>

// One connection slot; Socket NoSocket marks it free.
struct TUserInfo
{
    TIpSocket Socket = NoSocket;
    QByteArray UserName; // wire bytes (Windows-1252), empty until the hello line
    QString IPAddress;
    QString HostName;
};

class TUserSlots
{
public:
    static constexpr int Count = 15;

    TUserSlots();

    // Frees every slot.
    void Initialise();
    // Takes the first free slot; returns its index, or -1 when none is free.
    int Occupy(TIpSocket socket, const QString &ipAddress, const QString &hostName);
    // Frees the slot of the handle and hands back the name it held (empty if none).
    QByteArray Release(TIpSocket socket);
    // Gives the slot of the handle the name; false when no slot holds the handle.
    bool RegisterName(TIpSocket socket, const QByteArray &name);
    // Gives the slot of the handle the host name; false when no slot holds the handle.
    bool SetHostName(TIpSocket socket, const QString &hostName);
    // True when any slot, free ones included, holds the name (so the empty name always).
    bool HaveName(const QByteArray &name) const;
    // The handle of the first slot whose name equals the trimmed name, or NoSocket.
    TIpSocket FindClientByName(const QByteArray &name) const;
    // The slot holding the handle, or nullptr.
    const TUserInfo *SlotOf(TIpSocket socket) const;

    const TUserInfo &operator[](int index) const { return FSlots[index]; }

    // Case-insensitive by the letters of Windows-1252 (Ä equals ä).
    static bool SameName(const QByteArray &a, const QByteArray &b);

private:
    TUserInfo *FindSlot(TIpSocket socket);

    std::array<TUserInfo, Count> FSlots;
};
