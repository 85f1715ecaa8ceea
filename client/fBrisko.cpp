/*
 * The main chat window. Login asks the login dialog for an address, sends an echo request and, on
 * an answer, connects to port 3000 and sends a hello with the user name. Incoming lines go through
 * WorkMessage into WorkLine, which refills the user list and raises desktop notices. Status events
 * switch the window between login mode and connected mode, and failures add a hint from
 * LoginDiagnosis under the error. FClosingOurselves, FConnectionStood and FClosedWithoutLine link
 * a disconnect to whoever caused it.
 */
#include "fBrisko.h"
#include "ui_fBrisko.h"

#include "Cp1252.h"
#include "DesktopNotice.h"
#include "IpClient.h"
#include "IpIcmp.h"
#include "LoginDiagnosis.h"
#include "ResStrings.h"
#include "SocketError.h"
#include "SystemPopup.h"
#include "fAbout.h"
#include "fLoginToServer.h"
#include "uChatCommon.h"
#include "uVekNetwork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QShowEvent>
#include <QStyle>

namespace Brisko {

// Set and cleared by main around the window's life.
TfrmMain *frmMain = nullptr;

namespace {

const QColor clRed(255, 0, 0);
const QColor clGreen(0, 128, 0);
const QColor clGray(128, 128, 128);
const QColor clSilver(192, 192, 192);
const QColor clNavy(0, 0, 128);
const QColor clAqua(0, 255, 255);
const QColor clYellow(255, 255, 0);
const QColor clBlue(0, 0, 255);
const QColor clBlack(0, 0, 0);

// Sizes are in pixels, not points; the style hint picks a similar family when the named one is
// missing.
QFont PixelFont(const QString &family, int pixels, QFont::StyleHint hint, bool bold = false)
{
    QFont font(family);
    font.setStyleHint(hint);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont SansFont(int pixels, bool bold = false)
{
    return PixelFont(QStringLiteral("Sans Serif"), pixels, QFont::SansSerif, bold);
}

QFont ArialFont(int pixels)
{
    return PixelFont(QStringLiteral("Liberation Sans"), pixels, QFont::Helvetica);
}

void SetColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// The memo's text as the wire wants it: lines joined with CR LF, nothing else changed
// (a non-breaking space stays one).
QString MemoText(const QPlainTextEdit *memo)
{
    // toRawText keeps non-breaking spaces, which toPlainText would turn into plain spaces.
    QString text = memo->document()->toRawText();
    // Typing "a", Enter, "b" gives "a\r\nb".
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return text;
}

} // namespace

// A caller may pass its own echo object; without one the window makes its own.
TfrmMain::TfrmMain(TIcmpEcho *echo, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmMain>()), IpClient1(new TIpClient(this)),
      IpIcmp1(echo ? echo : new TIpIcmp(this)), PopupMenu1(new QMenu(this)),
      FNotice(new TDesktopNotice(QStringLiteral("Brisko"), this)),
      miInfoAbout(new QAction(QStringLiteral("Info über..."), this))
{
    // The window takes ownership of a passed-in echo object too, so it is destroyed with the
    // window.
    IpIcmp1->setParent(this);
    ui->setupUi(this);
    move(302, 151); // the designed position; the window manager may still place it elsewhere
    ApplyDesignFonts();

    SetIndicator(false);
    ui->btnExit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->edClientMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui->edClientMsg->setTabChangesFocus(false);
    ui->lbChatUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->lbChatUsers->setUniformItemSizes(true);
    ui->redClientMessages->setReadOnly(true);
    // Buttons take Enter themselves while they have the focus, as the platform's do.
    for (QPushButton *button : {ui->btnConnectDisconnect, ui->btnSend, ui->btnExit})
        button->setAutoDefault(true);
    // The window starts in login mode, so Enter logs in.
    SetDefaultButton(ui->btnConnectDisconnect);

    // Settings of each echo request sent by the login check.
    IpIcmp1->Timeout = 5000;
    IpIcmp1->PacketTTL = 255;
    IpIcmp1->PacketData = QByteArrayLiteral("Internet Professional Version 1,15");
    IpIcmp1->PacketSize = 32;
    IpIcmp1->AllowFragmentation = true;
    IpIcmp1->ResolveAddress = true;

    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    miInfoAbout->setObjectName(QStringLiteral("miInfoAbout"));
    PopupMenu1->addAction(miInfoAbout);

    connect(ui->btnConnectDisconnect, &QPushButton::clicked, this,
            &TfrmMain::btnConnectDisconnectClick);
    connect(ui->btnSend, &QPushButton::clicked, this, &TfrmMain::btnSendClick);
    connect(ui->btnExit, &QPushButton::clicked, this, &TfrmMain::btnExitClick);
    connect(ui->cbPrivateMsg, &QCheckBox::toggled, this, &TfrmMain::cbPrivateMsgClick);
    connect(ui->lblInfo, &TScrollingLabel::DblClick, this, &TfrmMain::lblInfoDblClick);
    connect(miInfoAbout, &QAction::triggered, this, &TfrmMain::miInfoAboutClick);
    connect(IpIcmp1, &TIcmpEcho::OnPingComplete, this, &TfrmMain::IpIcmp1PingComplete);
    connect(IpClient1, &TIpClient::OnStatus, this, &TfrmMain::IpClient1Status);
    connect(IpClient1, &TIpClient::OnReadLine, this, &TfrmMain::IpClient1ReadLine);
    connect(IpClient1, &TIpClient::OnError, this, &TfrmMain::IpClient1Error);
    // An auto-default button that loses the focus outside a dialog gives up being the
    // default: the window's default comes back once the focus has moved on.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) {
        if (old == ui->btnSend || old == ui->btnConnectDisconnect)
            SetDefaultButton(FDefaultButton);
    });

