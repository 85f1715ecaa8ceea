// Reading received ICMP: our replies and the errors that quote our requests are taken,
// everything else (foreign, own requests, cut or malformed datagrams) is passed over.
#include "IpIcmp.h"

#include <QTest>

namespace {

// The identifier the test treats as its own: FromRaw is given it, and only replies and quoted
// requests carrying it are taken.
constexpr quint16 Ident = 0x4242;
// Used as the source of our replies and requests and as every datagram's destination.
constexpr quint32 Loopback = 0x7f000001;
constexpr quint32 Router = 0xc0000202; // 192.0.2.2

// Appends the low byte of each value as one char, building byte strings from small integers.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int v : values)
        bytes.append(char(v));
    return bytes;
}

// 16-bit value in network (big-endian) order; Be32 builds on it with the high half first.
QByteArray Be16(quint16 v)
{
    return Bytes({v >> 8, v & 0xff});
}
QByteArray Be32(quint32 v)
{
    return Be16(quint16(v >> 16)) + Be16(quint16(v));
}

// Builds a minimal IPv4 datagram: a 20-byte header with zero identification and checksum, the
// given fragment field, then the payload. version and fragment are varied only to build malformed
// or fragment cases.
QByteArray Ip(quint8 protocol, quint8 ttl, quint32 source, const QByteArray &payload,
              quint16 fragment = 0, int version = 4)
{
    QByteArray header;
    // Version in the high nibble, header length 5 words (20 bytes) in the low one.
    header += char(version << 4 | 5);
    header += char(0);
    // Total length covers header and payload, e.g. 20 + 8 + 32 = 60 for an ICMP header with 32
    // data bytes.
    header += Be16(quint16(20 + payload.size()));
    header += Be16(0) + Be16(fragment);
    header += char(ttl);
    header += char(protocol);
    // Zero checksum, then source and destination addresses.
    header += Be16(0) + Be32(source) + Be32(Loopback);
    return header + payload;
}

// ICMP header with the checksum bytes left zero, followed by identifier, sequence and data.
QByteArray Icmp(quint8 type, quint8 code, quint16 ident, quint16 sequence, const QByteArray &data)
{
    return Bytes({type, code, 0, 0}) + Be16(ident) + Be16(sequence) + data;
}

// An ICMP error from the router quoting our request (IP header and 8 bytes at least).
QByteArray Error(quint8 type, quint8 code, const QByteArray &quoted)
{
    // Protocol 1 is ICMP; TTL 61 and the router as source come back as Ttl and From in the error
    // rows, and the zero identifier and sequence fill the error header's unused word.
    return Ip(1, 61, Router, Icmp(type, code, 0, 0, quoted));
}

QByteArray OurRequest(quint16 sequence, quint16 ident = Ident)
{
    // Built by IcmpPacket::EchoRequest itself, so a quote holds exactly the bytes such a request
    // has; TTL 1 and 32 data bytes.
    return Ip(1, 1, Loopback, IcmpPacket::EchoRequest(ident, sequence, QByteArray(32, 'a')));
}

} // namespace

class TestIcmpPacket : public QObject
{
    Q_OBJECT

private slots:
    void raw_data();
    void raw();
    void pingSocket_data();
    void pingSocket();
};

