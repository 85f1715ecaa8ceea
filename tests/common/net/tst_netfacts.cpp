// The local network facts: the MAC search rule on a replaced adapter layer, and the
// lookups on the real system compared with what getent says.
#include "AdapterLayer.h"
#include "uVekNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

namespace {

// An adapter layer that answers from a table: adapter number -> "rc/hexbytes"
// (bytes written even on failure, to show that a failed query is never taken).
class TTableAdapters : public TAdapterLayer
{
public:
    // Adapter numbers returned by Enumerate, in the order the search is expected to walk them;
    // macSearch narrows the row's ints to quint8 when filling it.
    QList<quint8> Numbers;
    // Keyed by adapter number. A missing key behaves as "35/", a failing code with no bytes, so
    // the address buffer is left as it was.
    QMap<int, QString> Answers;
    // Resets and Asked record every call in order, so macSearch can check which adapters were
    // queried and that a reset came before each query.
    QList<int> Resets;
    QList<int> Asked;

    QList<quint8> Enumerate() override { return Numbers; }
    void Reset(quint8 adapter) override { Resets.append(adapter); }
    int Status(quint8 adapter, TAdapterAddress &address) override
    {
        Asked.append(adapter);
        const QString answer = Answers.value(adapter, QStringLiteral("35/"));
        // Only as many bytes as the address holds are copied; fewer leave its tail untouched.
        // Bytes are written whatever the code, so a result taken from a failing query would show
        // up in the expected string.
        const QByteArray bytes = QByteArray::fromHex(answer.section('/', 1).toLatin1());
        for (qsizetype i = 0; i < bytes.size() && i < qsizetype(address.size()); ++i)
            address[i] = quint8(bytes.at(i));
        // The part before '/' is the return code. Going by the rows, 0 and 6 count as success and
        // 1, 5 and 35 as failure.
        return answer.section('/', 0, 0).toInt();
    }
};

// Returns standard output decoded with the local 8-bit codec, dropping standard error. A program
// that cannot start or runs past 20 seconds yields an empty string, which
// localIpAgreesWithResolver then takes as its expected address.
QString Run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// main compares argv[1] with this to print the facts instead of running the tests;
// lastOfSeveralAddresses hands it to the binary it re-executes inside its namespaces.
const QString ChildArg = QStringLiteral("--print-local-facts");

// Child mode: the two lookups, one per line, for the parent to compare.
int PrintLocalFacts()
{
    QTextStream(stdout) << "ip=" << GetLocalIP() << "\nname=" << IPAddrToName("127.0.0.7")
                        << Qt::endl;
    return 0;
}

} // namespace

class TestNetFacts : public QObject
{
    Q_OBJECT

private slots:
    void macSearch_data();
    void macSearch();
    void macOfThisComputer();
    void localIpAgreesWithResolver();
    void loopbackNameAgreesWithResolver();
    void lastOfSeveralAddresses();
    void nameOfNonAddress_data();
    void nameOfNonAddress();
};

