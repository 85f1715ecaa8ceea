// The client window against raw sockets on 127.0.0.1:3000 and a replaceable echo layer:
// start state, login and the hello line, the failing logins, logout and late lines.
#include "FakeEcho.h"
#include "IpClient.h"
#include "IpIcmp.h"
#include "LoginDiagnosis.h"
#include "ModalDriver.h"
#include "ScrollingLabel.h"
#include "Shape.h"
#include "TranscriptView.h"
#include "fAbout.h"
#include "fBrisko.h"
#include "fLoginToServer.h"
#include "uVekNetwork.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using Brisko::TfrmMain;

namespace {

// Field separator of the wire protocol. Each line seen here is a code, then each field followed by
// this byte, then CR LF; the hello for Bob is "1", Sep, "Bob", Sep, "\r\n".
const QByteArray Sep(1, '\x01');

// One transcript line with its colour and styles. The defaulted == lets QCOMPARE compare whole
// transcripts, and toString below lets it print the line that differs.
struct StyledLine
{
    QString text;
    TextColor color;
    FontStyles styles;
    bool operator==(const StyledLine &) const = default;
};

// Looks the view up by object name on each call, so the result is the transcript at the moment of
// the call, top line first.
QList<StyledLine> Transcript(TfrmMain &window)
{
    auto *view = window.findChild<TTranscriptView *>(QStringLiteral("redClientMessages"));
    QList<StyledLine> lines;
    for (int i = 0; i < view->LineCount(); ++i)
        lines.append({view->LineText(i), view->LineColor(i), view->LineStyles(i)});
    return lines;
}

QStringList TranscriptText(TfrmMain &window)
{
    QStringList texts;
    for (const StyledLine &line : Transcript(window))
        texts.append(line.text);
    return texts;
}

// Rows of the participant list, top to bottom. A user list from the server ends with '#', so in
// the tests below the last row is always an empty string.
QStringList Participants(TfrmMain &window)
{
    QStringList rows;
    auto *list = window.findChild<QListWidget *>(QStringLiteral("lbChatUsers"));
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    return rows;
}

// Q_ASSERT stops a debug build at once when the name or type does not match.
template <typename T> T *Child(QWidget &window, const char *name)
{
    T *child = window.findChild<T *>(QLatin1String(name));
    Q_ASSERT(child);
    return child;
}

QPushButton *ConnectButton(TfrmMain &window)
{
    return Child<QPushButton>(window, "btnConnectDisconnect");
}

// Built from the window's own LocalHostInfo, so the expected ticker text holds on any machine.
QString NoConnectionTicker(TfrmMain &window)
{
    return QStringLiteral("Keine Verbindung zu Ostrel ... ") + window.LocalHostInfo() +
           QStringLiteral(" ... ");
}

// The line below a failure that says what to try: blue, without a style.
StyledLine Hint(const QString &text)
{
    return {text, TextColor::clBlue, {}};
}

// The client network part of a diagnosis hint for the loopback address that every login here uses.
QString Network()
{
    return LoginDiagnosis::ClientNetwork(QStringLiteral("127.0.0.1"));
}

// QTest finds this overload in the type's namespace. A failing comparison of StyledLine then shows
// the text with its colour and styles as numbers.
char *toString(const StyledLine &line)
{
    return QTest::toString(QStringLiteral("%1 [colour %2, styles %3]")
                               .arg(line.text)
                               .arg(int(line.color))
                               .arg(int(line.styles.toInt())));
}

} // namespace

// Each test builds its own window. init and cleanup give every test a fresh login dialog and a
// fresh, not yet listening server.
class TestBrisko : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startState();
    void controlPlaces_data();
    void controlPlaces();
    void echoSettings();
    void loginHelloFirstOnWire();
    void serverCloses();
    void logoutDiscardsTranscriptAndMemo();
    void linesAfterDisconnectShownBelow();
    void refusedConnection();
    void unansweredCheck();
    void unresolvableAddress_data();
    void unresolvableAddress();
    void exitClosesConnection();
    void aboutWiring();
    void cancelledLoginChangesNothing();
    void errorEventLogsOut();
    void privateCheckBoxColoursMemo();
    void tickerDoubleClickToggles();
    void emptyMemoSendsNothing();
    void sentLines_data();
    void sentLines();
    void enterSendsAfterMouseClick_data();
    void enterSendsAfterMouseClick();
    void indicatorInWords();
    void noticeWithoutBusIsSilent_data();
    void noticeWithoutBusIsSilent();

private:
    // Fills the dialog, presses Anmelden and OK.
    void StartLogin(TfrmMain &window, const QString &user, const QString &address);
    void LoginRaw(TfrmMain &window, const QString &user, QTcpSocket *&peer);

    // The window's code reaches this dialog through the global frmLoginToServer, which init points
    // at it.
    std::unique_ptr<TfrmLoginToServer> FDialog;
    std::unique_ptr<QTcpServer> FServer;
};

void TestBrisko::initTestCase()
{
    // No test here has a session bus: a notice must find none and say nothing.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brisko-test-bus");
}

