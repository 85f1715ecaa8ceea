// The server transcript's lines per connection: "Verbindung von <host> (<address>)"
// comes first, once the reverse lookup has answered, and whatever the connection
// caused meanwhile waits behind it; "... wurde getrennt." names the host that lookup
// gave (a connection turned away before it was introduced gets a lookup of its own).
// The lookups never block; each is given up after a time-out, as if it had failed.
#pragma once

#include "HeldTranscript.h"
#include "IpTypes.h"
#include "ReverseLookup.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <map>
#include <memory>

class TConnectionLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int LookupTimeoutMs = 5000;

    explicit TConnectionLog(TTranscript &transcript, QObject *parent = nullptr);
    ~TConnectionLog() override;

    // A connection came in: its introduction waits for the lookup of the address.
    void Opened(TIpSocket socket, const QHostAddress &address, const QString &addressText);
    // Where the lines of the connection go: held while its introduction waits.
    TTranscript &Of(TIpSocket socket);
    // After lines went to Of(socket): too much held gives up waiting for the lookup.
    void Check(TIpSocket socket);
    // The connection is gone (its leave notice already written to Of(socket)).
    void Closed(TIpSocket socket, const QHostAddress &address, const QString &addressText);
    // Introduces every waiting connection as for a failed lookup, with its held lines.
    void FlushAll();

signals:
    // The lookup of an open connection answered (empty after a failure or time-out).
    void HostNameKnown(TIpSocket socket, const QString &hostName);

private:
    struct TRecord;

    quint64 NewRecord(TIpSocket socket, const QString &addressText);
    TRecord *Find(quint64 serial);
    void Introduce(quint64 serial, const QString &hostName);
    void ClosingAnswered(quint64 serial, const QString &hostName);
    void WriteClosing(quint64 serial);
    void WriteLine(const QString &line);

    TTranscript &FTranscript;
    TReverseLookup FLookup;
    // By serial, not by handle: a handle may be reused before a closing line is written.
    std::map<quint64, std::unique_ptr<TRecord>> FRecords;
    QHash<TIpSocket, quint64> FOpen;
    quint64 FNextSerial = 0;
};
