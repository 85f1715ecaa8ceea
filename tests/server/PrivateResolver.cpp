#include "PrivateResolver.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace {

bool LoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    // The request is zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
    // terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // Flags are read first so that setting IFF_UP keeps the others; if the read fails no write is
    // tried, and the socket is closed either way.
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

// "5.0.0.127.in-addr.arpa" -> "127.0.0.5"; empty for anything else.
QString AddressOfPtrName(const QByteArray &name)
{
    QList<QByteArray> parts = name.toLower().split('.');
    // Labels are compared after lower-casing, so IN-ADDR.ARPA matches too; the four octets are not
    // checked to be numbers.
    if (parts.size() != 6 || parts[4] != "in-addr" || parts[5] != "arpa")
        return {};
    return QString::fromLatin1(parts[3] + '.' + parts[2] + '.' + parts[1] + '.' + parts[0]);
}

} // namespace

QString EnterPrivateResolver()
{
    if (geteuid() != 0)
        return QStringLiteral("needs root for a mount and network namespace");
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno));
    // Our mounts must not reach the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make / private");
    const QString conf =
        QDir::tempPath() + QStringLiteral("/ostrel-resolv.") + QString::number(::getpid());
    QFile file(conf);
    // A long resolver time-out: the server's own time-out must be the one that acts.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("nameserver 127.0.0.1\noptions timeout:15 attempts:1\n") < 0)
        return QStringLiteral("cannot write ") + conf;
    file.close();
    // The bind mount covers /etc/resolv.conf only within this namespace, made private by the mount
    // above.
    const bool bound =
        ::mount(conf.toLocal8Bit().constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    // The mount keeps the file's contents; the name can go.
    QFile::remove(conf);
    if (!bound)
        return QStringLiteral("cannot bind a resolv.conf of our own");
    if (!LoopbackUp())
        return QStringLiteral("cannot bring up lo");
    // An empty result means every step succeeded.
    return {};
}

TSlowDns::TSlowDns(QObject *parent) : QObject(parent)
{
    connect(&FSocket, &QUdpSocket::readyRead, this, &TSlowDns::Read);
    // If this bind fails, Listening() reports it.
    FSocket.bind(QHostAddress(QHostAddress::LocalHost), 53);
}

void TSlowDns::SetRule(const QString &address, int delayMs, const QByteArray &name)
{
    // A later rule for the same address replaces the earlier one.
    FRules.insert(address, {delayMs, name});
}

void TSlowDns::AnswerHeld()
{
    // FHeld is emptied before answering, so each held query is answered once, and queries held
    // later wait for the next call.
    const QList<THeld> held = std::exchange(FHeld, {});
    for (const THeld &query : held)
        Answer(query);
}

void TSlowDns::Read()
{
    while (FSocket.hasPendingDatagrams()) {
        THeld query;
        query.Query.resize(FSocket.pendingDatagramSize());
        const qint64 size =
            FSocket.readDatagram(query.Query.data(), query.Query.size(), &query.Peer, &query.Port);
        // Anything shorter than the 12-byte header plus a root label, type and class is dropped.
        if (size < 17)
            continue;
        query.Query.resize(size);
        // The question's name, label by label, then type and class.
        QByteArray name;
        qsizetype at = 12;
        while (at < size && query.Query[at] != 0) {
            const int length = quint8(query.Query[at]);
            name +=
                (name.isEmpty() ? QByteArray() : QByteArray(".")) + query.Query.mid(at + 1, length);
            // Each label is a length byte followed by that many bytes; the loop stops on the
            // terminating zero.
            at += length + 1;
        }
        // The zero byte and two bytes each for type and class must be present.
        if (at + 5 > size)
            continue;
        query.Query.truncate(at + 5); // header and question only
        // Type 12 is PTR; only such questions get an address to look up.
        const bool ptr = query.Query[at + 1] == 0 && query.Query[at + 2] == 12;
        query.Address = ptr ? AddressOfPtrName(name) : QString();
        // Without a rule the delay is 0, so the answer goes out on the next pass of the event
        // loop.
        const int delay = FRules.value(query.Address, {0, {}}).DelayMs;
        // Delayed queries are captured by value, and the timer is tied to this object so it cannot
        // fire after the object is gone.
        if (delay == Hold)
            FHeld.append(query);
        else
            QTimer::singleShot(delay, this, [this, query] { Answer(query); });
    }
}

void TSlowDns::Answer(const THeld &query)
{
    QByteArray reply = query.Query;
    const auto rule = FRules.constFind(query.Address);
    // A rule with no name also gets "no such name".
    const bool known = rule != FRules.cend() && !rule->Name.isEmpty();
    reply[2] = char(0x81);                // a response, recursion desired
    reply[3] = char(known ? 0x80 : 0x83); // recursion available; no such name otherwise
    // Only the question is echoed back, so the answer count is set and the authority and
    // additional counts are zeroed to match.
    reply[6] = 0;
    reply[7] = known ? 1 : 0; // one answer
    reply[8] = reply[9] = reply[10] = reply[11] = 0;
    if (known) {
        QByteArray data;
        // Each label is length-prefixed: "a.test" gives 1, a, 4, test, then the closing zero, 8
        // bytes in all.
        for (const QByteArray &label : rule->Name.split('.'))
            data += char(label.size()) + label;
        data += '\0';
        // Name: pointer to the question; type PTR, class IN, TTL 60.
        reply += QByteArray("\xC0\x0C\x00\x0C\x00\x01\x00\x00\x00\x3C", 10);
        // The data length takes two bytes, high first: 8 gives 0 and 8.
        reply += char(data.size() >> 8);
        reply += char(data.size() & 0xFF);
        reply += data;
        // Only answers that carry a name are counted.
        FAnswered[query.Address] += 1;
    }
    FSocket.writeDatagram(reply, query.Peer, query.Port);
}