void TestIcmpPacket::raw_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<quint32>("from");

    using namespace IpStatus;
    const QByteArray data(32, 'a');
    // An echo reply (type 0) with our identifier: its sequence, data length, TTL and source are
    // reported with success.
    QTest::newRow("our reply") << Ip(1, 64, Loopback, Icmp(0, 0, Ident, 5, data)) << true << 5
                               << IP_SUCCESS << 32 << 64 << Loopback;
    QTest::newRow("our reply, no data") << Ip(1, 128, Loopback, Icmp(0, 0, Ident, 6, {})) << true
                                        << 6 << IP_SUCCESS << 0 << 128 << Loopback;
    // The identifier differs by one, so the reply belongs to someone else and is not taken.
    QTest::newRow("reply to someone else")
        << Ip(1, 64, Loopback, Icmp(0, 0, Ident + 1, 5, data)) << false << 0 << 0u << 0 << 0 << 0u;
    // On loopback our own echo request (type 8) is received too and must not count as an answer.
    QTest::newRow("our own request on loopback")
        << OurRequest(5) << false << 0 << 0u << 0 << 0 << 0u;

    // ICMP type and code pairs and the status each must map to; type 3 code 10 maps to the same
    // status as code 1.
    const struct
    {
        const char *name;
        quint8 type, code;
        quint32 status;
    } errors[] = {
        {"net unreachable", 3, 0, IP_DEST_NET_UNREACHABLE},
        {"host unreachable", 3, 1, IP_DEST_HOST_UNREACHABLE},
        {"protocol unreachable", 3, 2, IP_DEST_PROT_UNREACHABLE},
        {"port unreachable", 3, 3, IP_DEST_PORT_UNREACHABLE},
        {"fragmentation needed", 3, 4, IP_PACKET_TOO_BIG},
        {"host prohibited", 3, 10, IP_DEST_HOST_UNREACHABLE},
        {"source quench", 4, 0, IP_SOURCE_QUENCH},
        {"TTL expired in transit", 11, 0, IP_TTL_EXPIRED_TRANSIT},
        {"TTL expired in reassembly", 11, 1, IP_TTL_EXPIRED_REASSEM},
        {"parameter problem", 12, 0, IP_PARAM_PROBLEM},
    };
    // Each error quotes our request with sequence 9; the sequence is read from the quote, DataSize
    // is 0, and TTL and source come from the error datagram itself.
    for (const auto &e : errors)
        QTest::newRow(e.name) << Error(e.type, e.code, OurRequest(9)) << true << 9 << e.status << 0
                              << 61 << Router;
    // 28 bytes are the quoted 20-byte IP header plus the 8-byte ICMP header, enough to find
    // identifier and sequence.
    QTest::newRow("error quoting only 8 bytes of the request")
        << Error(3, 1, OurRequest(9).left(28)) << true << 9 << IP_DEST_HOST_UNREACHABLE << 0 << 61
        << Router;

    // Adds a row for a datagram that must not be taken; the other columns are zero.
    const auto none = [](const char *name, const QByteArray &datagram) {
        QTest::newRow(name) << datagram << false << 0 << 0u << 0 << 0 << 0u;
    };
    // Type 5 is not among the mapped error types, so it is passed over although it quotes our
    // request.
    none("redirect", Error(5, 1, OurRequest(9)));
    none("error about someone else's request", Error(3, 1, OurRequest(9, Ident + 1)));
    // Protocol 17 is UDP, so the quote holds no echo request.
    none("error about a UDP datagram", Error(3, 3, Ip(17, 64, Loopback, QByteArray(16, 'u'))));
    // Data of a later fragment that happens to look like our request header.
    none("error about a later fragment",
         Error(3, 1, Ip(1, 64, Loopback, IcmpPacket::EchoRequest(Ident, 9, {}), 185)));
    // 24 bytes end 4 bytes into the quoted ICMP header, before identifier and sequence.
    none("error cut inside the quoted ICMP header", Error(3, 1, OurRequest(9).left(24)));
    // 12 bytes do not even reach the quoted IP header's addresses.
    none("error cut inside the quoted IP header", Error(3, 1, OurRequest(9).left(12)));
    none("empty", QByteArray());
    // 12 bytes cut the outer IP header short.
    none("cut IP header", Ip(1, 64, Loopback, Icmp(0, 0, Ident, 5, data)).left(12));
    // 24 bytes leave only half of the 8-byte ICMP header.
    none("cut ICMP header", Ip(1, 64, Loopback, Icmp(0, 0, Ident, 5, data)).left(24));
    QByteArray longHeader = Ip(1, 64, Loopback, Icmp(0, 0, Ident, 5, {}));
    longHeader[0] = char(0x4f); // 60-byte header in a 28-byte datagram
    none("header length beyond the datagram", longHeader);
    QByteArray shortHeader = Ip(1, 64, Loopback, Icmp(0, 0, Ident, 5, {}));
    // A header length of 3 words is 12 bytes, below the 20-byte minimum.
    shortHeader[0] = char(0x43);
    none("header length below the minimum", shortHeader);
    // Version 6 in the first nibble, though the rest is an IPv4 layout.
    none("IPv6 version field", Ip(1, 64, Loopback, Icmp(0, 0, Ident, 5, data), 0, 6));
}

void TestIcmpPacket::raw()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, taken);
    QFETCH(int, sequence);
    QFETCH(quint32, status);
    QFETCH(int, dataSize);
    QFETCH(int, ttl);
    QFETCH(quint32, from);

    // FromRaw gets the whole datagram with its IP header, plus the identifier to match.
    const auto answer = IcmpPacket::FromRaw(datagram, Ident);
    QCOMPARE(answer.has_value(), taken);
    if (!answer)
        return;
    QCOMPARE(int(answer->Sequence), sequence);
    QCOMPARE(answer->Info.Status, status);
    QCOMPARE(int(answer->Info.DataSize), dataSize);
    QCOMPARE(int(answer->Info.Ttl), ttl);
    QCOMPARE(answer->From, from);
}

void TestIcmpPacket::pingSocket_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<int>("dataSize");

    QTest::newRow("reply") << Icmp(0, 0, 1, 77, "abc") << true << 77 << 3;
    QTest::newRow("reply without data") << Icmp(0, 0, 1, 78, {}) << true << 78 << 0;
    // Seven bytes are one short of the 8-byte ICMP header.
    QTest::newRow("cut header") << Icmp(0, 0, 1, 77, {}).left(7) << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
    // Type 8 is an echo request, not a reply.
    QTest::newRow("request") << Icmp(8, 0, 1, 77, "abc") << false << 0 << 0;
}

void TestIcmpPacket::pingSocket()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, taken);
    QFETCH(int, sequence);
    QFETCH(int, dataSize);

    // Ping sockets give the ICMP message without an IP header, so TTL 57 and the source are passed
    // in and must come back unchanged; no identifier is passed, so identifier 1 in the rows is
    // taken.
    const auto answer = IcmpPacket::FromPingSocket(message, 57, Loopback);
    QCOMPARE(answer.has_value(), taken);
    if (!answer)
        return;
    QCOMPARE(int(answer->Sequence), sequence);
    QCOMPARE(answer->Info.Status, IpStatus::IP_SUCCESS);
    QCOMPARE(int(answer->Info.DataSize), dataSize);
    QCOMPARE(int(answer->Info.Ttl), 57);
    QCOMPARE(answer->From, Loopback);
}

QTEST_GUILESS_MAIN(TestIcmpPacket)
#include "tst_icmppacket.moc"
