/*
 * Turns what a failed login has already learnt (a socket error code, an unanswered echo request, a
 * close before any line) into one German hint line. ClientNetwork finds the IPv4 network of the up
 * interface whose subnet holds the server, else of the first non-loopback interface, else a fixed
 * default. Unanswered and Failed put that network into nft commands that open echo requests and
 * TCP port 3000 on the server. Nothing here touches the network beyond reading the local interface
 * list.
 */
#include "LoginDiagnosis.h"

#include "SocketError.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>

namespace LoginDiagnosis {

namespace {

QString NetworkOf(const QNetworkAddressEntry &entry)
{
    const int prefix = entry.prefixLength() < 0 ? 32 : entry.prefixLength();
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return QHostAddress(entry.ip().toIPv4Address() & mask).toString() + QLatin1Char('/') +
           QString::number(prefix);
}

// Admits TCP port 3000, the one port the client connects to, from the given network only.
QString OpenPort(const QString &network)
{
    return QStringLiteral("sudo nft add rule inet filter input ip saddr ") + network +
           QStringLiteral(" tcp dport 3000 accept");
}

QString OpenEcho(const QString &network)
{
    return QStringLiteral("sudo nft add rule inet filter input ip saddr ") + network +
           QStringLiteral(" icmp type echo-request accept");
}

// Without an application object a fixed path stands in, so the setcap hint still names a file.
QString ProgramFile()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                        : QStringLiteral("/usr/bin/Brisko");
}

} // namespace

QString ClientNetwork(const QString &server)
{
    // A host name rather than dotted text gives a null address, so no subnet test matches and the
    // first interface's network is used.
    const QHostAddress target(server);
    QNetworkAddressEntry first;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            // An interface whose subnet contains the server wins at once, even a loopback one for
            // a server at 127.x.
            if (!target.isNull() && target.isInSubnet(entry.ip(), entry.prefixLength()))
                return NetworkOf(entry);
            // Remembers only the first non-loopback IPv4 entry met, as the fallback.
            if (first.ip().isNull() && !iface.flags().testFlag(QNetworkInterface::IsLoopBack))
                first = entry;
        }
    }
    // With no up, non-loopback IPv4 interface at all, the default network is offered.
    return first.ip().isNull() ? QStringLiteral("192.168.1.0/24") : NetworkOf(first);
}

QString Unanswered(const QString &address, const QString &network)
{
    return QStringLiteral("Hinweis: %1 hat auf keine Echo-Anfrage (Ping) geantwortet. Meist ist "
                          "der Rechner aus, die Adresse falsch, oder eine Firewall verwirft "
                          "ICMP. Prüfen Sie die Adresse; läuft Ostrel dort, geben Sie auf dem "
                          "Server Ping und Port 3000 frei: %2 und %3")
        .arg(address, OpenEcho(network), OpenPort(network));
}

QString Failed(int code, const QString &address, const QString &network)
{
    // Any code not listed falls to the generic hint at the end.
    switch (code) {
    // Here access denied means the program may not send echo requests; the hint offers setcap on
    // this program file, or a sysctl that lets every group ping.
    case WinSock::WSAEACCES:
        return QStringLiteral("Hinweis: Brisko darf keine Echo-Anfragen (Ping) senden. Einmal "
                              "als Administrator ausführen: sudo setcap cap_net_raw+ep %1 "
                              "(oder, für alle Programme: sudo sysctl -w "
                              "net.ipv4.ping_group_range=\"0 2147483647\")")
            .arg(ProgramFile());
    case WinSock::WSAHOST_NOT_FOUND:
        return QStringLiteral("Hinweis: Den Namen %1 kennt kein Namensdienst. Prüfen Sie die "
                              "Schreibweise, oder geben Sie die IP-Adresse des Servers ein.")
            .arg(address);
    case WinSock::WSAECONNREFUSED:
        return QStringLiteral("Hinweis: %1 ist erreichbar, nimmt aber auf Port 3000 keine "
                              "Verbindung an: Dort läuft kein Ostrel. Starten Sie Ostrel (oder "
                              "den Dienst ostreld) auf diesem Rechner, oder prüfen Sie die "
                              "Adresse.")
            .arg(address);
    // The text takes the echo check as answered and blames a filter on port 3000 alone.
    case WinSock::WSAETIMEDOUT:
        return QStringLiteral("Hinweis: %1 antwortet auf Ping, doch Port 3000 bleibt stumm: "
                              "Vermutlich filtert eine Firewall den Port. Geben Sie ihn auf dem "
                              "Server frei: %2")
            .arg(address, OpenPort(network));
    // All three codes mean no route from this computer, so they share one hint.
    case WinSock::WSAENETUNREACH:
    case WinSock::WSAEHOSTUNREACH:
    case WinSock::WSAENETDOWN:
        return QStringLiteral("Hinweis: Zu %1 führt von diesem Rechner kein Weg. Prüfen Sie die "
                              "Adresse und ob dieser Rechner mit dem Netz verbunden ist.")
            .arg(address);
    case WinSock::WSAECONNRESET:
    case WinSock::WSAECONNABORTED:
        return QStringLiteral("Hinweis: Die Verbindung zu %1 ist abgebrochen: Der Server wurde "
                              "beendet, oder das Netz ist getrennt. Melden Sie sich erneut an.")
            .arg(address);
    // The connection delivered a line over 1 MiB, read as a sign that another service listens on
    // the port.
    case WinSock::LineTooLong:
        return QStringLiteral("Hinweis: Von %1 kam eine Zeile von über 1 MiB: Auf Port 3000 "
                              "antwortet dort vermutlich kein Ostrel, sondern ein anderer Dienst.")
            .arg(address);
    default:
        return QStringLiteral("Hinweis: Prüfen Sie die Adresse %1 und die Netzwerkverbindung, "
                              "und versuchen Sie es noch einmal.")
            .arg(address);
    }
}

// Used when the connection ended before a single byte came in.
QString ClosedWithoutLine()
{
    return QStringLiteral("Hinweis: Der Server hat die Verbindung sofort wieder getrennt, ohne "
                          "etwas zu senden. Meist ist er voll: Ostrel nimmt höchstens 15 "
                          "Benutzer an. Versuchen Sie es später noch einmal.");
}

} // namespace LoginDiagnosis