// A new dialog per test keeps names and addresses typed in one test out of the next. The global
// must point at it before any window opens it.
void TestBrisko::init()
{
    FDialog = std::make_unique<TfrmLoginToServer>();
    frmLoginToServer = FDialog.get();
    FServer = std::make_unique<QTcpServer>();
}

// The server goes first, closing its sockets. The global is cleared before the dialog is
// destroyed, so it never points at a destroyed dialog.
void TestBrisko::cleanup()
{
    FServer.reset();
    frmLoginToServer = nullptr;
    FDialog.reset();
}

// Clicking Anmelden runs the modal dialog and blocks until it closes. The OK press is therefore
// queued to run inside that modal loop, after QTRY_VERIFY has waited for the dialog to become the
// active modal widget.
void TestBrisko::StartLogin(TfrmMain &window, const QString &user, const QString &address)
{
    Child<QLineEdit>(*FDialog, "edUserName")->setText(user);
    Child<QLineEdit>(*FDialog, "edIPAdress")->setText(address);
    QTimer::singleShot(0, FDialog.get(), [this] {
        QTRY_VERIFY(QApplication::activeModalWidget() == FDialog.get());
        Child<QPushButton>(*FDialog, "btnOK")->click();
    });
    // Returns only once the dialog has closed and the window has acted on OK. Whatever the window
    // does synchronously on login is finished by then.
    ConnectButton(window)->click();
}

void TestBrisko::LoginRaw(TfrmMain &window, const QString &user, QTcpSocket *&peer)
{
    // Fails when something still listens on port 3000, for example a server left over from another
    // process.
    QVERIFY(FServer->listen(QHostAddress::LocalHost, 3000));
    StartLogin(window, user, QStringLiteral("127.0.0.1"));
    // The real echo check may take a while on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(ConnectButton(window)->text(), QStringLiteral("Abmelden"), 15000);
    // The button can change before the server has queued the accepted connection, so this is
    // waited for separately.
    QTRY_VERIFY(FServer->hasPendingConnections());
    peer = FServer->nextPendingConnection();
    QVERIFY(peer);
}

void TestBrisko::startState()
{
    // The window becomes the parent of the echo layer, as echoSettings checks, so the fake is
    // destroyed with the window.
    TfrmMain window(new FakeEcho);
    window.show();
    const QString info =
        TIpClient::GetLocalHost() + QLatin1Char('(') + GetLocalIP() + QLatin1Char(')');
    QCOMPARE(window.LocalHostInfo(), info);
    QCOMPARE(window.windowTitle(), QStringLiteral("Brisko - ") + info);
    QCOMPARE(Child<TScrollingLabel>(window, "lblInfo")->text(), NoConnectionTicker(window));
    QVERIFY(Child<TScrollingLabel>(window, "lblInfo")->Scrolling());
    QCOMPARE(ConnectButton(window)->text(), QStringLiteral("Anmelden"));
    QVERIFY(ConnectButton(window)->isEnabled());
    QVERIFY(ConnectButton(window)->isDefault());
    QVERIFY(!Child<QPushButton>(window, "btnSend")->isEnabled());
    QVERIFY(Child<QPlainTextEdit>(window, "edClientMsg")->isEnabled());
    QVERIFY(Child<QPlainTextEdit>(window, "edClientMsg")->toPlainText().isEmpty());
    // Red while not connected; after a login the same brush is (0, 128, 0).
    QCOMPARE(Child<TShape>(window, "shIndicator")->BrushColor(), QColor(255, 0, 0));
    QVERIFY(Participants(window).isEmpty());
    QVERIFY(Transcript(window).isEmpty());
    QVERIFY(!Child<QCheckBox>(window, "cbPrivateMsg")->isChecked());
    QVERIFY(Child<TTranscriptView>(window, "redClientMessages")->isReadOnly());
    // Only the height can change.
    QCOMPARE(window.minimumWidth(), window.maximumWidth());
    QVERIFY(window.minimumHeight() < window.maximumHeight());
}

// Expected geometry of each control in pixels as x, y, width, height. For example lblInfo lies at
// (136, 14) and is 401 wide and 16 high.
void TestBrisko::controlPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("btnConnectDisconnect") << "btnConnectDisconnect" << QRect(10, 11, 111, 25);
    QTest::newRow("lblInfo") << "lblInfo" << QRect(136, 14, 401, 16);
    QTest::newRow("shIndicator") << "shIndicator" << QRect(552, 10, 49, 39);
    QTest::newRow("lbChatUsers") << "lbChatUsers" << QRect(8, 64, 145, 161);
    QTest::newRow("redClientMessages") << "redClientMessages" << QRect(160, 64, 441, 161);
    QTest::newRow("edClientMsg") << "edClientMsg" << QRect(8, 256, 577, 49);
    QTest::newRow("btnSend") << "btnSend" << QRect(28, 318, 75, 25);
    QTest::newRow("cbPrivateMsg") << "cbPrivateMsg" << QRect(220, 322, 117, 17);
    QTest::newRow("btnExit") << "btnExit" << QRect(496, 318, 89, 25);
}

