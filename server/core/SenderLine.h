// The server shows a client's talk and private lines under the name registered on
// the connection they came from, not under the sender the client wrote into them.
#pragma once

#include <QByteArray>

#include <optional>

// The line with its first field (the sender) replaced by the registered name, so that
// every other field reads exactly as before. A line without a first field comes back
// unchanged (it is void anyway). No result when the name itself holds a field
// separator byte (0x01..0x1F) and so cannot stand in a field.
std::optional<QByteArray> WithRegisteredSender(const QByteArray &line, const QByteArray &name);