    // Runs after the ui exists and signals are connected, because it writes the ticker and the
    // title.
    FormCreate();
    InstallSystemPopup(this, PopupMenu1);
}

TfrmMain::~TfrmMain()
{
    // No status event may reach a half-destroyed window.
    IpClient1->disconnect(this);
    IpIcmp1->disconnect(this);
}

void TfrmMain::ApplyDesignFonts()
{
    setFont(SansFont(11));
    ui->lblInfo->setFont(SansFont(13, true));
    SetColor(ui->lblInfo, QPalette::WindowText, Qt::white);
    SetColor(ui->lblUsers, QPalette::WindowText, Qt::white);
    ui->lbChatUsers->setFont(SansFont(13));
    SetColor(ui->lbChatUsers, QPalette::Base, clGray);
    SetColor(ui->lbChatUsers, QPalette::Text, Qt::white);
    ui->redClientMessages->setFont(ArialFont(13));
    SetColor(ui->redClientMessages, QPalette::Base, clSilver);
    ui->lblMsg->setFont(SansFont(13));
    SetColor(ui->lblMsg, QPalette::WindowText, clYellow);
    ui->edClientMsg->setFont(ArialFont(13));
    // Labels take the size of their text.
    ui->lblUsers->adjustSize();
    ui->lblMsg->adjustSize();
    ui->cbPrivateMsg->setAutoFillBackground(true);
    ui->cbPrivateMsg->setBackgroundRole(QPalette::Window);
    SetColor(ui->cbPrivateMsg, QPalette::Window, clNavy);
    SetColor(ui->cbPrivateMsg, QPalette::WindowText, clAqua);
    // The focus frame is drawn in the highlight colour: the default blue is lost on navy.
    SetColor(ui->cbPrivateMsg, QPalette::Highlight, clAqua);
    ui->JvGradient1->SetColors(clBlue, clBlack);
    ui->JvGradient1->SetSteps(100);
}

void TfrmMain::FormCreate()
{
    // Port 3000 is the one port the login hints and the server offers use.
    IpClient1->SetDefaultPort(3000);
    // Gives text of the form "name(ip)", repeated in the title and the ticker.
    FLocalHostInfo = TIpClient::GetLocalHost() + QLatin1Char('(') + GetLocalIP() + QLatin1Char(')');
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + FLocalHostInfo);
    SetTicker(rsKeineVerbindung + QStringLiteral(" ... ") + FLocalHostInfo +
              QStringLiteral(" ... "));
}