// The controls keep their places, also when the window grows taller.
void TestBrisko::controlPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    TfrmMain window(new FakeEcho);
    window.show();
    // The geometry is compared only once the window is exposed and its layout has been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *control = window.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
    // After growing by 200 pixels, no control may move or stretch, while the background
    // JvGradient1 must cover the whole new window rectangle.
    window.resize(window.width(), window.height() + 200);
    QCOMPARE(control->geometry(), place);
    QTRY_COMPARE(window.findChild<QWidget *>(QStringLiteral("JvGradient1"))->geometry(),
                 window.rect());
}

// The echo settings the window gives its layer: 5000 ms timeout, TTL 255, a 32-byte packet with
// fixed data, fragmentation allowed, addresses resolved.
void TestBrisko::echoSettings()
{
    auto *echo = new FakeEcho;
    TfrmMain window(echo);
    QCOMPARE(echo->parent(), &window);
    QCOMPARE(echo->Timeout, 5000);
    QCOMPARE(echo->PacketTTL, 255);
    QCOMPARE(echo->PacketData, QByteArray("Internet Professional Version 1,15"));
    QCOMPARE(echo->PacketSize, 32);
    QVERIFY(echo->AllowFragmentation);
    QVERIFY(echo->ResolveAddress);
}

// The real echo layer checks 127.0.0.1; the hello line is the first thing on the wire.
void TestBrisko::loginHelloFirstOnWire()
{
    TfrmMain window;
    window.show();
    QTcpSocket *peer = nullptr;
    // Blanks around the name and a non-ASCII letter. The window trims the name, and ö goes onto
    // the wire as the single byte 0xF6, its Windows-1252 code.
    LoginRaw(window, QStringLiteral("  Jörg  "), peer);
    QTRY_VERIFY(peer->canReadLine());
    // The hello has code 1 and one field, the trimmed user name.
    QCOMPARE(peer->readLine(), QByteArray("1") + Sep + "J\xF6rg" + Sep + "\r\n");

    QCOMPARE(window.IPAdress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(window.UserName(), QStringLiteral("Jörg"));
    QCOMPARE(Transcript(window), QList<StyledLine>({{QStringLiteral("Verbunden mit 127.0.0.1"),
                                                     TextColor::clGreen, FontStyle::fsBold}}));
    QVERIFY(ConnectButton(window)->isEnabled());
    QVERIFY(!ConnectButton(window)->isDefault());
    QVERIFY(Child<QPushButton>(window, "btnSend")->isEnabled());
    QVERIFY(Child<QPushButton>(window, "btnSend")->isDefault());
    QVERIFY(Child<QPlainTextEdit>(window, "edClientMsg")->isEnabled());
    QCOMPARE(window.focusWidget(), Child<QWidget>(window, "edClientMsg"));
    // Green (0, 128, 0) once connected.
    QCOMPARE(Child<TShape>(window, "shIndicator")->BrushColor(), QColor(0, 128, 0));
    QCOMPARE(Child<TScrollingLabel>(window, "lblInfo")->text(),
             QStringLiteral("Verbunden mit:127.0.0.1 ..... Benutzername: Jörg ... ") +
                 window.LocalHostInfo() + QStringLiteral(" .... "));

    // What arrives is interpreted; the user list fills the participants.
    peer->write("3" + Sep + "J\xF6rg#Bob Smith#\"Al\"\"x\"#" + Sep + "\r\n");
    // 0xFF in message text stands for a line break, so "Hallo\xFFWelt" from Bob shows as "Bob:"
    // followed by "Hallo" and "Welt".
    peer->write("4" + Sep + "Bob" + Sep + "Hallo\xFFWelt" + Sep + "\r\n");
    // The user list splits at '#' and at the blank, so "Bob Smith" becomes two rows. The quoted
    // "Al""x" becomes Al"x, and the trailing '#' leaves an empty last row.
    QTRY_COMPARE(Participants(window), QStringList({"Jörg", "Bob", "Smith", "Al\"x", ""}));
    QTRY_COMPARE(TranscriptText(window),
                 QStringList({"Verbunden mit 127.0.0.1", "Bob:", "Hallo", "Welt"}));

    // Enter in the memo makes a new line, Tab a tab; Enter in the list sends.
    auto *memo = Child<QPlainTextEdit>(window, "edClientMsg");
    QTest::keyClicks(memo, QStringLiteral("a"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClick(memo, Qt::Key_Tab);
    QTest::keyClicks(memo, QStringLiteral("b"));
    QCOMPARE(memo->toPlainText(), QStringLiteral("a\n\tb"));
    // Return in the list presses the default Send button. The memo's line break goes out as 0xFF,
    // and the tab stays a tab.
    QTest::keyClick(Child<QWidget>(window, "lbChatUsers"), Qt::Key_Return);
    QTRY_VERIFY(peer->canReadLine());
    QCOMPARE(peer->readLine(), QByteArray("4") + Sep + "J\xF6rg" + Sep + "a\xFF\tb" + Sep + "\r\n");
    QVERIFY(memo->toPlainText().isEmpty());
}

// The server ends the connection: login mode, only the logout lines remain.
void TestBrisko::serverCloses()
{
    TfrmMain window(new FakeEcho);
    window.show();
    QTcpSocket *peer = nullptr;
    LoginRaw(window, QStringLiteral("Bob"), peer);
    peer->write("3" + Sep + "Bob#" + Sep + "\r\n");
    QTRY_COMPARE(Participants(window), QStringList({"Bob", ""}));
    // Text not yet sent, which the logout must throw away.
    Child<QPlainTextEdit>(window, "edClientMsg")->setPlainText(QStringLiteral("halb fertig"));
    peer->disconnectFromHost();

    QTRY_COMPARE(ConnectButton(window)->text(), QStringLiteral("Anmelden"));
    // A logout leaves two bold black lines: the notice and an empty line below it. All earlier
    // lines are gone.
    QCOMPARE(Transcript(window),
             QList<StyledLine>({{QStringLiteral("Abgemeldet von 127.0.0.1"), TextColor::clBlack,
                                 FontStyle::fsBold},
                                {QString(), TextColor::clBlack, FontStyle::fsBold}}));
    QVERIFY(ConnectButton(window)->isEnabled());
    QVERIFY(ConnectButton(window)->isDefault());
    QVERIFY(!Child<QPushButton>(window, "btnSend")->isEnabled());
    QVERIFY(!Child<QPushButton>(window, "btnSend")->isDefault());
    QVERIFY(!Child<QPlainTextEdit>(window, "edClientMsg")->isEnabled());
    QVERIFY(Child<QPlainTextEdit>(window, "edClientMsg")->toPlainText().isEmpty());
    QCOMPARE(Child<TShape>(window, "shIndicator")->BrushColor(), QColor(255, 0, 0));
    QVERIFY(Participants(window).isEmpty());
    QCOMPARE(Child<TScrollingLabel>(window, "lblInfo")->text(), NoConnectionTicker(window));
}

void TestBrisko::logoutDiscardsTranscriptAndMemo()
{
    TfrmMain window(new FakeEcho);
    window.show();
    QTcpSocket *peer = nullptr;
    LoginRaw(window, QStringLiteral("Bob"), peer);
    // The spy is set up before anything else happens, so the server side's disconnect cannot be
    // missed.
    QSignalSpy closed(peer, &QTcpSocket::disconnected);
    peer->write("2" + Sep + "Bob hat den Chat betreten." + Sep + "\r\n");
    // Two lines: the window's connect notice and the join notice from the server.
    QTRY_COMPARE(Transcript(window).size(), 2);
    Child<QPlainTextEdit>(window, "edClientMsg")->setPlainText(QStringLiteral("halb"));

    ConnectButton(window)->click();
    // The disconnect is handled inside the click.
    QCOMPARE(ConnectButton(window)->text(), QStringLiteral("Anmelden"));
    QCOMPARE(TranscriptText(window), QStringList({"Abgemeldet von 127.0.0.1", ""}));
    QVERIFY(Child<QPlainTextEdit>(window, "edClientMsg")->toPlainText().isEmpty());
    // The server side learns of the close only through the event loop, which wait runs.
    QVERIFY(closed.wait());
}

// Lines already received when the connection closes are interpreted after the logout lines.
void TestBrisko::linesAfterDisconnectShownBelow()
{
    // Uses the fake echo, so only the raw listener below stands in for a server.
    TfrmMain window(new FakeEcho);
    window.show();
    // A blocking listener, so that nothing runs the client's event loop while the lines travel.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    // SO_REUSEADDR lets port 3000 be bound again although connections of earlier tests on it may
    // still linger in the kernel.
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3000);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 1) == 0);
    StartLogin(window, QStringLiteral("Bob"), QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(ConnectButton(window)->text(), QStringLiteral("Abmelden"));
    // The client has already connected, so the connection waits in the backlog and accept returns
    // at once.
    const int peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    QVERIFY(peer >= 0);

    // A join notice, a user list and a talk line, sent in one piece.
    const QByteArray lines = "2" + Sep + "Carol hat den Chat betreten." + Sep + "\r\n" + "3" + Sep +
                             "Bob#Carol#" + Sep + "\r\n" + "4" + Sep + "Carol" + Sep + "Hi" + Sep +
                             "\r\n";
    QCOMPARE(::send(peer, lines.constData(), size_t(lines.size()), 0), ssize_t(lines.size()));
    // Wait in the kernel, not in the event loop, until the client's side has taken them all.
    int unacknowledged = 1;
    // SIOCOUTQ gives the bytes in the send queue that the peer has not yet acknowledged. Zero
    // means the client's kernel holds all three lines although the client has read none of them.
    // The loop gives up after 5000 ms.
    QElapsedTimer waited;
    waited.start();
    while (unacknowledged > 0 && waited.elapsed() < 5000)
        ::ioctl(peer, SIOCOUTQ, &unacknowledged);
    QCOMPARE(unacknowledged, 0);

    // Logout with the three lines still unread. They are interpreted after the logout lines, so
    // they show below them and refill the participant list even though the window is logged out.
    ConnectButton(window)->click();
    QTRY_COMPARE(TranscriptText(window),
                 QStringList({"Abgemeldet von 127.0.0.1", "", "Carol hat den Chat betreten.",
                              "Carol:", "Hi"}));
    QCOMPARE(Participants(window), QStringList({"Bob", "Carol", ""}));
    QCOMPARE(ConnectButton(window)->text(), QStringLiteral("Anmelden"));
    ::close(peer);
}

void TestBrisko::refusedConnection()
{
    {
        // Nothing may listen on the port.
        QTcpServer probe;
        // Listening on every address at port 3000 succeeds only when nothing else listens there.
        // The probe closes at the end of the block, so the window's connect is refused.
        QVERIFY(probe.listen(QHostAddress::Any, 3000));
    }
    auto *echo = new FakeEcho;
    TfrmMain window(echo);
    window.show();
    StartLogin(window, QStringLiteral("Bob"), QStringLiteral("127.0.0.1"));
    // Four lines: the logout pair, the red socket error with code 10061, and the blue hint for
    // that code.
    QTRY_VERIFY(Transcript(window).size() == 4);
    QCOMPARE(
        Transcript(window),
        QList<StyledLine>(
            {{QStringLiteral("Abgemeldet von 127.0.0.1"), TextColor::clBlack, FontStyle::fsBold},
             {QString(), TextColor::clBlack, FontStyle::fsBold},
             {QStringLiteral("WinSock Error (10061): Connection refused, on API 'Fd_Connect'"),
              TextColor::clRed, FontStyle::fsBold},
             Hint(LoginDiagnosis::Failed(10061, QStringLiteral("127.0.0.1"), Network()))}));
    QCOMPARE(ConnectButton(window)->text(), QStringLiteral("Anmelden"));
    QVERIFY(ConnectButton(window)->isEnabled());
    QCOMPARE(Child<TScrollingLabel>(window, "lblInfo")->text(), NoConnectionTicker(window));
    QCOMPARE(echo->LastAddress, QStringLiteral("127.0.0.1"));
    // The window asks its echo layer for two echoes.
    QCOMPARE(echo->LastCount, 2);
}

void TestBrisko::unansweredCheck()
{
    QVERIFY(FServer->listen(QHostAddress::LocalHost, 3000));
    auto *echo = new FakeEcho;
    echo->Result = FakeEcho::Outcome::Unanswered;
    TfrmMain window(echo);
    window.show();
    // An address with blanks around it; the ticker and the transcript show it trimmed.
    StartLogin(window, QStringLiteral("Bob"), QStringLiteral(" 127.0.0.1 "));
    // While the check runs the button is disabled and the ticker says what is sought.
    QVERIFY(!ConnectButton(window)->isEnabled());
    QCOMPARE(ConnectButton(window)->text(), QStringLiteral("Anmelden"));
    QCOMPARE(Child<TScrollingLabel>(window, "lblInfo")->text(),
             QStringLiteral("Server 127.0.0.1 wird gesucht ..."));
    QTRY_VERIFY(ConnectButton(window)->isEnabled());
    QCOMPARE(Transcript(window),
             QList<StyledLine>(
                 {{QStringLiteral("Server 127.0.0.1 konnte nicht erreicht werden!"),
                   TextColor::clRed, FontStyle::fsBold},
                  Hint(LoginDiagnosis::Unanswered(QStringLiteral("127.0.0.1"), Network()))}));
    QCOMPARE(Child<TScrollingLabel>(window, "lblInfo")->text(), NoConnectionTicker(window));
    QVERIFY(!Child<QPlainTextEdit>(window, "edClientMsg")->isEnabled());
    // No connection was tried.
    QVERIFY(!FServer->waitForNewConnection(300));
}

// Two ways a check can fail to start: the name is not found (11001) or echo sockets are not
// permitted (10013). Each row has its description and API name.
void TestBrisko::unresolvableAddress_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("api");
    QTest::newRow("host not found")
        << 11001 << QStringLiteral("Host not found") << QStringLiteral("Host not found");
    QTest::newRow("echo not permitted")
        << 10013 << QStringLiteral("ICMP not permitted: allow ping sockets or raw sockets")
        << QStringLiteral("socket");
}

