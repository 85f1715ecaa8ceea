// Each failed login explains itself, driven by the real cause in a network namespace of
// the test's own: nothing listening, a host that drops echo requests, a port that takes
// no connection, a full server, and no permission to send echo requests.
#include "ChatCore.h"
#include "ChatTestClient.h"
#include "NullTranscript.h"
#include "TranscriptView.h"
#include "fBrisko.h"
#include "fLoginToServer.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <linux/capability.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <vector>

using Brisko::TfrmMain;

namespace {

bool WriteSetting(const char *path, const QByteArray &value)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
}

// Takes the raw-socket capability out of this thread's effective set while it lives.
class TNoRawSockets
{
public:
    TNoRawSockets()
    {
        FOk = syscall(SYS_capget, &FHeader, FSaved) == 0;
        __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
        reduced[0].effective &= ~(1U << CAP_NET_RAW);
        FOk = FOk && syscall(SYS_capset, &FHeader, reduced) == 0;
    }
    ~TNoRawSockets()
    {
        if (FOk)
            syscall(SYS_capset, &FHeader, FSaved);
    }
    bool Ok() const { return FOk; }

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
    bool FOk = false;
};

// A listener on 127.0.0.1:3000 whose queue is full, so the kernel drops every further
// connection request unanswered, as a filtering firewall does.
class TSilentPort
{
public:
    TSilentPort()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(3000);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FFiller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FOk = bind(FListener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
              listen(FListener, 0) == 0 &&
              connect(FFiller, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~TSilentPort()
    {
        close(FFiller);
        close(FListener);
    }
    bool Ok() const { return FOk; }

private:
    int FListener = -1;
    int FFiller = -1;
    bool FOk = false;
};

} // namespace

class TestLoginDiagnosis : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nothingListening();
    void echoDropped();
    void portFiltered();
    void serverFull();
    void noEchoPermission();

private:
    // Logs in to 127.0.0.1 as Bob and waits until the window is back in login mode (or,
    // with "Abmelden", logged in); returns the transcript.
    QStringList Login(TfrmMain &window, const QString &until = QStringLiteral("Anmelden"));

    std::unique_ptr<TfrmLoginToServer> FDialog;
};

void TestLoginDiagnosis::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root for a network namespace of its own");
    // This thread, which makes every socket of the window, gets a loopback of its own.
    QVERIFY(unshare(CLONE_NEWNET) == 0);
    QProcess ip;
    ip.start(QStringLiteral("ip"), {"link", "set", "lo", "up"});
    QVERIFY(ip.waitForFinished(10000) && ip.exitCode() == 0);
}

void TestLoginDiagnosis::init()
{
    FDialog = std::make_unique<TfrmLoginToServer>();
    frmLoginToServer = FDialog.get();
}

void TestLoginDiagnosis::cleanup()
{
    frmLoginToServer = nullptr;
    FDialog.reset();
    WriteSetting("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0");
}

QStringList TestLoginDiagnosis::Login(TfrmMain &window, const QString &until)
{
    FDialog->findChild<QLineEdit *>(QStringLiteral("edUserName"))->setText(QStringLiteral("Bob"));
    FDialog->findChild<QLineEdit *>(QStringLiteral("edIPAdress"))
        ->setText(QStringLiteral("127.0.0.1"));
    QTimer::singleShot(0, FDialog.get(), [this] {
        QTRY_VERIFY(QApplication::activeModalWidget() == FDialog.get());
        FDialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });
    auto *button = window.findChild<QPushButton *>(QStringLiteral("btnConnectDisconnect"));
    button->click();
    if (!QTest::qWaitFor([&] { return button->isEnabled() && button->text() == until; }, 40000))
        return {QStringLiteral("(the login did not end)")};
    QStringList lines;
    auto *view = window.findChild<TTranscriptView *>(QStringLiteral("redClientMessages"));
    for (int i = 0; i < view->LineCount(); ++i)
        lines.append(view->LineText(i));
    return lines;
}

