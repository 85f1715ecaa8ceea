/*
 * Shows the local IP address, host name and MAC address in the top panel, and pings an address
 * with one line per reply and a statistics block at the end. The panel is filled on every
 * non-spontaneous show and again from the Update menu item. The ping button checks the address,
 * adds it to the combo box history, clears the response area and starts four echoes. The echo
 * component's two signals then append the reply lines and the closing statistics. FRunOpen opens
 * before each ping starts and closes at completion, so results from an earlier run are dropped.
 */
#include "fMain.h"
#include "ui_fMain.h"

#include "IpIcmp.h"
#include "SystemPopup.h"
#include "fAbout.h"
#include "uVekNetwork.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QShowEvent>

TfrmMain *frmMain = nullptr;

namespace {

constexpr int PanelHeight = 105;
constexpr int PingCount = 4;

// Blanks and control characters at both ends do not make an address.
bool IsBlankAddress(const QString &text)
{
    // Any character above the space character (U+0020) makes the text an address. So "\t  " and an
    // empty string count as blank, while " a" does not.
    for (const QChar c : text) {
        if (c.unicode() > u' ')
            return false;
    }
    return true;
}

QFont PixelFont(const QString &family, int pixelSize, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

TfrmMain::TfrmMain(TIcmpEcho *echo, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmMain>()), IpIcmp1(echo ? echo : new TIpIcmp)
{
    // The window becomes the echo component's parent, so it deletes the component whether it was
    // passed in or created here.
    IpIcmp1->setParent(this);
    ui->setupUi(this);
    // No minimise or maximise button: the title bar offers the system menu and close only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    move(399, 134);
    SetupFonts();
    SetupEcho();
    // Enter would otherwise swap an address typed in another letter case for the
    // history entry's spelling: the run uses the text as typed.
    ui->cmbAdresse->completer()->setCaseSensitivity(Qt::CaseSensitive);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(ui->miUpdate);
    PopupMenu1->addAction(ui->miInfoAbout);
    connect(ui->Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(ui->Panel1->mapToGlobal(pos)); });
    InstallSystemPopup(this, PopupMenu1);

    connect(ui->miUpdate, &QAction::triggered, this, &TfrmMain::miUpdateClick);
    connect(ui->miInfoAbout, &QAction::triggered, this, &TfrmMain::miInfoAboutClick);
    connect(ui->btnPing, &QPushButton::clicked, this, &TfrmMain::btnPingClick);
    // Both signals pass their sender, so the handlers can ignore any echo component other than
    // this window's own.
    connect(IpIcmp1, &TIcmpEcho::OnIcmpEcho, this, &TfrmMain::IpIcmp1IcmpEcho);
    connect(IpIcmp1, &TIcmpEcho::OnPingComplete, this, &TfrmMain::IpIcmp1PingComplete);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::SetupEcho()
{
    IpIcmp1->Timeout = 4000;
    IpIcmp1->PacketData = QByteArrayLiteral("Lumask und Ping Demo");
    IpIcmp1->PacketSize = 32;
    IpIcmp1->PacketTTL = 255;
    IpIcmp1->AllowFragmentation = true;
    IpIcmp1->ResolveAddress = false;
}

// Font heights are pixel heights, as the layout gives them.
void TfrmMain::SetupFonts()
{
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);

    const QFont caption = PixelFont(QStringLiteral("Liberation Sans"), 16, true);
    const QFont value = PixelFont(QStringLiteral("Liberation Mono"), 16);
    for (QLabel *label : {ui->lblIPInfo, ui->lblNameInfo, ui->lblMACInfo})
        label->setFont(caption);
    for (QLabel *label : {ui->lblIP, ui->lblCompName, ui->lblMAC})
        label->setFont(value);
    ui->memPingResponse->setFont(PixelFont(QStringLiteral("Liberation Mono"), 12));
}

void TfrmMain::showEvent(QShowEvent *event)
{
    // Restoring a minimised window is a spontaneous show and no new start.
    if (!event->spontaneous())
        FormShow();
    QWidget::showEvent(event);
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    // The panel keeps a fixed height of 105 pixels and always spans the full window width.
    ui->Panel1->setGeometry(0, 0, width(), PanelHeight);
    QWidget::resizeEvent(event);
}

// Enter anywhere in the window presses the default button.
void TfrmMain::keyPressEvent(QKeyEvent *event)
{
    // Only while the ping button is enabled; otherwise the key goes to QWidget's handler as usual.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        ui->btnPing->isEnabled()) {
        event->accept();
        ui->btnPing->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::FormShow()
{
    // The networking credit is appended on every non-spontaneous show. The about box is skipped
    // while frmAbout is null.
    if (frmAbout)
        frmAbout->AppendComponents(NetworkComponentsCredit(1));
    UpdateData();
}

void TfrmMain::UpdateData()
{
    const QString ip = GetLocalIP();
    ui->lblIP->setText(ip);
    ui->lblCompName->setText(IPAddrToName(ip));
    ui->lblMAC->setText(GetMACAdress());
}

void TfrmMain::miUpdateClick()
{
    UpdateData();
}

void TfrmMain::miInfoAboutClick()
{
    if (frmAbout)
        frmAbout->exec();
}

void TfrmMain::btnPingClick()
{
    const QString text = ui->cmbAdresse->currentText();
    if (IsBlankAddress(text)) {
        QMessageBox::information(this, QStringLiteral("Information"),
                                 QStringLiteral("Bitte Adresse angeben!"));
        return;
    }
    // Qt::MatchFixedString matches without regard to letter case, so "Host" is not added when
    // "host" is already in the list.
    if (ui->cmbAdresse->findText(text, Qt::MatchFixedString) < 0)
        ui->cmbAdresse->addItem(text);

    // Whatever of the previous run is still queued is no part of this one.
    FRunOpen = false;
    ui->memPingResponse->clear();
    AddLine(QStringLiteral("Ping wird ausgeführt für ") + text);
    // The first line shows before a host name lookup blocks the window.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    // The run opens before Ping so that results emitted during or after the call are shown. If
    // Ping throws, the run is closed again and the exception goes on to the caller.
    FRunOpen = true;
    try {
        IpIcmp1->Ping(text, PingCount);
    } catch (...) {
        FRunOpen = false;
        throw;
    }
}

void TfrmMain::IpIcmp1IcmpEcho(TIcmpEcho *icmp, const TIpExtendedEchoInfo &echoInfo,
                               const QString &echoFrom)
{
    if (!FRunOpen || icmp != IpIcmp1)
        return;
    if (echoInfo.Status == IpStatus::IP_REQ_TIMED_OUT) {
        AddLine(QStringLiteral("Zeitüberschreitung der Anforderung."));
        return;
    }
    // A round trip of 0 reads as "Zeit< 1 ms"; any other value is shown in milliseconds.
    const QString time = echoInfo.RoundTripTime == 0
                             ? QStringLiteral(" Zeit< 1 ms")
                             : QStringLiteral(" Zeit=%1 ms").arg(echoInfo.RoundTripTime);
    AddLine(QStringLiteral("Antwort von ") + echoFrom + QStringLiteral(": Bytes=") +
            QString::number(echoInfo.DataSize) + time + QStringLiteral("  TTL=") +
            QString::number(echoInfo.Ttl));
}

void TfrmMain::IpIcmp1PingComplete(TIcmpEcho *icmp, const QStringList &replies, bool pingOK)
{
    Q_UNUSED(replies);
    if (!FRunOpen || icmp != IpIcmp1)
        return;
    FRunOpen = false;
    const int sent = IpIcmp1->PacketsSent();
    const int rcvd = IpIcmp1->PacketsRcvd();
    // Example: with 4 sent and 3 received, the loss is 100 − 75 = 25, which the locale with 'g'
    // and 15 digits prints as "25".
    const double loss = 100.0 - double(rcvd) / double(sent) * 100.0;
    AddLine(QString());
    AddLine(QStringLiteral("Ping-Statistik für ") + ui->cmbAdresse->currentText() +
            QStringLiteral(":"));
    AddLine(QStringLiteral("  Pakete: Gesendet = %1, Empfangen = %2, Verloren = %3")
                .arg(sent)
                .arg(rcvd)
                .arg(sent - rcvd));
    AddLine(QStringLiteral("  Verlust: ") + QLocale().toString(loss, 'g', 15) +
            QStringLiteral(" %"));
    AddLine(pingOK ? QStringLiteral("Ping war erfolgreich.")
                   : QStringLiteral("Ping war nicht erfolgreich."));
}

// Every result line goes through here to the end of the response area.
void TfrmMain::AddLine(const QString &line)
{
    ui->memPingResponse->appendPlainText(line);
}
