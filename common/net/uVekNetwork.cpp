#include "uVekNetwork.h"

#include "AdapterLayer.h"
#include "ReverseLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace {

const QString NullAddressText = QStringLiteral("00-00-00-00-00-00");

QString AddressText(const TAdapterAddress &address)
{
    QStringList parts;
    for (const quint8 byte : address)
        parts.append(QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
    return parts.join(QLatin1Char('-'));
}

} // namespace

QString GetLocalIP()
{
    std::array<char, 64> name{};
    if (gethostname(name.data(), name.size() - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM; // one entry per address
    addrinfo *list = nullptr;
    if (getaddrinfo(name.data(), nullptr, &hints, &list) != 0)
        return {};
    QString result;
    // Each address replaces the one before: the last of the list is the answer.
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr)
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
        std::array<char, INET_ADDRSTRLEN> text{};
        if (inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size()))
            result = QString::fromLatin1(text.data());
    }
    freeaddrinfo(list);
    return result;
}

QString IPAddrToName(const QString &address)
{
    // Strictly dotted four-part text only: QHostAddress would take more forms.
    in_addr in{};
    if (address.contains(QChar(0)) || inet_pton(AF_INET, address.toLatin1().constData(), &in) != 1)
        return {};
    return ReverseLookupName(QHostAddress(ntohl(in.s_addr)));
}

QString GetMACAdress()
{
    TSystemAdapterLayer adapters;
    return GetMACAdress(adapters);
}

QString GetMACAdress(TAdapterLayer &adapters)
{
    const QList<quint8> numbers = adapters.Enumerate();
    const qsizetype count = numbers.size();
    TAdapterAddress status{}; // deliberately not cleared between adapters
    QString result;
    qsizetype i = 0;
    // At least one pass: an empty enumeration still asks adapter 0.
    do {
        const quint8 adapter = i < count ? numbers.at(i) : 0;
        adapters.Reset(adapter);
        const int rc = adapters.Status(adapter, status);
        if (rc == AdapterReturn::NRC_GOODRET || rc == AdapterReturn::NRC_INCOMP)
            result = AddressText(status);
        ++i;
        // A null address or a failed query passes on to the next adapter.
    } while (i < count && (result.isEmpty() || result == NullAddressText));
    return result;
}