// Each row gives the enumerated numbers, one "number=rc/hexbytes" answer per adapter, the expected
// string (an empty QString when no query succeeded) and the adapters that must be asked, in order.
void TestNetFacts::macSearch_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QStringList>("answers"); // "number=rc/hexbytes"
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QList<int>>("asked");

    const QString real = QStringLiteral("0a1b2c3d4e5f");
    const QString null = QStringLiteral("000000000000");
    // A successful all-zero address does not end the search; adapter 1's real address replaces it.
    QTest::newRow("null then real") << QList<int>{0, 1} << QStringList{"0=6/" + null, "1=6/" + real}
                                    << "0A-1B-2C-3D-4E-5F" << QList<int>{0, 1};
    // A success with a non-null address stops the search, so adapter 5 is never asked.
    QTest::newRow("first real ends the search")
        << QList<int>{3, 5} << QStringList{"3=0/" + real, "5=0/112233445566"} << "0A-1B-2C-3D-4E-5F"
        << QList<int>{3};
    QTest::newRow("all null") << QList<int>{0, 1, 2}
                              << QStringList{"0=0/" + null, "1=6/" + null, "2=0/" + null}
                              << "00-00-00-00-00-00" << QList<int>{0, 1, 2};
    // An empty enumeration makes the search fall back to adapter 0, which is queried exactly once.
    QTest::newRow("empty enumeration asks adapter 0 once")
        << QList<int>{} << QStringList{"0=6/" + real} << "0A-1B-2C-3D-4E-5F" << QList<int>{0};
    QTest::newRow("empty enumeration, adapter 0 fails")
        << QList<int>{} << QStringList{"0=35/" + real} << QString() << QList<int>{0};
    QTest::newRow("incomplete counts as success")
        << QList<int>{7} << QStringList{"7=6/" + real} << "0A-1B-2C-3D-4E-5F" << QList<int>{7};
    QTest::newRow("good return counts as success")
        << QList<int>{7} << QStringList{"7=0/" + real} << "0A-1B-2C-3D-4E-5F" << QList<int>{7};
    QTest::newRow("failed first query goes on")
        << QList<int>{0, 1} << QStringList{"0=35/ffffffffffff", "1=6/" + real}
        << "0A-1B-2C-3D-4E-5F" << QList<int>{0, 1};
    // Adapter 1 fails, so the null address from adapter 0 stays the result and adapter 1's bytes
    // are not taken.
    QTest::newRow("failure after null keeps null")
        << QList<int>{0, 1} << QStringList{"0=6/" + null, "1=1/" + real} << "00-00-00-00-00-00"
        << QList<int>{0, 1};
    QTest::newRow("all fail") << QList<int>{0, 1} << QStringList{"0=35/" + real, "1=5/" + real}
                              << QString() << QList<int>{0, 1};
    // Each byte becomes two upper-case hex digits, with a leading zero below 0x10, joined by '-'.
    QTest::newRow("upper-case hex with leading zeros")
        << QList<int>{0} << QStringList{"0=0/00ff0a10abcd"} << "00-FF-0A-10-AB-CD" << QList<int>{0};
}

void TestNetFacts::macSearch()
{
    QFETCH(QList<int>, numbers);
    QFETCH(QStringList, answers);
    QFETCH(QString, expected);
    QFETCH(QList<int>, asked);

    TTableAdapters adapters;
    for (const int n : numbers)
        adapters.Numbers.append(quint8(n));
    for (const QString &a : answers)
        adapters.Answers.insert(a.section('=', 0, 0).toInt(), a.section('=', 1));

    QCOMPARE(GetMACAdress(adapters), expected);
    QCOMPARE(adapters.Asked, asked);
    // Comparing the resets with the asked list also checks their count and order.
    QCOMPARE(adapters.Resets, asked); // every query is preceded by a reset
}

void TestNetFacts::macOfThisComputer()
{
    // First six-byte non-null address in interface-index order, as sysfs tells it.
    QMap<int, QString> byIndex;
    const QDir net(QStringLiteral("/sys/class/net"));
    for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // QMap keeps keys ascending, so the loop below walks interfaces in ifindex order. An
        // interface whose ifindex or address file cannot be opened is left out.
        QFile index(net.filePath(name + "/ifindex"));
        QFile address(net.filePath(name + "/address"));
        if (index.open(QIODevice::ReadOnly) && address.open(QIODevice::ReadOnly))
            byIndex.insert(index.readAll().trimmed().toInt(),
                           QString::fromLatin1(address.readAll().trimmed()));
    }
    if (byIndex.isEmpty())
        QSKIP("no /sys/class/net here");
    QString expected;
    for (const QString &address : std::as_const(byIndex)) {
        // "aa:bb:cc:dd:ee:ff" becomes "AA-BB-CC-DD-EE-FF", 17 characters. Hardware addresses of
        // any other length fail the size check.
        const QString text = address.toUpper().replace(':', '-');
        if (text.size() != 17)
            continue; // not a six-byte hardware address: reported as null
        // A null address is kept as the expected value, but the loop goes on, so only a later
        // non-null address can replace it.
        expected = text;
        if (text != QLatin1String("00-00-00-00-00-00"))
            break;
    }
    // When no interface had a six-byte address, the expected result is the null address, not an
    // empty string.
    if (expected.isEmpty())
        expected = QStringLiteral("00-00-00-00-00-00");
    QCOMPARE(GetMACAdress(), expected);
}

void TestNetFacts::localIpAgreesWithResolver()
{
    // getent ahostsv4 prints each address once per socket type (STREAM, DGRAM, RAW). Counting only
    // STREAM lines sees each address once, and the last one is expected; lastOfSeveralAddresses
    // checks the same rule with two addresses.
    const QString out =
        Run(QStringLiteral("getent"), {QStringLiteral("ahostsv4"), QSysInfo::machineHostName()});
    QString expected;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields.at(1) == QLatin1String("STREAM"))
            expected = fields.at(0); // the last one counts
    }
    QCOMPARE(GetLocalIP(), expected);
}