// A check that cannot start gives the login back at once, with the reason in the transcript.
void TestBrisko::unresolvableAddress()
{
    QFETCH(int, code);
    QFETCH(QString, description);
    QFETCH(QString, api);
    auto *echo = new FakeEcho;
    echo->Result = FakeEcho::Outcome::Raises;
    echo->Error = std::make_unique<ESocketError>(code, description, api);
    TfrmMain window(echo);
    window.show();
    // The fake raises inside Ping, so the whole failure happens within the click, and the checks
    // below need no QTRY.
    StartLogin(window, QStringLiteral("Bob"), QStringLiteral("nonexistent.invalid"));
    QCOMPARE(echo->LastAddress, QStringLiteral("nonexistent.invalid"));
    QVERIFY(ConnectButton(window)->isEnabled());
    QCOMPARE(ConnectButton(window)->text(), QStringLiteral("Anmelden"));
    QCOMPARE(
        Transcript(window),
        QList<StyledLine>(
            {{QStringLiteral("WinSock Error (%1): %2, on API '%3'").arg(code).arg(description, api),
              TextColor::clRed, FontStyle::fsBold},
             Hint(LoginDiagnosis::Failed(
                 code, QStringLiteral("nonexistent.invalid"),
                 LoginDiagnosis::ClientNetwork(QStringLiteral("nonexistent.invalid"))))}));
    QCOMPARE(Child<TScrollingLabel>(window, "lblInfo")->text(), NoConnectionTicker(window));
    // A later login still works.
    echo->Result = FakeEcho::Outcome::Unanswered;
    // Unanswered now. The new transcript holds only this login's two lines, so the earlier failure
    // lines are gone.
    StartLogin(window, QStringLiteral("Bob"), QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(TranscriptText(window),
                 QStringList({"Server 127.0.0.1 konnte nicht erreicht werden!",
                              LoginDiagnosis::Unanswered("127.0.0.1", Network())}));
}

void TestBrisko::exitClosesConnection()
{
    TfrmMain window(new FakeEcho);
    window.show();
    QTcpSocket *peer = nullptr;
    LoginRaw(window, QStringLiteral("Bob"), peer);
    QSignalSpy closed(peer, &QTcpSocket::disconnected);
    // Exit hides the window and logs out within the click, which leaves the usual two logout lines
    // behind.
    Child<QPushButton>(window, "btnExit")->click();
    QVERIFY(!window.isVisible());
    QCOMPARE(TranscriptText(window), QStringList({"Abgemeldet von 127.0.0.1", ""}));
    QVERIFY(closed.wait());
}

// The first showing adds the network components to the about box; the menu item opens it.
void TestBrisko::aboutWiring()
{
    // The window's code reaches the about box through the global frmAbout. It is cleared at the
    // end so no later test sees a destroyed box.
    TfrmAbout about;
    frmAbout = &about;
    TfrmMain window(new FakeEcho);
    auto *item = window.findChild<QAction *>(QStringLiteral("miInfoAbout"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Info über..."));
    QVERIFY(window.findChild<QMenu *>(QStringLiteral("PopupMenu1"))->actions().contains(item));
    const QString before = about.Components();
    window.show();
    // The credit for the network components is added on the first showing, not at construction;
    // before is taken earlier to prove the change.
    QVERIFY(about.Components().contains(NetworkComponentsCredit(2)));
    QVERIFY(about.Components() != before);
    // The menu item runs the about box modally, so closing it is queued the same way StartLogin
    // queues the OK press.
    QTimer::singleShot(0, &about, [&about] {
        QTRY_VERIFY(QApplication::activeModalWidget() == &about);
        about.reject();
    });
    item->trigger();
    QVERIFY(!about.isVisible());
    frmAbout = nullptr;
}

void TestBrisko::cancelledLoginChangesNothing()
{
    auto *echo = new FakeEcho;
    TfrmMain window(echo);
    window.show();
    const QString ticker = Child<TScrollingLabel>(window, "lblInfo")->text();
    QTimer::singleShot(0, FDialog.get(), [this] {
        QTRY_VERIFY(QApplication::activeModalWidget() == FDialog.get());
        // Escape rejects the dialog.
        QTest::keyClick(FDialog.get(), Qt::Key_Escape);
    });
    ConnectButton(window)->click();
    // No echo check was started, and the address stays empty.
    QCOMPARE(echo->Runs, 0);
    QVERIFY(ConnectButton(window)->isEnabled());
    QCOMPARE(Child<TScrollingLabel>(window, "lblInfo")->text(), ticker);
    QVERIFY(Child<QPlainTextEdit>(window, "edClientMsg")->isEnabled());
    QVERIFY(window.IPAdress().isEmpty());
}

// A line longer than the limit is a connection error: logout, then the error text.
void TestBrisko::errorEventLogsOut()
{
    TfrmMain window(new FakeEcho);
    window.show();
    QTcpSocket *peer = nullptr;
    LoginRaw(window, QStringLiteral("Bob"), peer);
    // MaxLineBuf + 10 bytes without a line end overflow the client's line buffer, which it reports
    // as error 8001.
    peer->write(QByteArray(TIpClient::MaxLineBuf + 10, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(ConnectButton(window)->text(), QStringLiteral("Anmelden"), 20000);
    const QList<StyledLine> lines = Transcript(window);
    // The logout pair, the red error naming 8001, and the blue hint.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0).text, QStringLiteral("Abgemeldet von 127.0.0.1"));
    QVERIFY(lines.at(2).text.contains(QStringLiteral("8001")));
    QCOMPARE(lines.at(2).color, TextColor::clRed);
    QCOMPARE(lines.at(2).styles, FontStyles(FontStyle::fsBold));
    // The server did send: not a full server, but a line no chat server sends.
    QCOMPARE(lines.at(3),
             Hint(LoginDiagnosis::Failed(8001, QStringLiteral("127.0.0.1"), Network())));
    QVERIFY(lines.at(3).text.contains(QStringLiteral("über 1 MiB")));
}

void TestBrisko::privateCheckBoxColoursMemo()
{
    TfrmMain window(new FakeEcho);
    window.show();
    auto *memo = Child<QPlainTextEdit>(window, "edClientMsg");
    const QColor normal = memo->palette().color(QPalette::Base);
    Child<QCheckBox>(window, "cbPrivateMsg")->click();
    // Cyan (0, 255, 255) while the private box is ticked; unticking brings back the base colour
    // noted before.
    QCOMPARE(memo->palette().color(QPalette::Base), QColor(0, 255, 255));
    Child<QCheckBox>(window, "cbPrivateMsg")->click();
    QCOMPARE(memo->palette().color(QPalette::Base), normal);
}

void TestBrisko::tickerDoubleClickToggles()
{
    TfrmMain window(new FakeEcho);
    window.show();
    auto *ticker = Child<TScrollingLabel>(window, "lblInfo");
    const QString text = ticker->text();
    // Each double click toggles scrolling, and the text stays the same.
    QTest::mouseDClick(ticker, Qt::LeftButton);
    QVERIFY(!ticker->Scrolling());
    QTest::mouseDClick(ticker, Qt::LeftButton);
    QVERIFY(ticker->Scrolling());
    QCOMPARE(ticker->text(), text);
}

void TestBrisko::emptyMemoSendsNothing()
{
    TfrmMain window(new FakeEcho);
    window.show();
    QTcpSocket *peer = nullptr;
    LoginRaw(window, QStringLiteral("Bob"), peer);
    QTRY_VERIFY(peer->canReadLine());
    // The hello is read first, so the next line read can only come from a send.
    QCOMPARE(peer->readLine(), QByteArray("1") + Sep + "Bob" + Sep + "\r\n");
    // Send with an empty memo puts nothing on the wire. Otherwise the readLine below would find an
    // empty message rather than the 0xFF one.
    Child<QPushButton>(window, "btnSend")->click();
    // Only line breaks: sent as they are.
    Child<QPlainTextEdit>(window, "edClientMsg")->setPlainText(QStringLiteral("\n"));
    Child<QPushButton>(window, "btnSend")->click();
    QTRY_VERIFY(peer->canReadLine());
    // A memo holding only a line break goes out as a single 0xFF.
    QCOMPARE(peer->readLine(), QByteArray("4") + Sep + "Bob" + Sep + "\xFF" + Sep + "\r\n");
}

void TestBrisko::sentLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("recipientRow"); // -1: public
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("public") << QStringLiteral("Hallo") << -1
                            << QByteArray("4" + Sep + "Bob" + Sep + "Hallo" + Sep + "\r\n");
    QTest::newRow("public, two lines")
        << QStringLiteral("Hallo\nWelt") << -1
        << QByteArray("4" + Sep + "Bob" + Sep + "Hallo\xFFWelt" + Sep + "\r\n");
    QTest::newRow("only blanks") << QStringLiteral("   ") << -1
                                 << QByteArray("4" + Sep + "Bob" + Sep + "   " + Sep + "\r\n");
    // Windows-1252 codes: ü is 0xFC, ß is 0xDF, the euro sign 0x80 and the no-break space 0xA0.
    QTest::newRow("Windows-1252 letters") << QStringLiteral("Grüße \u20ac\u00a0!") << -1
                                          << QByteArray("4" + Sep + "Bob" + Sep +
                                                        "Gr\xFC\xDF"
                                                        "e \x80\xA0!" +
                                                        Sep + "\r\n");
    // Each character outside Windows-1252 becomes one '?'.
    QTest::newRow("beyond Windows-1252")
        << QStringLiteral("\u65e5\u672c") << -1
        << QByteArray("4" + Sep + "Bob" + Sep + "??" + Sep + "\r\n");
    // Private messages have code 5 with sender and recipient fields. Row 1 is Carol in the list
    // Bob, Carol and the empty row.
    QTest::newRow("private") << QStringLiteral("psst") << 1
                             << QByteArray("5" + Sep + "Bob" + Sep + "Carol" + Sep + "psst" + Sep +
                                           "\r\n");
    QTest::newRow("private, two lines") << QStringLiteral("a\nb") << 1
                                        << QByteArray("5" + Sep + "Bob" + Sep + "Carol" + Sep +
                                                      "a\xFF"
                                                      "b" +
                                                      Sep + "\r\n");
    // Row 2 is the empty row after the last '#'. The recipient field is then empty, so two
    // separators stand side by side.
    QTest::newRow("private to the empty last row")
        << QStringLiteral("psst") << 2
        << QByteArray("5" + Sep + "Bob" + Sep + Sep + "psst" + Sep + "\r\n");
}

// What Send puts on the wire, public and private.
void TestBrisko::sentLines()
{
    QFETCH(QString, text);
    QFETCH(int, recipientRow);
    QFETCH(QByteArray, wire);
    TfrmMain window(new FakeEcho);
    window.show();
    QTcpSocket *peer = nullptr;
    LoginRaw(window, QStringLiteral("Bob"), peer);
    QTRY_VERIFY(peer->canReadLine());
    // The hello is thrown away so the next line read is the sent one.
    peer->readLine();
    peer->write("3" + Sep + "Bob#Carol#" + Sep + "\r\n");
    QTRY_COMPARE(Participants(window), QStringList({"Bob", "Carol", ""}));

    if (recipientRow >= 0) {
        Child<QCheckBox>(window, "cbPrivateMsg")->click();
        Child<QListWidget>(window, "lbChatUsers")->setCurrentRow(recipientRow);
    }
    auto *memo = Child<QPlainTextEdit>(window, "edClientMsg");
    memo->setPlainText(text);
    Child<QPushButton>(window, "btnSend")->click();
    // The memo is emptied within the click, before the peer has read anything.
    QVERIFY(memo->toPlainText().isEmpty());
    QTRY_VERIFY(peer->canReadLine());
    QCOMPARE(peer->readLine(), wire);
}

void TestBrisko::enterSendsAfterMouseClick_data()
{
    QTest::addColumn<QString>("control"); // where the focus is when Enter comes
    QTest::newRow("participant list") << "lbChatUsers";
    QTest::newRow("private check box") << "cbPrivateMsg";
}

// "Senden" stays the default button once it was clicked with the mouse and the focus went
// elsewhere: Enter in a control that does not take Enter itself still sends.
void TestBrisko::enterSendsAfterMouseClick()
{
    QFETCH(QString, control);
    TfrmMain window(new FakeEcho);
    window.show();
    QTcpSocket *peer = nullptr;
    LoginRaw(window, QStringLiteral("Bob"), peer);
    QTRY_VERIFY(peer->canReadLine());
    peer->readLine();
    // Focus and the default button act through the active window, so it is activated and waited
    // for.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    auto *memo = Child<QPlainTextEdit>(window, "edClientMsg");
    auto *send = Child<QPushButton>(window, "btnSend");
    memo->setPlainText(QStringLiteral("eins"));
    // A mouse click gives Send the focus and sends "eins".
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_VERIFY(peer->canReadLine());
    QCOMPARE(peer->readLine(), QByteArray("4" + Sep + "Bob" + Sep + "eins" + Sep + "\r\n"));
    QCOMPARE(QApplication::focusWidget(), send);

    memo->setPlainText(QStringLiteral("zwei"));
    QWidget *target = Child<QWidget>(window, qPrintable(control));
    // Focus moves as after a mouse click. Send must stay the default button, so Return in a
    // control that ignores Return presses it.
    target->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    QVERIFY(send->isDefault());
    QTest::keyClick(target, Qt::Key_Return);
    QTRY_VERIFY(peer->canReadLine());
    QCOMPARE(peer->readLine(), QByteArray("4" + Sep + "Bob" + Sep + "zwei" + Sep + "\r\n"));
    QVERIFY(memo->toPlainText().isEmpty());
}

// The indicator's colour is said in words too: its tooltip and its accessible name.
void TestBrisko::indicatorInWords()
{
    TfrmMain window(new FakeEcho);
    window.show();
    auto *indicator = Child<TShape>(window, "shIndicator");
    QCOMPARE(indicator->toolTip(), QStringLiteral("nicht verbunden"));
    QCOMPARE(indicator->accessibleName(), QStringLiteral("nicht verbunden"));
    QTcpSocket *peer = nullptr;
    LoginRaw(window, QStringLiteral("Bob"), peer);
    QCOMPARE(indicator->BrushColor(), QColor(0, 128, 0));
    QCOMPARE(indicator->toolTip(), QStringLiteral("verbunden"));
    QCOMPARE(indicator->accessibleName(), QStringLiteral("verbunden"));
    QCOMPARE(indicator->accessibleDescription(), QStringLiteral("Verbindungsanzeige"));
    // Closing the server's side ends the connection, and the indicator's words turn back once the
    // window sees it.
    peer->close();
    QTRY_COMPARE(indicator->accessibleName(), QStringLiteral("nicht verbunden"));
    QCOMPARE(indicator->toolTip(), QStringLiteral("nicht verbunden"));
}

void TestBrisko::noticeWithoutBusIsSilent_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("talk") << QByteArray("4" + Sep + "Carol" + Sep + "Hallo" + Sep + "\r\n");
    QTest::newRow("private") << QByteArray("5" + Sep + "Carol" + Sep + "Bob" + Sep + "psst" + Sep +
                                           "\r\n");
}

// A line from someone else while another window is active: the notice finds no session
// bus and the window goes on without a word on the console.
void TestBrisko::noticeWithoutBusIsSilent()
{
    QFETCH(QByteArray, line);
    // Any warning that mentions a bus or a notification fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("[Dd][Bb]us|[Nn]otif")));
    TfrmMain window(new FakeEcho);
    window.show();
    QTcpSocket *peer = nullptr;
    LoginRaw(window, QStringLiteral("Bob"), peer);
    // A second window takes the activation, so Bob's window is inactive when the line arrives and
    // tries its notice.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!window.isActiveWindow());
    const int before = int(Transcript(window).size());
    peer->write(line);
    // Both a talk line and a private line add two lines, the sender line and the text. The
    // connection stays up.
    QTRY_COMPARE(Transcript(window).size(), before + 2);
    QCOMPARE(ConnectButton(window)->text(), QStringLiteral("Abmelden"));
}

// QTEST_MAIN creates the application object that the widgets need. It runs every private slot as a
// test, with init and cleanup around each.
QTEST_MAIN(TestBrisko)
#include "tst_brisko.moc"
