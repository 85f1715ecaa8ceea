#include "fOstrel.h"
#include "ui_fOstrel.h"

#include "SenderLine.h"
#include "SystemPopup.h"
#include "fAbout.h"
#include "uVekNetwork.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStyle>

TfrmMain *frmMain = nullptr;

namespace {
// Columns of the user table.
constexpr int SocketColumn = 2;
constexpr int HostColumn = 3;
} // namespace

TfrmMain::TfrmMain(QWidget *parent)
    : QWidget(parent), ui(new Ui::TfrmMain), IpServer1(std::make_unique<TIpServer>())
{
    ui->setupUi(this);
    FLog = std::make_unique<TConnectionLog>(*ui->redServerMessages);
    connect(FLog.get(), &TConnectionLog::HostNameKnown, this, &TfrmMain::HostNameKnown);

    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    QFont headingFont = ui->Label3->font();
    headingFont.setBold(true);
    headingFont.setPixelSize(13);
    ui->Label3->setFont(headingFont);
    QFont transcriptFont(QStringLiteral("Liberation Sans"));
    transcriptFont.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    transcriptFont.setPixelSize(13);
    ui->redServerMessages->setFont(transcriptFont);

    ui->btnStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui->btnStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    ui->btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->btnClose2->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->lvConnUsers->setColumnWidth(0, 200);
    ui->lvConnUsers->setColumnWidth(1, 120);
    ui->lvConnUsers->setColumnWidth(2, 50); // the list view's default column width
    ui->lvConnUsers->setColumnWidth(3, 150);
    ui->lblGradient->SetStartColor(Qt::red);
    ui->lblGradient->SetEndColor(Qt::red);
    ui->lblGradient->SetGradientWidth(50);

    PopupMenu1 = new QMenu(this);
    miInfoAbout = PopupMenu1->addAction(QStringLiteral("&Info über..."));
    connect(miInfoAbout, &QAction::triggered, this, &TfrmMain::miInfoAboutClick);
    InstallSystemPopup(this, PopupMenu1);

    connect(ui->btnStart, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    connect(ui->btnStop, &QPushButton::clicked, this, &TfrmMain::btnStopClick);
    connect(ui->btnCloseConn, &QPushButton::clicked, this, &TfrmMain::btnCloseConnClick);
    connect(ui->btnCloseAllConn, &QPushButton::clicked, this, &TfrmMain::btnCloseAllConnClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnClose2, &QPushButton::clicked, this, &QWidget::close);
    ui->lvConnUsers->viewport()->installEventFilter(this);

    connect(IpServer1.get(), &TIpServer::OnStatus, this, &TfrmMain::IpServer1Status);
    connect(IpServer1.get(), &TIpServer::OnReadLine, this, &TfrmMain::IpServer1ReadLine);
    FWorkLine = [this](int msgType, const QByteArray &name, const QByteArray &recipient,
                       const QByteArray &body,
                       quint32 socket) { WorkLine(msgType, name, recipient, body, socket); };

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The server's last disconnect events must not reach a half-destroyed window.
    IpServer1->disconnect(this);
    IpServer1.reset();
    delete ui;
}

void TfrmMain::FormCreate()
{
    FLocalHostInfo = TIpServer::GetLocalHost() + QLatin1Char('(') + GetLocalIP() + QLatin1Char(')');
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + FLocalHostInfo);
    ui->lblStatus->setText(QStringLiteral("Server angehalten."));
    FUsers.Initialise();
    ui->pgMain->setCurrentIndex(0);
    IpServer1->SetDefaultLocalPort(3000);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring from the taskbar is not a new show of the form.
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::FormShow()
{
    if (frmAbout)
        frmAbout->AppendComponents(NetworkComponentsCredit(2));
    btnStartClick();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    FormCloseQuery();
    event->accept();
}

void TfrmMain::FormCloseQuery()
{
    btnStopClick();
}

void TfrmMain::btnStartClick()
{
    IpServer1->SetActive(true);
    EnableBtns(true);
    AppendServerLine(Now() + QStringLiteral(": Ostrel wurde gestartet."));
    ui->lblStatus->setText(QStringLiteral("Server läuft."));
    ui->lblGradient->SetStartColor(palette().color(QPalette::Button));
    ui->lblGradient->SetEndColor(QColor(0x00, 0x80, 0x00));
    ui->lblGradient->SetActive(true);
}

void TfrmMain::btnStopClick()
{
    // What the connections did before the stop is written before the stop line,
    // introduced as for a failed lookup if the name service has not answered yet.
    FLog->FlushAll();
    AppendServerLine(Now() + QStringLiteral(": Ostrel wurde angehalten."));
    ui->lblStatus->setText(QStringLiteral("Server angehalten."));
    IpServer1->CloseAll();
    IpServer1->SetActive(false);
    ui->lblGradient->SetActive(false);
    ui->lblGradient->SetStartColor(Qt::red);
    ui->lblGradient->SetEndColor(Qt::red);
    EnableBtns(false);
}

void TfrmMain::EnableBtns(bool running)
{
    ui->btnStart->setEnabled(!running);
    ui->btnStop->setEnabled(running);
    ui->btnCloseAllConn->setEnabled(running);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // A click is the left button's; a right click only selects, as the list view does.
    if (watched == ui->lvConnUsers->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        lvConnUsersClick();
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::lvConnUsersClick()
{
    ui->btnCloseConn->setEnabled(!ui->lvConnUsers->selectedItems().isEmpty());
}

void TfrmMain::btnCloseConnClick()
{
    const QList<QTreeWidgetItem *> selected = ui->lvConnUsers->selectedItems();
    if (selected.isEmpty())
        return;
    bool ok = false;
    const uint socket = selected.first()->text(SocketColumn).toUInt(&ok);
    if (!ok)
        return;
    try {
        IpServer1->CloseSocket(socket);
    } catch (const std::exception &) {
        // The connection is already gone.
    }
}

void TfrmMain::btnCloseAllConnClick()
{
    IpServer1->CloseAll();
}

void TfrmMain::miInfoAboutClick()
{
    if (frmAbout)
        frmAbout->exec();
}

void TfrmMain::IpServer1Status(TIpSocket socket, TIpStatusEvent event, const TIpConnRec &connection)
{
    switch (event) {
    case TIpStatusEvent::stConnect:
        ClientConnected(socket, connection);
        break;
    case TIpStatusEvent::stDisconnect:
        ClientDisconnected(socket, connection);
        break;
    case TIpStatusEvent::stProgress:
        break;
    }
}

void TfrmMain::ClientConnected(TIpSocket socket, const TIpConnRec &connection)
{
    const QString address = TIpServer::NetAddr2String(connection.RemoteAddress);
    FLog->Opened(static_cast<int>(socket), connection.RemoteAddress, address);
    FUsers.Occupy(static_cast<int>(socket), address, QString());
}

void TfrmMain::ClientDisconnected(TIpSocket socket, const TIpConnRec &connection)
{
    const QByteArray name = FUsers.Release(static_cast<int>(socket));
    RemoveUserRow(static_cast<int>(socket));
    AnnounceLeave(name, static_cast<int>(socket));
    FLog->Closed(static_cast<int>(socket), connection.RemoteAddress,
                 TIpServer::NetAddr2String(connection.RemoteAddress));
}

void TfrmMain::HostNameKnown(int socket, const QString &hostName)
{
    FUsers.SetHostName(socket, hostName);
    if (QTreeWidgetItem *row = FRows.value(socket))
        row->setText(HostColumn, hostName);
}

void TfrmMain::RemoveUserRow(int socket)
{
    QTreeWidgetItem *item = FRows.take(socket);
    if (!item)
        return;
    // The view would pass the selection on to a neighbour; the operator's next
    // "disconnect" must not hit a user he never chose.
    if (item->isSelected())
        ui->lvConnUsers->clearSelection();
    if (ui->lvConnUsers->currentItem() == item)
        ui->lvConnUsers->selectionModel()->setCurrentIndex(QModelIndex(),
                                                           QItemSelectionModel::NoUpdate);
    delete item;
}

void TfrmMain::IpServer1ReadLine(TIpSocket socket, const QByteArray &line)
{
    if (line.isEmpty())
        return;
    TTranscript &transcript = FLog->Of(static_cast<int>(socket));
    switch (line.at(0)) {
    case '1':
        WorkMessage(line, socket, transcript, FWorkLine, true);
        break;
    case '4':
    case '5': {
        // Shown and relayed only under the name registered on the connection.
        const TUserInfo *slot = FUsers.SlotOf(static_cast<int>(socket));
        if (!slot || slot->UserName.isEmpty())
            return;
        if (const auto shown = WithRegisteredSender(line, slot->UserName))
            WorkMessage(*shown, socket, transcript, FWorkLine, true);
        else
            WorkMessage(line, socket, FHiddenTranscript, FWorkLine, true);
        break;
    }
    default:
        // Info, user-list and echo lines are the server's own; from a client they mean nothing.
        break;
    }
    FLog->Check(static_cast<int>(socket));
}

void TfrmMain::AppendServerLine(const QString &text)
{
    ui->redServerMessages->AppendLine(text);
    ui->redServerMessages->ScrollToEnd();
}

QString TfrmMain::Now()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    // Qt's long time format names the time zone; the desktop's long time has none.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    const QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove(zone);
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), timeFormat);
}