void TestNetFacts::loopbackNameAgreesWithResolver()
{
    const QStringList fields =
        Run(QStringLiteral("getent"), {QStringLiteral("hosts"), QStringLiteral("127.0.0.1")})
            .simplified()
            .split(' ', Qt::SkipEmptyParts);
    // getent hosts prints the address, then the canonical name and any aliases, so field 1 is the
    // canonical name.
    const QString expected = fields.size() >= 2 ? fields.at(1) : QString();
    // Without a name from getent the comparison would prove nothing, so the test fails here
    // instead.
    QVERIFY2(!expected.isEmpty(), "getent knows no name for 127.0.0.1");
    QCOMPARE(IPAddrToName(QStringLiteral("127.0.0.1")), expected);
}

// Each row is text that is not a complete dotted IPv4 address. 256 does not fit a byte, and in the
// last row a NUL follows an otherwise valid address.
void TestNetFacts::nameOfNonAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("letters") << QStringLiteral("abc");
    QTest::newRow("three parts") << QStringLiteral("127.0.1");
    QTest::newRow("part too large") << QStringLiteral("127.0.0.256");
    QTest::newRow("trailing text") << QStringLiteral("127.0.0.1x");
    QTest::newRow("embedded nul") << QStringLiteral("127.0.0.1") + QChar(0);
}

void TestNetFacts::nameOfNonAddress()
{
    QFETCH(QString, text);
    QCOMPARE(IPAddrToName(text), QString());
}

void TestNetFacts::lastOfSeveralAddresses()
{
    // A host name with two addresses and a mixed-case reverse name, in a mount and
    // UTS namespace of the child's own, so that the machine's files stay untouched.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    // Creating the mount and UTS namespaces, bind-mounting and setting the host name all need
    // root.
    if (geteuid() != 0 || unshare.isEmpty())
        QSKIP("needs root and unshare for a hosts file of our own");
    QTemporaryFile hosts;
    QVERIFY(hosts.open());
    hosts.write("127.0.0.5 nfmulti\n127.0.0.6 nfmulti\n127.0.0.7 Mixed.Case.Name\n");
    // The flush puts the bytes in the file before the child mounts it. The temporary file stays on
    // disk until the test returns.
    hosts.flush();
    // In the script, $0 is this binary, $1 the hosts file and $2 ChildArg. The mount and host name
    // exist only in the child's namespaces. getent's output comes first, then the "==" marker, and
    // then exec replaces the shell with this binary in child mode.
    const QString script =
        QStringLiteral("mount --bind \"$1\" /etc/hosts && hostname nfmulti && "
                       "getent ahostsv4 nfmulti && echo == && exec \"$0\" \"$2\"");
    QProcess child;
    child.start(unshare, {"--mount", "--uts", "sh", "-c", script,
                          QCoreApplication::applicationFilePath(), hosts.fileName(), ChildArg});
    QVERIFY(child.waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    // A non-zero exit or a missing marker means a step before the marker failed, such as a refused
    // mount.
    if (child.exitCode() != 0 || !output.contains(QLatin1String("==")))
        QSKIP("no private hosts file here");

    QStringList addresses;
    // Only the getent part before the marker is scanned, and only STREAM lines count, so each
    // address appears once.
    for (const QString &line : output.section(QStringLiteral("=="), 0, 0).split('\n')) {
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields.at(1) == QLatin1String("STREAM"))
            addresses.append(fields.at(0));
    }
    // Two addresses show that the private hosts file took effect.
    QCOMPARE(addresses.size(), 2);
    // The trailing newline makes the whole value up to the line end match, and the expected value
    // is the last address getent listed.
    QVERIFY(output.contains(QStringLiteral("ip=") + addresses.last() + '\n'));
    // The name must keep the case written in the hosts file.
    QVERIFY(output.contains(QStringLiteral("name=Mixed.Case.Name\n")));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Only a command line of exactly the child argument switches mode. Anything else goes to
    // QTest, which parses its own options.
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == ChildArg)
        return PrintLocalFacts();
    TestNetFacts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_netfacts.moc"
