/*
 * Builds the server window around a TChatCore that writes into the window's transcript view. It
 * keeps the user table in step with the core's signals through FRows, which maps each handle to
 * its row. Buttons and the popup menu only call into the core, and the core answers with
 * RunningChanged, which sets the status label, gradient and buttons. The server starts the first
 * time the window is shown and stops when it is closed, and the destructor cuts off the core's
 * signals before deleting it.
 */
#include "fOstrel.h"
#include "ui_fOstrel.h"

#include "SystemPopup.h"
#include "fAbout.h"
#include "uVekNetwork.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShowEvent>
#include <QStyle>

TfrmMain *frmMain = nullptr;

namespace {
// Columns of the user table.
constexpr int NameColumn = 0;
constexpr int HostColumn = 3;
} // namespace

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmMain>())
{
    ui->setupUi(this);
    // The core is made after setupUi because it needs the transcript widget to write into.
    FCore = std::make_unique<TChatCore>(*ui->redServerMessages);
    connect(FCore.get(), &TChatCore::RunningChanged, this, &TfrmMain::CoreRunningChanged);
    connect(FCore.get(), &TChatCore::UserAdded, this, &TfrmMain::UserAdded);
    connect(FCore.get(), &TChatCore::UserRenamed, this, &TfrmMain::UserRenamed);
    connect(FCore.get(), &TChatCore::HostNameKnown, this, &TfrmMain::HostNameKnown);
    connect(FCore.get(), &TChatCore::UserRemoved, this, &TfrmMain::RemoveUserRow);

    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    QFont headingFont = ui->Label3->font();
    headingFont.setBold(true);
    headingFont.setPixelSize(13);
    ui->Label3->setFont(headingFont);
    // Liberation Sans first, then Arial where it is missing.
    QFont transcriptFont(QStringLiteral("Liberation Sans"));
    transcriptFont.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    transcriptFont.setPixelSize(13);
    ui->redServerMessages->setFont(transcriptFont);

    ui->btnStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui->btnStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    ui->btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->btnClose2->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Column widths in pixels, in the order name, address, handle, host name.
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
    // Filtering the viewport, where the mouse events arrive, lets a left-button release update the
    // disconnect button.
    ui->lvConnUsers->viewport()->installEventFilter(this);

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The core's last disconnect events must not reach a half-destroyed window.
    FCore->disconnect(this);
    FCore.reset();
}

void TfrmMain::FormCreate()
{
    // Reads as the host name followed by the local address in parentheses, with no space between
    // them.
    FLocalHostInfo = TIpServer::GetLocalHost() + QLatin1Char('(') + GetLocalIP() + QLatin1Char(')');
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + FLocalHostInfo);
    ui->lblStatus->setText(QStringLiteral("Server angehalten."));
    ui->pgMain->setCurrentIndex(0);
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
    // Starts the server, which raises ESocketError if the port cannot be opened.
    btnStartClick();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    FormCloseQuery();
    // Closing is never refused; the server is stopped first.
    event->accept();
}

void TfrmMain::FormCloseQuery()
{
    btnStopClick();
}

void TfrmMain::btnStartClick()
{
    FCore->Start();
}

void TfrmMain::btnStopClick()
{
    FCore->Stop();
}

void TfrmMain::CoreRunningChanged(bool running)
{
    if (running) {
        ui->lblStatus->setText(QStringLiteral("Server läuft."));
        // Running shows a gradient from the button colour to green; stopped shows plain red, as at
        // construction.
        ui->lblGradient->SetStartColor(palette().color(QPalette::Button));
        ui->lblGradient->SetEndColor(QColor(0x00, 0x80, 0x00));
        ui->lblGradient->SetActive(true);
    } else {
        ui->lblStatus->setText(QStringLiteral("Server angehalten."));
        ui->lblGradient->SetActive(false);
        ui->lblGradient->SetStartColor(Qt::red);
        ui->lblGradient->SetEndColor(Qt::red);
    }
    EnableBtns(running);
}

void TfrmMain::EnableBtns(bool running)
{
    // btnCloseConn is left alone here, since it follows the table's selection instead.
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
    // The button is enabled exactly while a row is selected.
    ui->btnCloseConn->setEnabled(!ui->lvConnUsers->selectedItems().isEmpty());
}

void TfrmMain::btnCloseConnClick()
{
    const QList<QTreeWidgetItem *> selected = ui->lvConnUsers->selectedItems();
    if (selected.isEmpty())
        return;
    // Reverse lookup over FRows; a row with no handle gives NoSocket, and then nothing is closed.
    const TIpSocket socket = FRows.key(selected.first(), NoSocket);
    if (socket != NoSocket)
        FCore->CloseSocket(socket);
}

void TfrmMain::btnCloseAllConnClick()
{
    FCore->CloseAll();
}

void TfrmMain::miInfoAboutClick()
{
    if (frmAbout)
        frmAbout->exec();
}

void TfrmMain::UserAdded(TIpSocket socket, const QString &name, const QString &address,
                         const QString &hostName)
{
    // The column order must match NameColumn and HostColumn: name, address, handle, host name.
    auto *row = new QTreeWidgetItem({name, address, QString::number(socket), hostName});
    FRows.insert(socket, row);
    ui->lvConnUsers->addTopLevelItem(row);
}

void TfrmMain::UserRenamed(TIpSocket socket, const QString &name)
{
    if (QTreeWidgetItem *row = FRows.value(socket))
        row->setText(NameColumn, name);
}

void TfrmMain::HostNameKnown(TIpSocket socket, const QString &hostName)
{
    if (QTreeWidgetItem *row = FRows.value(socket))
        row->setText(HostColumn, hostName);
}

void TfrmMain::RemoveUserRow(TIpSocket socket)
{
    // take removes the mapping first, so a later HostNameKnown or UserRenamed for the same handle
    // finds no row.
    QTreeWidgetItem *item = FRows.take(socket);
    if (!item)
        return;
    // The view would pass the selection on to a neighbour; the operator's next
    // "disconnect" must not hit a user he never chose.
    if (item->isSelected())
        ui->lvConnUsers->clearSelection();
    // The current index is cleared too, without touching the selection, so deleting the item
    // leaves no row current.
    if (ui->lvConnUsers->currentItem() == item)
        ui->lvConnUsers->selectionModel()->setCurrentIndex(QModelIndex(),
                                                           QItemSelectionModel::NoUpdate);
    // Deleting the item removes it from the tree widget.
    delete item;
}
