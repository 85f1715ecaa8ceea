/*
 * Manages a fixed array of Count slots; a slot is free while its Socket is NoSocket. Occupy takes
 * the lowest free index, RegisterName and SetHostName fill in a held slot, and Release frees it
 * and hands back its name. Every lookup by handle or name is a linear scan over all slots.
 */
#include "UserSlots.h"

#include "Cp1252.h"

TUserSlots::TUserSlots()
{
    Initialise();
}

void TUserSlots::Initialise()
{
    for (TUserInfo &slot : FSlots) {
        slot.Socket = NoSocket;
        slot.UserName.clear();
    }
}

int TUserSlots::Occupy(TIpSocket socket, const QString &ipAddress, const QString &hostName)
{
    for (int i = 0; i < Count; ++i) {
        TUserInfo &slot = FSlots[i];
        if (slot.Socket != NoSocket)
            continue;
        slot.Socket = socket;
        // The new holder starts unnamed until its hello.
        slot.UserName.clear();
        slot.IPAddress = ipAddress;
        slot.HostName = hostName;
        return i;
    }
    return -1;
}

QByteArray TUserSlots::Release(TIpSocket socket)
{
    TUserInfo *slot = FindSlot(socket);
    if (!slot)
        return {};
    slot->Socket = NoSocket;
    QByteArray name;
    // Swapping leaves the freed slot with an empty name.
    name.swap(slot->UserName);
    return name;
}

bool TUserSlots::RegisterName(TIpSocket socket, const QByteArray &name)
{
    TUserInfo *slot = FindSlot(socket);
    if (!slot)
        return false;
    slot->UserName = name;
    return true;
}

bool TUserSlots::SetHostName(TIpSocket socket, const QString &hostName)
{
    TUserInfo *slot = FindSlot(socket);
    if (!slot)
        return false;
    slot->HostName = hostName;
    return true;
}

bool TUserSlots::HaveName(const QByteArray &name) const
{
    for (const TUserInfo &slot : FSlots) {
        if (SameName(slot.UserName, name))
            return true;
    }
    return false;
}

TIpSocket TUserSlots::FindClientByName(const QByteArray &name) const
{
    // Trimmed like the platform's Trim: every byte up to and including the space goes.
    qsizetype begin = 0;
    qsizetype end = name.size();
    // For example " Bob\r" trims to "Bob".
    while (begin < end && static_cast<unsigned char>(name[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(name[end - 1]) <= 0x20)
        --end;
    const QByteArray trimmed = name.mid(begin, end - begin);
    for (const TUserInfo &slot : FSlots) {
        if (SameName(slot.UserName, trimmed))
            return slot.Socket;
    }
    return NoSocket;
}

const TUserInfo *TUserSlots::SlotOf(TIpSocket socket) const
{
    // Free slots hold NoSocket, so without this check a search for NoSocket would return a free
    // slot.
    if (socket == NoSocket)
        return nullptr;
    for (const TUserInfo &slot : FSlots) {
        if (slot.Socket == socket)
            return &slot;
    }
    return nullptr;
}

TUserInfo *TUserSlots::FindSlot(TIpSocket socket)
{
    return const_cast<TUserInfo *>(std::as_const(*this).SlotOf(socket));
}

bool TUserSlots::SameName(const QByteArray &a, const QByteArray &b)
{
    // Windows-1252 is one byte per character, so names of different byte lengths can never match;
    // equal bytes skip the conversion.
    if (a.size() != b.size())
        return false;
    if (a == b)
        return true;
    return Cp1252::toUnicode(a).compare(Cp1252::toUnicode(b), Qt::CaseInsensitive) == 0;
}
