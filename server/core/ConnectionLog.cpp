/*
 * Keeps one record per connection, by serial, from its arrival until its closing line is written.
 * Opened starts a reverse lookup and a deadline, and until either answers, Of hands out the
 * record's held transcript. Introduce then writes the opening line, replays what was held and, for
 * a closed connection, also writes the closing line. Closed takes the handle out of FOpen at once,
 * so a reused handle gets a fresh record, while the old record lives on until WriteClosing erases
 * it. Late lookup answers and timeouts find no record and do nothing.
 */
#include "ConnectionLog.h"

#include <QTimer>

struct TConnectionLog::TRecord
{
    TIpSocket Socket = NoSocket;
    QString AddressText;
    THeldTranscript Held;
    bool Introduced = false;
    bool Closed = false;
    // Set once the name for the closing line is settled, either by the introduction or by a
    // closing lookup of its own.
    bool ClosingAnswered = false;
    QString ClosingName;
    QTimer ConnectDeadline;
    QTimer CloseDeadline;
};

TConnectionLog::TConnectionLog(TTranscript &transcript, QObject *parent)
    : QObject(parent), FTranscript(transcript)
{
}

TConnectionLog::~TConnectionLog() = default;

quint64 TConnectionLog::NewRecord(TIpSocket socket, const QString &addressText)
{
    // Serials start at 1, so 0, which FOpen.value returns for an unknown handle, never finds a
    // record.
    const quint64 serial = ++FNextSerial;
    auto record = std::make_unique<TRecord>();
    record->Socket = socket;
    record->AddressText = addressText;
    for (QTimer *timer : {&record->ConnectDeadline, &record->CloseDeadline}) {
        timer->setSingleShot(true);
        timer->setInterval(LookupTimeoutMs);
    }
    // A timeout acts as a failed lookup, with the empty name; the timers belong to the record and
    // die with it.
    connect(&record->ConnectDeadline, &QTimer::timeout, this,
            [this, serial] { Introduce(serial, {}); });
    connect(&record->CloseDeadline, &QTimer::timeout, this,
            [this, serial] { ClosingAnswered(serial, {}); });
    FRecords.emplace(serial, std::move(record));
    return serial;
}

TConnectionLog::TRecord *TConnectionLog::Find(quint64 serial)
{
    const auto it = FRecords.find(serial);
    return it == FRecords.end() ? nullptr : it->second.get();
}

void TConnectionLog::Opened(TIpSocket socket, const QHostAddress &address,
                            const QString &addressText)
{
    const quint64 serial = NewRecord(socket, addressText);
    FOpen.insert(socket, serial);
    Find(serial)->ConnectDeadline.start();
    FLookup.Lookup(address, [this, serial](const QString &name) { Introduce(serial, name); });
}

TTranscript &TConnectionLog::Of(TIpSocket socket)
{
    TRecord *record = Find(FOpen.value(socket));
    if (record && !record->Introduced)
        return record->Held;
    return FTranscript;
}

void TConnectionLog::Check(TIpSocket socket)
{
    const quint64 serial = FOpen.value(socket);
    const TRecord *record = Find(serial);
    // With more than MaxLines lines or MaxBytes bytes held (the 10001st line, say), the connection
    // is introduced at once with the empty name rather than held any longer.
    if (record && !record->Introduced && record->Held.Overfull())
        Introduce(serial, {});
}

void TConnectionLog::Closed(TIpSocket socket, const QHostAddress &address,
                            const QString &addressText)
{
    quint64 serial = FOpen.take(socket);
    TRecord *record = Find(serial);
    if (!record) {
        // Turned away before it was ever introduced: only the closing line, after a
        // lookup of its own.
        serial = NewRecord(socket, addressText);
        record = Find(serial);
        record->Introduced = true;
    } else {
        // The name the connection was introduced with, so that its closing line follows
        // its leave notice at once, as the lines of a stop do one connection after another.
        record->ClosingAnswered = true;
    }
    record->Closed = true;
    // Only a record made just above, for a turned-away connection, reaches this with no answer
    // yet; it gets its own deadline and lookup.
    if (!record->ClosingAnswered) {
        record->CloseDeadline.start();
        FLookup.Lookup(address,
                       [this, serial](const QString &name) { ClosingAnswered(serial, name); });
    } else if (record->Introduced) {
        WriteClosing(serial);
    } // else the introduction writes it, after everything the connection wrote
}

void TConnectionLog::FlushAll()
{
    // Serials are gathered first because Introduce of a closed connection can call WriteClosing,
    // which erases from FRecords while it would be iterated.
    std::vector<quint64> waiting;
    for (const auto &[serial, record] : FRecords) {
        if (!record->Introduced)
            waiting.push_back(serial);
    }
    for (const quint64 serial : waiting)
        Introduce(serial, {});
}

void TConnectionLog::Introduce(quint64 serial, const QString &hostName)
{
    TRecord *record = Find(serial);
    // A lookup answer and its timeout may both arrive; only the first one counts.
    if (!record || record->Introduced)
        return;
    record->Introduced = true;
    record->ClosingName = hostName;
    record->ConnectDeadline.stop();
    WriteLine(QStringLiteral("Verbindung von ") + hostName + QStringLiteral(" (") +
              record->AddressText + QLatin1Char(')'));
    // Held lines follow the opening line, in the order they were written.
    record->Held.ReplayInto(FTranscript);
    FTranscript.ScrollToEnd();
    if (!record->Closed)
        emit HostNameKnown(record->Socket, hostName);
    else if (record->ClosingAnswered)
        WriteClosing(serial);
}

void TConnectionLog::ClosingAnswered(quint64 serial, const QString &hostName)
{
    TRecord *record = Find(serial);
    if (!record || record->ClosingAnswered)
        return;
    record->ClosingAnswered = true;
    record->ClosingName = hostName;
    record->CloseDeadline.stop();
    // Otherwise the introduction writes it, after everything the connection wrote.
    if (record->Introduced)
        WriteClosing(serial);
}

void TConnectionLog::WriteClosing(quint64 serial)
{
    const TRecord *record = Find(serial);
    WriteLine(QStringLiteral("Verbindung von ") + record->ClosingName + QStringLiteral(" (") +
              record->AddressText + QStringLiteral(") wurde getrennt."));
    // Erasing destroys the record's timers too, so no deadline fires for it later.
    FRecords.erase(serial);
}

void TConnectionLog::WriteLine(const QString &line)
{
    FTranscript.AppendLine(line);
    FTranscript.ScrollToEnd();
}
