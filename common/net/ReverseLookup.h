// The programs' one reverse lookup: the host name the name service gives for an IPv4
// address (getnameinfo, a name required), empty when it knows none. The synchronous
// form blocks its caller; TReverseLookup runs the same call on a worker thread.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Blocks until the name service answers; empty for a failure or a non-IPv4 address.
QString ReverseLookupName(const QHostAddress &address);

class TReverseLookup : public QObject
{
    Q_OBJECT

public:
    using TAnswer = std::function<void(const QString &hostName)>;

    explicit TReverseLookup(QObject *parent = nullptr);
    // Answers still on their way are dropped; lookups still running finish unheard.
    ~TReverseLookup() override;

    // Starts a lookup and returns at once; `answer` runs later in this object's thread,
    // with the name or empty, unless this object is gone by then.
    void Lookup(const QHostAddress &address, TAnswer answer);

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
};
