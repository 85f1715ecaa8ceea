// The routing: what the server does with the hello, talk and private lines of its
// clients, and the notices and user lists it sends to all of them.
#include "ChatCore.h"

#include "Cp1252.h"
#include "SenderLine.h"

namespace {
const QByteArray JoinedText = " hat den Chat betreten.";
const QByteArray LeftText = " hat den Chat verlassen.";
} // namespace

void TChatCore::WorkLine(int msgType, const QByteArray &name, const QByteArray &recipient,
                         const QByteArray &body, TIpSocket socket)
{
    switch (TChatMsgType(msgType)) {
    case TChatMsgType::Hello:
        ChatHello(name, socket);
        break;
    case TChatMsgType::Talk:
        RelayTalk(body, socket);
        break;
    case TChatMsgType::Private:
        SendPrivateMsg(recipient, body, socket);
        break;
    default:
        break;
    }
}

void TChatCore::ChatHello(const QByteArray &name, TIpSocket socket)
{
    QByteArray candidate = name;
    int counter = 0;
    while (FUsers.HaveName(candidate)) {
        ++counter;
        candidate += '(' + QByteArray::number(counter) + ')';
    }
    if (!FUsers.RegisterName(socket, candidate))
        return;
    // A second hello renames the connection's row.
    if (FRows.contains(socket)) {
        emit UserRenamed(socket, Cp1252::toUnicode(candidate));
    } else {
        FRows.insert(socket);
        const TUserInfo *slot = FUsers.SlotOf(socket);
        emit UserAdded(socket, Cp1252::toUnicode(candidate), slot->IPAddress, slot->HostName);
    }

    const QByteArray notice = candidate + JoinedText;
    BroadcastMsg(BuildInfoMessage(notice));
    PrintInfoMsg(FLog.Of(socket), notice);
    SendUserList();
}

void TChatCore::RelayTalk(const QByteArray &body, TIpSocket socket)
{
    const TUserInfo *slot = FUsers.SlotOf(socket);
    if (!slot || slot->UserName.isEmpty())
        return;
    BroadcastMsg(BuildTalkMessage(slot->UserName, body));
}

void TChatCore::SendPrivateMsg(const QByteArray &recipient, const QByteArray &body,
                               TIpSocket socket)
{
    const TUserInfo *slot = FUsers.SlotOf(socket);
    if (!slot || slot->UserName.isEmpty())
        return;
    const QByteArray sender = slot->UserName;
    const TIpSocket target = FUsers.FindClientByName(recipient);
    if (target != NoSocket)
        SendTo(target, BuildPrivateMessage(false, sender, recipient, body) + Chat::LineEnd);
    SendTo(socket, BuildPrivateMessage(true, sender, recipient, body) + Chat::LineEnd);
}

void TChatCore::BroadcastMsg(QByteArray line)
{
    // One buffer for every connection: the relay is the server's hot path.
    line += Chat::LineEnd;
    for (int i = 0; i < TUserSlots::Count; ++i) {
        const TIpSocket socket = FUsers[i].Socket;
        if (socket != NoSocket)
            SendTo(socket, line);
    }
}

void TChatCore::SendUserList()
{
    QByteArrayList names;
    for (int i = 0; i < TUserSlots::Count; ++i) {
        if (FUsers[i].Socket != NoSocket)
            names << FUsers[i].UserName;
    }
    BroadcastMsg(BuildUserListMessage(names));
}

void TChatCore::AnnounceLeave(const QByteArray &name, TIpSocket socket)
{
    const QByteArray notice = name + LeftText;
    PrintInfoMsg(FLog.Of(socket), notice);
    BroadcastMsg(BuildInfoMessage(notice));
    SendUserList();
}

void TChatCore::SendTo(TIpSocket socket, const QByteArray &wire)
{
    try {
        FServer.PutString(socket, wire, false);
    } catch (const std::exception &) {
        // One broken peer never keeps a line from the others; it is closed once the
        // current line has gone out to everyone.
        ScheduleClose(socket);
    }
}

void TChatCore::ScheduleClose(TIpSocket socket)
{
    if (FPendingClose.contains(socket))
        return;
    FPendingClose.insert(socket);
    QMetaObject::invokeMethod(
        this,
        [this, socket] {
            FPendingClose.remove(socket);
            CloseSocket(socket);
        },
        Qt::QueuedConnection);
}