void TfrmMain::FormShow()
{
    // The About box may already be gone, since main clears its pointer.
    if (frmAbout)
        frmAbout->AppendComponents(NetworkComponentsCredit(2));
}

void TfrmMain::FormClose()
{
    // Closing the window ends any connection; as our own close it shows no hint.
    DoDisconnect();
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window is no new showing.
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmMain::keyPressEvent(QKeyEvent *event)
{
    // Enter in a control that does not take it itself presses the default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With a disabled default button, Enter goes on to the base class.
        if (FDefaultButton && FDefaultButton->isEnabled()) {
            FDefaultButton->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::btnConnectDisconnectClick()
{
    // The button text tells the mode: any text but the login one means a connection stands.
    if (ui->btnConnectDisconnect->text() != rsAnmelden) {
        DoDisconnect();
        return;
    }
    // With no dialog or a cancelled one nothing changes.
    if (!frmLoginToServer || frmLoginToServer->exec() != QDialog::Accepted)
        return;
    FIPAdress = frmLoginToServer->GetIPAdress();
    ui->redClientMessages->Clear();
    // Stays disabled until the echo check ends, so no second login starts meanwhile.
    ui->btnConnectDisconnect->setEnabled(false);
    SetTicker(QStringLiteral("Server ") + FIPAdress + QStringLiteral(" wird gesucht ..."));
    try {
        IpIcmp1->Ping(FIPAdress, 2);
    } catch (const ESocketError &error) {
        // No completion follows a check that could not start: give the login back at once.
        WriteStyledLine(TextColor::clRed, FontStyle::fsBold, error.Message());
        // The error's code chooses the hint; the network comes from the address just entered.
        WriteHint(LoginDiagnosis::Failed(error.Code(), FIPAdress,
                                         LoginDiagnosis::ClientNetwork(FIPAdress)));
        SetBtnLoginMode();
    } catch (const std::exception &error) {
        WriteStyledLine(TextColor::clRed, FontStyle::fsBold, QString::fromUtf8(error.what()));
        SetBtnLoginMode();
    }
}

void TfrmMain::IpIcmp1PingComplete(TIcmpEcho *, const QStringList &, bool pingOK)
{
    // Only an answered echo request leads on to the TCP connect.
    if (pingOK) {
        DoConnect();
        return;
    }
    WriteStyledLine(TextColor::clRed, FontStyle::fsBold,
                    QStringLiteral("Server %1 konnte nicht erreicht werden!").arg(FIPAdress));
    WriteHint(LoginDiagnosis::Unanswered(FIPAdress, LoginDiagnosis::ClientNetwork(FIPAdress)));
    SetBtnLoginMode();
}

void TfrmMain::DoConnect()
{
    // The name is read at connect time, for the hello and the ticker.
    FUserName = frmLoginToServer ? frmLoginToServer->GetUserName() : QString();
    IpClient1->ConnectSocket(FIPAdress);
}

void TfrmMain::IpClient1Status(TIpSocket, TIpStatusEvent event, const TIpConnRec &connection)
{
    switch (event) {
    case TIpStatusEvent::stConnect: {
        // Marks a connection that got as far as connecting, for the test at disconnect.
        FConnectionStood = true;
        ui->btnConnectDisconnect->setText(rsAbmelden);
        ui->btnConnectDisconnect->setEnabled(true);
        ui->btnSend->setEnabled(true);
        ui->edClientMsg->setEnabled(true);
        SetIndicator(true);
        SetDefaultButton(ui->btnSend);
        ui->edClientMsg->setFocus();
        WriteStyledLine(TextColor::clGreen, FontStyle::fsBold,
                        rsVerbundenMit + QLatin1Char(' ') + FIPAdress);
        SetTicker(rsVerbundenMit + QLatin1Char(':') + FIPAdress + QStringLiteral(" ..... ") +
                  QStringLiteral("Benutzername: ") + FUserName + QStringLiteral(" ... ") +
                  FLocalHostInfo + QStringLiteral(" .... "));
        // The hello goes out at once, with the name in CP1252 and the chat line end.
        IpClient1->PutString(BuildHelloMessage(Cp1252::fromUnicode(FUserName)) + Chat::LineEnd,
                             false);
        break;
    }
    case TIpStatusEvent::stDisconnect: {
        // A server that is full closes at once, before it sends the first user list.
        FClosedWithoutLine = FConnectionStood && connection.BytesReceived == 0;
        FConnectionStood = false;
        SetBtnLoginMode();
        ui->redClientMessages->Clear();
        ui->redClientMessages->SetAttributes(TextColor::clBlack, FontStyle::fsBold);
        ui->redClientMessages->AppendLine(QStringLiteral("Abgemeldet von ") + FIPAdress);
        ui->redClientMessages->AppendLine(QString());
        ui->redClientMessages->SetAttributes(TextColor::clBlack, {});
        // Only a close the server made gets the full-server hint, not one from DoDisconnect.
        if (FClosedWithoutLine && !FClosingOurselves)
            WriteHint(LoginDiagnosis::ClosedWithoutLine());
        break;
    }
    case TIpStatusEvent::stProgress:
        break;
    }
}

void TfrmMain::IpClient1ReadLine(TIpSocket socket, const QByteArray &line)
{
    WorkMessage(
        line, socket, *ui->redClientMessages,
        [this](int msgType, const QByteArray &name, const QByteArray &recipient,
               const QByteArray &body,
               TIpSocket handle) { WorkLine(msgType, name, recipient, body, handle); },
        false);
}

void TfrmMain::IpClient1Error(TIpSocket, int errCode, const QString &errStr)
{
    // Reset, so only a disconnect event raised while DoDisconnect closes the socket can set it for
    // the hint below.
    FClosedWithoutLine = false;
    // Closing first matters: the disconnect handling clears the transcript, and the error written
    // after it stays visible.
    DoDisconnect();
    WriteStyledLine(TextColor::clRed, FontStyle::fsBold, errStr);
    WriteHint(
        FClosedWithoutLine
            ? LoginDiagnosis::ClosedWithoutLine()
            : LoginDiagnosis::Failed(errCode, FIPAdress, LoginDiagnosis::ClientNetwork(FIPAdress)));
    // Login mode is restored even when the close raised no disconnect event.
    SetBtnLoginMode();
}

void TfrmMain::DoDisconnect()
{
    // The disconnect handling that CloseSocket runs is not to blame the server.
    FClosingOurselves = true;
    IpClient1->CloseSocket();
    // Cleared right after, so a later close by the server is judged as the server's.
    FClosingOurselves = false;
}

void TfrmMain::SetBtnLoginMode()
{
    ui->btnConnectDisconnect->setText(rsAnmelden);
    ui->btnConnectDisconnect->setEnabled(true);
    ui->btnSend->setEnabled(false);
    SetDefaultButton(ui->btnConnectDisconnect);
    // Any unsent text is discarded when leaving connected mode.
    ui->edClientMsg->clear();
    ui->edClientMsg->setEnabled(false);
    SetIndicator(false);
    ui->lbChatUsers->clear();
    SetTicker(rsKeineVerbindung + QStringLiteral(" ... ") + FLocalHostInfo +
              QStringLiteral(" ... "));
}

void TfrmMain::btnExitClick()
{
    DoDisconnect();
    close();
}

void TfrmMain::btnSendClick()
{
    // An empty message is not sent; a message of only spaces is.
    const QString text = MemoText(ui->edClientMsg);
    if (text.isEmpty())
        return;
    QByteArray line;
    // A private message needs a selected recipient; the list allows one selection at most.
    if (ui->cbPrivateMsg->isChecked()) {
        const QList<QListWidgetItem *> selected = ui->lbChatUsers->selectedItems();
        if (selected.isEmpty()) {
            QMessageBox::information(
                this, QStringLiteral("Information"),
                QStringLiteral("Es wurde kein Gesprächspartner ausgewählt.\r\n"
                               "Bei einer privaten Nachricht muss ein Empfänger gewählt \r\n"
                               "werden!"));
            return;
        }
        // Name, recipient and text are all converted to CP1252 for the wire.
        line = BuildPrivateMessage(false, Cp1252::fromUnicode(FUserName),
                                   Cp1252::fromUnicode(selected.first()->text()),
                                   Cp1252::fromUnicode(text));
    } else {
        line = BuildTalkMessage(Cp1252::fromUnicode(FUserName), Cp1252::fromUnicode(text));
    }
    // The memo is cleared only once a line is built, so text is kept when a recipient is missing.
    ui->edClientMsg->clear();
    line += Chat::LineEnd;
    IpClient1->PutString(line, false);
}

void TfrmMain::cbPrivateMsgClick()
{
    // Aqua marks private mode; unchecking restores the application palette's base colour.
    SetColor(ui->edClientMsg, QPalette::Base,
             ui->cbPrivateMsg->isChecked()
                 ? clAqua
                 : QApplication::palette(ui->edClientMsg).color(QPalette::Base));
}

void TfrmMain::WorkLine(int msgType, const QByteArray &name, const QByteArray &,
                        const QByteArray &body, TIpSocket)
{
    // Talk and private lines raise a notice; only a user list changes the list box.
    if (msgType == int(TChatMsgType::Talk) || msgType == int(TChatMsgType::Private))
        NoticeMessage(msgType == int(TChatMsgType::Private), Cp1252::toUnicode(name), body);
    if (msgType != int(TChatMsgType::UserList))
        return;
    // Each user list replaces the whole list.
    ui->lbChatUsers->clear();
    for (const QByteArray &entry : SplitUserList(body)) {
        auto *item = new QListWidgetItem(Cp1252::toUnicode(entry), ui->lbChatUsers);
        // A fixed height of 16 pixels, shared by all items since sizes are uniform.
        item->setSizeHint(QSize(0, 16));
    }
}

// Someone else's line while the user looks elsewhere: the window asks for attention and
// the desktop shows who wrote and the message's first line.
void TfrmMain::NoticeMessage(bool isPrivate, const QString &sender, const QByteArray &body)
{
    // No notice for the user's own lines or while the window is active.
    if (isActiveWindow() || sender == FUserName)
        return;
    QApplication::alert(this);
    // Without a line break marker the whole body is the first line.
    const qsizetype lineEnd = body.indexOf(Chat::LineBreakMarker);
    const QString firstLine = Cp1252::toUnicode(lineEnd < 0 ? body : body.left(lineEnd));
    FNotice->Show(isPrivate ? QStringLiteral("Private Nachricht von ") + sender : sender,
                  firstLine);
}

void TfrmMain::lblInfoDblClick()
{
    // Double-clicking the ticker toggles its scrolling.
    ui->lblInfo->SetScrolling(!ui->lblInfo->Scrolling());
}

void TfrmMain::miInfoAboutClick()
{
    if (frmAbout)
        frmAbout->exec();
}

void TfrmMain::SetDefaultButton(QPushButton *button)
{
    FDefaultButton = button;
    // Both flags are set each time, so at most one of the two is default; any other button leaves
    // neither.
    ui->btnSend->setDefault(button == ui->btnSend);
    ui->btnConnectDisconnect->setDefault(button == ui->btnConnectDisconnect);
}

// The colour says it to the eye; the name and the tooltip say it in words.
void TfrmMain::SetIndicator(bool connected)
{
    const QString state =
        connected ? QStringLiteral("verbunden") : QStringLiteral("nicht verbunden");
    // Green when connected, red otherwise.
    ui->shIndicator->SetBrushColor(connected ? clGreen : clRed);
    ui->shIndicator->setToolTip(state);
    ui->shIndicator->setAccessibleName(state);
    ui->shIndicator->setAccessibleDescription(QStringLiteral("Verbindungsanzeige"));
}

void TfrmMain::SetTicker(const QString &text)
{
    ui->lblInfo->setText(text);
}

void TfrmMain::WriteStyledLine(TextColor color, FontStyles styles, const QString &line)
{
    ui->redClientMessages->SetAttributes(color, styles);
    ui->redClientMessages->AppendLine(line);
    // Attributes go back to plain black so later lines do not inherit the style.
    ui->redClientMessages->SetAttributes(TextColor::clBlack, {});
}

void TfrmMain::WriteHint(const QString &line)
{
    // Hints are blue and not bold, set apart from the red error line above them.
    WriteStyledLine(TextColor::clBlue, {}, line);
}

} // namespace Brisko
