/*
 * Implements the login dialog. OK accepts only when both trimmed fields hold text; otherwise it
 * warns and keeps the dialog open. The server offers model runs only while the dialog is visible:
 * showEvent starts it and hideEvent stops it. Each change to its rows rewrites the address field's
 * tooltip and accessible description with the current count. The completer on the address field
 * draws from the same model.
 */
#include "fLoginToServer.h"
#include "ui_fLoginToServer.h"

#include "ServerCompleter.h"
#include "ServerOffers.h"

#include <QAbstractItemView>
#include <QMessageBox>
#include <QStyle>

TfrmLoginToServer *frmLoginToServer = nullptr;

namespace {

// Blanks and control characters at either end count as nothing typed.
QString TrimControls(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Walks inward from both ends over the half-open range [first, last), so for "  bob\t" first
    // stops at 2, last at 5, and mid returns "bob"; a text of blanks only leaves first equal to
    // last and yields an empty string.
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

} // namespace

TfrmLoginToServer::TfrmLoginToServer(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmLoginToServer>()),
      FOffers(new TServerOffers(this))
{
    ui->setupUi(this);
    FCompleter = new TServerCompleter(FOffers, TServerOffers::AddressRole, ui->edIPAdress);
    // All three model changes go to one handler because it recomputes the hint from rowCount
    // alone, so a reset that empties the list also clears the tooltip.
    connect(FOffers, &QAbstractItemModel::rowsInserted, this, &TfrmLoginToServer::DescribeOffers);
    connect(FOffers, &QAbstractItemModel::rowsRemoved, this, &TfrmLoginToServer::DescribeOffers);
    connect(FOffers, &QAbstractItemModel::modelReset, this, &TfrmLoginToServer::DescribeOffers);
    move(486, 269); // the designed position
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    QFont dialogFont(QStringLiteral("Sans Serif"));
    dialogFont.setStyleHint(QFont::SansSerif);
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    // Labels take the size of their text; the edits, created later, stay on top.
    for (QLabel *label : {ui->Label1, ui->Label2}) {
        label->adjustSize();
        // A wide system font would run the caption under its edit: condense it instead.
        const int room = ui->edIPAdress->x() - label->x();
        // The label is condensed once and resized; a caption still too wide after that is left as
        // it is.
        if (label->width() > room) {
            QFont condensed = label->font();
            condensed.setStretch(QFont::SemiCondensed);
            label->setFont(condensed);
            label->adjustSize();
        }
    }
    ui->btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmLoginToServer::btnOKClick);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Focus starts on the user name, the first field checked on OK.
    ui->edUserName->setFocus();
}

TfrmLoginToServer::~TfrmLoginToServer() = default;

void TfrmLoginToServer::showEvent(QShowEvent *event)
{
    // Discovery runs only while the dialog is visible; this Start pairs with the Stop in
    // hideEvent.
    FOffers->Start();
    QDialog::showEvent(event);
}

void TfrmLoginToServer::hideEvent(QHideEvent *event)
{
    // The completer's popup is a window of its own, so it is hidden here to keep it from staying
    // on screen after the dialog goes.
    FCompleter->popup()->hide();
    FOffers->Stop();
    QDialog::hideEvent(event);
}

// Tells the field's users, sighted or not, that there is a list to choose from.
void TfrmLoginToServer::DescribeOffers()
{
    const int count = FOffers->rowCount();
    // Zero servers gives an empty string, which clears both tooltip and description; one server
    // gets singular wording, and several get plural wording with the count filled in.
    const QString hint =
        count == 0 ? QString()
        : count == 1
            ? QStringLiteral("1 Server im Netz gefunden; Pfeil nach unten zeigt ihn.")
            : QStringLiteral("%1 Server im Netz gefunden; Pfeil nach unten zeigt sie.").arg(count);
    ui->edIPAdress->setAccessibleDescription(hint);
    ui->edIPAdress->setToolTip(hint);
}

QString TfrmLoginToServer::GetIPAdress() const
{
    return TrimControls(ui->edIPAdress->text());
}

QString TfrmLoginToServer::GetUserName() const
{
    return TrimControls(ui->edUserName->text());
}

void TfrmLoginToServer::btnOKClick()
{
    // The user name is checked first, so with both fields empty only its warning appears; each
    // warning returns without accepting and leaves the dialog open with what was typed.
    if (GetUserName().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warnung"),
                             QStringLiteral("Bitte Benutzername angeben!"));
        return;
    }
    if (GetIPAdress().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warnung"),
                             QStringLiteral("Bitte IP-Adresse des Servers angeben!"));
        return;
    }
    // Reached only with both trimmed values non-empty, so the getters afterwards return the
    // checked texts.
    accept();
}
