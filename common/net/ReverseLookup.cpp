#include "ReverseLookup.h"

#include <QMutex>
#include <QThreadPool>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Its own pool: a name service that hangs must not hold up other users of the global one.
// Enough threads for every connection of the server to wait twice (connect and close).
QThreadPool &LookupPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(32);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

} // namespace

QString ReverseLookupName(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (!isV4)
        return {};
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(v4);
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&sa), sizeof sa, host, sizeof host,
                      nullptr, 0, NI_NAMEREQD) != 0)
        return {};
    return QString::fromLocal8Bit(host);
}

// What a worker shares with the object: the object is cleared under the lock when it
// goes, so a worker never posts to a destroyed receiver.
struct TReverseLookup::TShared
{
    QMutex Lock;
    QObject *Receiver = nullptr;
};

TReverseLookup::TReverseLookup(QObject *parent)
    : QObject(parent), FShared(std::make_shared<TShared>())
{
    FShared->Receiver = this;
}

TReverseLookup::~TReverseLookup()
{
    const QMutexLocker locker(&FShared->Lock);
    FShared->Receiver = nullptr;
}

void TReverseLookup::Lookup(const QHostAddress &address, TAnswer answer)
{
    LookupPool().start([shared = FShared, address, answer = std::move(answer)]() mutable {
        const QString name = ReverseLookupName(address);
        const QMutexLocker locker(&shared->Lock);
        // Posted while the receiver is known alive; if it dies before the event runs,
        // Qt discards the event with it.
        if (shared->Receiver)
            QMetaObject::invokeMethod(
                shared->Receiver, [answer = std::move(answer), name] { answer(name); },
                Qt::QueuedConnection);
    });
}
