// The server window's routing: what it does with the hello, talk and private lines of
// its clients, and the notices and user lists it sends to all of them.
#include "fOstrel.h"
#include "ui_fOstrel.h"

#include "Cp1252.h"

namespace {
// Appended to the registered name for the notices that are sent to every client and written to the
// transcript.
const QByteArray JoinedText = " hat den Chat betreten.";
const QByteArray LeftText = " hat den Chat verlassen.";
} // namespace

void TfrmMain::WorkLine(int msgType, const QByteArray &name, const QByteArray &recipient,
                        const QByteArray &body, quint32 socket)
{
    // Type 1 is the hello, 4 a talk line and 5 a private line; every other type is ignored here.
    switch (msgType) {
    case 1:
        ChatHello(name, socket);
        break;
    case 4:
        RelayTalk(body, socket);
        break;
    case 5:
        SendPrivateMsg(recipient, body, socket);
        break;
    default:
        break;
    }
}

void TfrmMain::ChatHello(const QByteArray &name, quint32 socket)
{
    QByteArray candidate = name;
    int counter = 0;
    // Every name held in any slot counts as taken, including the connection's own and the empty
    // name of free slots. So "Anna" when Anna is present becomes "Anna(1)", an empty name becomes
    // "(1)", and a repeated hello with the same name gets a suffix too.
    while (FUsers.HaveName(candidate)) {
        ++counter;
        candidate += '(' + QByteArray::number(counter) + ')';
    }
    // When no slot holds the handle, nothing is registered, shown or announced.
    if (!FUsers.RegisterName(static_cast<int>(socket), candidate))
        return;
    // A second hello renames the connection's row.
    QTreeWidgetItem *&row = FRows[static_cast<int>(socket)];
    if (row) {
        row->setText(0, Cp1252::toUnicode(candidate));
    } else {
        const TUserInfo *slot = FUsers.SlotOf(static_cast<int>(socket));
        row = new QTreeWidgetItem({Cp1252::toUnicode(candidate), slot->IPAddress,
                                   QString::number(socket), slot->HostName});
        ui->lvConnUsers->addTopLevelItem(row);
    }

    const QByteArray notice = candidate + JoinedText;
    BroadcastMsg('2' + QByteArray(1, Chat::FieldSeparator) + notice + Chat::FieldSeparator);
    // Goes through the connection log, so it waits behind the connection's introduction if that is
    // still pending.
    PrintInfoMsg(FLog->Of(static_cast<int>(socket)), notice);
    SendUserList();
}

void TfrmMain::RelayTalk(const QByteArray &body, quint32 socket)
{
    const TUserInfo *slot = FUsers.SlotOf(static_cast<int>(socket));
    // Talk from a connection that has not said hello is dropped, and the sender shown is always
    // the registered name.
    if (!slot || slot->UserName.isEmpty())
        return;
    BroadcastMsg(BuildTalkMessage(slot->UserName, body));
}

void TfrmMain::SendPrivateMsg(const QByteArray &recipient, const QByteArray &body, quint32 socket)
{
    const TUserInfo *slot = FUsers.SlotOf(static_cast<int>(socket));
    if (!slot || slot->UserName.isEmpty())
        return;
    const QByteArray sender = slot->UserName;
    const int target = FUsers.FindClientByName(recipient);
    // The recipient gets its copy only if found; the sender always gets its own echo, built with
    // the first argument true.
    if (target != -1)
        SendTo(target, BuildPrivateMessage(false, sender, recipient, body) + Chat::LineEnd);
    SendTo(static_cast<int>(socket),
           BuildPrivateMessage(true, sender, recipient, body) + Chat::LineEnd);
}

void TfrmMain::BroadcastMsg(QByteArray line)
{
    // One buffer for every connection: the relay is the server's hot path.
    line += Chat::LineEnd;
    for (int i = 0; i < TUserSlots::Count; ++i) {
        const int socket = FUsers[i].Socket;
        if (socket != -1)
            SendTo(socket, line);
    }
}

void TfrmMain::SendUserList()
{
    // Every occupied slot's name followed by '#', between two field separators, under type 3.
    QByteArray line("3");
    line += Chat::FieldSeparator;
    for (int i = 0; i < TUserSlots::Count; ++i) {
        if (FUsers[i].Socket != -1)
            line += FUsers[i].UserName + '#';
    }
    line += Chat::FieldSeparator;
    BroadcastMsg(std::move(line));
}

void TfrmMain::AnnounceLeave(const QByteArray &name, int socket)
{
    const QByteArray notice = name + LeftText;
    PrintInfoMsg(FLog->Of(socket), notice);
    BroadcastMsg('2' + QByteArray(1, Chat::FieldSeparator) + notice + Chat::FieldSeparator);
    SendUserList();
}

void TfrmMain::SendTo(int socket, const QByteArray &wire)
{
    try {
        IpServer1->PutString(static_cast<TIpSocket>(socket), wire, false);
    } catch (const std::exception &) {
        // One broken peer never keeps a line from the others; it is closed once the
        // current line has gone out to everyone.
        ScheduleClose(socket);
    }
}

void TfrmMain::ScheduleClose(int socket)
{
    // One queued close per handle, however many sends failed before it runs.
    if (FPendingClose.contains(socket))
        return;
    FPendingClose.insert(socket);
    QMetaObject::invokeMethod(
        this,
        [this, socket] {
            FPendingClose.remove(socket);
            try {
                IpServer1->CloseSocket(static_cast<TIpSocket>(socket));
            } catch (const std::exception &) {
                // Closed meanwhile.
            }
        },
        Qt::QueuedConnection);
}
