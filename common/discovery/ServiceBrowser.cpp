/*
 * Tracks chat servers of one service type through an Avahi service browser. It reports each
 * resolved server with Found and each vanished one with Lost. Start opens the browser and Stop and
 * the destructor close it; while started, a daemon start closes and reopens it. ItemNew and
 * ItemRemove signals are matched to the browser's object path, and those that arrive before the
 * path is known are queued in FEarly and replayed. New items are resolved to name, address and
 * port, and FGeneration drops replies meant for a browser already closed.
 */
#include "ServiceBrowser.h"

#include "AvahiBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

namespace {

// The daemon's signals carry interface, protocol, name, type, domain and flags.
QString KeyOf(const QList<QVariant> &item)
{
    // The key joins interface, protocol, domain and name, for example "2/0/local/desk", so one
    // server seen on two interfaces yields two keys.
    return item.value(0).toString() + QLatin1Char('/') + item.value(1).toString() +
           QLatin1Char('/') + item.value(4).toString() + QLatin1Char('/') +
           item.value(2).toString();
}

} // namespace

TServiceBrowser::TServiceBrowser(const QString &serviceType, QObject *parent)
    : TServiceBrowser(serviceType, QDBusConnection::systemBus(), parent)
{
}

TServiceBrowser::TServiceBrowser(const QString &serviceType, const QDBusConnection &bus,
                                 QObject *parent)
    : QObject(parent), FType(serviceType), FBus(bus),
      FWatcher(Avahi::Service, bus,
               QDBusServiceWatcher::WatchForRegistration |
                   QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&FWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (FStarted) {
            // Close comes before Open so that the old browser's items and path, which belonged to
            // the previous daemon, are discarded.
            Close();
            Open();
        }
    });
    connect(&FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (FStarted)
            Close();
    });
}

TServiceBrowser::~TServiceBrowser()
{
    // Close emits Lost for every found server before the object goes.
    FStarted = false;
    Close();
}

void TServiceBrowser::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    Open();
}

void TServiceBrowser::Stop()
{
    if (!FStarted)
        return;
    FStarted = false;
    Close();
}

void TServiceBrowser::Open()
{
    // Without a bus connection nothing opens; the browser counts as started but stays empty.
    if (!FBus.isConnected())
        return;
    ++FGeneration;
    // Listen before the browser exists: the daemon may report the first items before
    // the reply that names the browser reaches us.
    FBus.connect(Avahi::Service, QString(), Avahi::ServiceBrowserInterface,
                 QStringLiteral("ItemNew"), this, SLOT(OnItemNew(QDBusMessage)));
    FBus.connect(Avahi::Service, QString(), Avahi::ServiceBrowserInterface,
                 QStringLiteral("ItemRemove"), this, SLOT(OnItemRemove(QDBusMessage)));
    QDBusMessage browse = Avahi::ServerCall(QStringLiteral("ServiceBrowserNew"));
    // Only IPv4 is browsed, with any interface, the default domain and flags 0.
    browse << Avahi::AnyInterface << Avahi::IPv4 << FType << QString() << 0U;
    Avahi::CallAsync(FBus, browse, this,
                     [this, generation = FGeneration](const QDBusMessage &reply) {
                         if (generation != FGeneration)
                             return;
                         if (reply.type() == QDBusMessage::ErrorMessage) {
                             // Queued items are dropped because no browser path will ever match
                             // them.
                             FEarly.clear();
                             return; // no daemon: the watcher opens again when one starts
                         }
                         FPath = reply.arguments().value(0).value<QDBusObjectPath>().path();
                         // FEarly is emptied before the replay, so Item, now seeing FPath set,
                         // handles each message directly and drops those for other browsers by the
                         // path check.
                         const QList<QDBusMessage> early = std::exchange(FEarly, {});
                         for (const QDBusMessage &message : early)
                             Item(message.member() == QLatin1String("ItemNew"), message);
                     });
}

void TServiceBrowser::Close()
{
    ++FGeneration;
    FBus.disconnect(Avahi::Service, QString(), Avahi::ServiceBrowserInterface,
                    QStringLiteral("ItemNew"), this, SLOT(OnItemNew(QDBusMessage)));
    FBus.disconnect(Avahi::Service, QString(), Avahi::ServiceBrowserInterface,
                    QStringLiteral("ItemRemove"), this, SLOT(OnItemRemove(QDBusMessage)));
    // Free is sent only for a browser whose path the daemon has returned.
    if (!FPath.isEmpty())
        FBus.send(Avahi::ObjectCall(FPath, Avahi::ServiceBrowserInterface, QStringLiteral("Free")));
    FPath.clear();
    FEarly.clear();
    LoseAll();
}

void TServiceBrowser::OnItemNew(const QDBusMessage &message)
{
    Item(true, message);
}

void TServiceBrowser::OnItemRemove(const QDBusMessage &message)
{
    Item(false, message);
}

void TServiceBrowser::Item(bool added, const QDBusMessage &message)
{
    if (FPath.isEmpty()) {
        // At most MaxItems messages wait, so signals that arrive before the reply cannot grow the
        // queue without bound.
        if (FEarly.size() < MaxItems)
            FEarly.append(message);
        return;
    }
    if (message.path() != FPath)
        return; // another browser's
    const QList<QVariant> item = message.arguments();
    const QString key = KeyOf(item);
    if (added) {
        // New keys are refused once MaxItems have been seen; a key already seen passes, so a
        // repeated ItemNew is resolved again.
        if (FSeen.size() >= MaxItems && !FSeen.contains(key))
            return;
        FSeen.insert(key);
        Resolve(key, item);
        return;
    }
    // Lost fires only for keys that were found; an item removed while still resolving just leaves
    // FSeen, and its pending reply then misses the key and is dropped.
    FSeen.remove(key);
    if (FFound.remove(key))
        emit Lost(key);
}

void TServiceBrowser::Resolve(const QString &key, const QList<QVariant> &item)
{
    QDBusMessage resolve = Avahi::ServerCall(QStringLiteral("ResolveService"));
    // The browse signal's first five fields are sent back as they came, with IPv4 as the address
    // protocol and flags 0.
    resolve << item.value(0).toInt() << item.value(1).toInt() << item.value(2).toString()
            << item.value(3).toString() << item.value(4).toString() << Avahi::IPv4 << 0U;
    Avahi::CallAsync(FBus, resolve, this,
                     [this, key, generation = FGeneration](const QDBusMessage &reply) {
                         if (generation != FGeneration || !FSeen.contains(key) ||
                             reply.type() == QDBusMessage::ErrorMessage)
                             return; // gone meanwhile, or not to be resolved: not offered
                         // interface, protocol, name, type, domain, host, aprotocol, address, port,
                         // ...
                         const QList<QVariant> found = reply.arguments();
                         FFound.insert(key);
                         // In the reply, index 2 is the service name, 7 the address as text and 8
                         // the port, narrowed to 16 bits.
                         emit Found(key, found.value(2).toString(), found.value(7).toString(),
                                    quint16(found.value(8).toUInt()));
                     });
}

void TServiceBrowser::LoseAll()
{
    // The set is taken out before emitting, so a slot that calls back into this browser sees it
    // empty.
    const QSet<QString> found = std::exchange(FFound, {});
    FSeen.clear();
    for (const QString &key : found)
        emit Lost(key);
}
