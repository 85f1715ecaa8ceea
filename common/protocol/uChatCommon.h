// The chat line protocol shared by client and server: the two line builders, the
// reader of the user-list field and the interpreter of received lines.
#pragma once

#include "Transcript.h"
#include "VekParser.h"

#include <QByteArray>
#include <QByteArrayList>

#include <functional>

namespace Chat {
constexpr char FieldSeparator = '\x01';
constexpr char LineBreakMarker = '\xFF';
constexpr const char *LineEnd = "\r\n";
} // namespace Chat

// The digit that opens each chat line.
enum class TChatMsgType : int
{
    Hello = 1,    // client: its user name
    Info = 2,     // server: a notice such as a join or leave
    UserList = 3, // server: every registered name
    Talk = 4,     // public message
    Private = 5,  // private message
    Echo = 6      // server: the sender's copy of its private message
};

// (message type, name, recipient, body, socket handle)
using TChatLineEvent =
    std::function<void(int msgType, const QByteArray &name, const QByteArray &recipient,
                       const QByteArray &body, quint32 socket)>;

// The program's one shared parser, BlankString 0x01; GUI thread only.
TVekLineParser &LineParser();

// Every CR LF of the body becomes 0xFF (lone CR or LF stay).
QByteArray EscapeBody(const QByteArray &body);

// "1" 0x01 name 0x01, without CR LF.
QByteArray BuildHelloMessage(const QByteArray &name);
// "2" 0x01 text 0x01, without CR LF.
QByteArray BuildInfoMessage(const QByteArray &text);
// "3" 0x01 (name "#")... 0x01, without CR LF.
QByteArray BuildUserListMessage(const QByteArrayList &names);
// "4" 0x01 sender 0x01 escaped-body 0x01, without CR LF.
QByteArray BuildTalkMessage(const QByteArray &sender, const QByteArray &body);
// "5" (or "6" with echo) 0x01 sender 0x01 recipient 0x01 escaped-body 0x01, without CR LF.
QByteArray BuildPrivateMessage(bool echo, const QByteArray &sender, const QByteArray &recipient,
                               const QByteArray &body);

// Splits a user-list field by the delimited-text rule (delimiter '#', quote '"');
// a NUL byte ends the field.
QByteArrayList SplitUserList(const QByteArray &field);

// The string-list rule: CR LF, lone CR and lone LF each end a line; a final break adds no line.
QByteArrayList SplitBodyLines(const QByteArray &text);

// Writes the text as one info line (olive, bold italic) and scrolls to the end.
void PrintInfoMsg(TTranscript &transcript, const QByteArray &text);
// Writes an escaped body (0xFF -> line breaks) in black, no style, and scrolls to the end.
void ExtractMsg(TTranscript &transcript, const QByteArray &escapedBody);

// Interprets one received line (without CR LF): transcript output and the handler call.
// Never lets an exception out; a malformed line has no effect.
void WorkMessage(const QByteArray &line, quint32 socket, TTranscript &transcript,
                 const TChatLineEvent &handler, bool ServerSide);