void TestLoginDiagnosis::nothingListening()
{
    TfrmMain window;
    window.show();
    const QStringList lines = Login(window);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(2), QStringLiteral("WinSock Error (10061): Connection refused, on API "
                                         "'Fd_Connect'"));
    QVERIFY2(lines.at(3).startsWith(QStringLiteral("Hinweis: 127.0.0.1 ist erreichbar")),
             qPrintable(lines.at(3)));
    QVERIFY(lines.at(3).contains(QStringLiteral("Dort läuft kein Ostrel")));
}

void TestLoginDiagnosis::echoDropped()
{
    // A server runs, but its host ignores echo requests: the check fails first.
    TNullTranscript transcript;
    TChatCore core(transcript);
    core.Start();
    QVERIFY(WriteSetting("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"));
    TfrmMain window;
    window.show();
    const QStringList lines = Login(window);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("Server 127.0.0.1 konnte nicht erreicht werden!"));
    QVERIFY2(lines.at(1).contains(QStringLiteral("keine Echo-Anfrage")), qPrintable(lines.at(1)));
    // The commands of the firewall section, for the network this client is on.
    QVERIFY(lines.at(1).contains(QStringLiteral(
        "sudo nft add rule inet filter input ip saddr 127.0.0.0/8 icmp type echo-request accept")));
    QVERIFY(lines.at(1).contains(
        QStringLiteral("sudo nft add rule inet filter input ip saddr 127.0.0.0/8 tcp dport 3000 "
                       "accept")));
}

void TestLoginDiagnosis::portFiltered()
{
    TSilentPort port;
    QVERIFY(port.Ok());
    TfrmMain window;
    window.show();
    const QStringList lines = Login(window); // the connect's own time-out: 20 s
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(2), QStringLiteral("WinSock Error (10060): Connection timed out, on API "
                                         "'Fd_Connect'"));
    QVERIFY2(lines.at(3).contains(QStringLiteral("Port 3000 bleibt stumm")),
             qPrintable(lines.at(3)));
    QVERIFY(lines.at(3).endsWith(
        QStringLiteral("sudo nft add rule inet filter input ip saddr 127.0.0.0/8 tcp dport 3000 "
                       "accept")));
}

void TestLoginDiagnosis::serverFull()
{
    TNullTranscript transcript;
    TChatCore core(transcript);
    core.Start();
    std::vector<std::unique_ptr<TChatTestClient>> clients;
    for (int i = 0; i < 15; ++i)
        QVERIFY(JoinClient(clients, "user" + QByteArray::number(i)));

    TfrmMain window;
    window.show();
    QStringList lines = Login(window);
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('\n')));
    QCOMPARE(lines.at(0), QStringLiteral("Abgemeldet von 127.0.0.1"));
    QVERIFY2(lines.last().contains(QStringLiteral("Meist ist er voll: Ostrel nimmt höchstens "
                                                  "15 Benutzer an.")),
             qPrintable(lines.join('\n')));

    // With a place free the same login stands, and nothing is explained.
    clients.back()->Disconnect();
    QTRY_VERIFY(clients.front()->Lines.contains(TChatTestClient::Left("user14")));
    lines = Login(window, QStringLiteral("Abmelden"));
    QVERIFY2(lines.contains(QStringLiteral("Verbunden mit 127.0.0.1")),
             qPrintable(lines.join('\n')));
    QVERIFY(!lines.join('\n').contains(QStringLiteral("Hinweis")));
}

void TestLoginDiagnosis::noEchoPermission()
{
    // Ping sockets for nobody (the kernel's default) and no raw sockets.
    QVERIFY(WriteSetting("/proc/sys/net/ipv4/ping_group_range", "1 0"));
    TNoRawSockets noRaw;
    QVERIFY(noRaw.Ok());
    TfrmMain window;
    window.show();
    const QStringList lines = Login(window);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("WinSock Error (10013)")),
             qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).contains(QStringLiteral("sudo setcap cap_net_raw+ep ") +
                                  QCoreApplication::applicationFilePath()),
             qPrintable(lines.at(1)));
    QVERIFY(lines.at(1).contains(
        QStringLiteral("sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"")));
}

QTEST_MAIN(TestLoginDiagnosis)
#include "tst_login_diagnosis.moc"
