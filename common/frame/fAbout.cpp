#include "fAbout.h"

#include "ui_fAbout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

TfrmAbout *frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget *parent) : TfrmAbout(TVersionInfo::FromThisProgram(), parent) {}

TfrmAbout::TfrmAbout(const TVersionInfo &versionInfo, QWidget *parent)
    : QDialog(parent), ui(new Ui::TfrmAbout), FVersionInfo(versionInfo)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(353, 235);
    // The box's fixed layout is made for a narrow sans font of 11 pixels; Liberation Sans
    // keeps "erstellt mit Hilfe von:" clear of the credits where the system font is wider.
    QFont small = font();
    small.setFamilies({QStringLiteral("Liberation Sans"), small.family()});
    small.setPixelSize(11);
    setFont(small);
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    black.setColor(QPalette::ButtonText, Qt::black);
    setPalette(black);

    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);

    // The designed credits, separated by CR LF like the lines the main windows append.
    FComponents = ui->lblComponents->text();
    FComponents.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    FComponents.replace(u'\n', QStringLiteral("\r\n"));
    ShowComponents();
    ui->ProductName->setText(FVersionInfo.Value(QStringLiteral("ProductName")));
    ui->ProductName->adjustSize();
    ui->Copyright->setText(FVersionInfo.Value(QStringLiteral("LegalCopyright")));
    ui->Copyright->adjustSize();
    ui->Version->clear();
}

TfrmAbout::~TfrmAbout()
{
    delete ui;
}

QString TfrmAbout::Components() const
{
    return FComponents;
}

void TfrmAbout::AppendComponents(const QString &text)
{
    FComponents += text;
    ShowComponents();
}

void TfrmAbout::ShowComponents()
{
    // The text keeps its CR LF separators; a label breaks lines at LF only.
    QString shown = FComponents;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->lblComponents->setText(shown);
    ui->lblComponents->adjustSize();
}

void TfrmAbout::showEvent(QShowEvent *event)
{
    ui->Version->setText(FVersionInfo.ProductVersion());
    ui->Version->adjustSize();
    const QPixmap icon = QApplication::windowIcon().pixmap(256);
    if (icon.isNull())
        ui->ProgramIcon->clear();
    else
        ui->ProgramIcon->setPixmap(
            icon.scaled(ui->ProgramIcon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (const QScreen *where = screen())
        move(where->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TfrmAbout::keyPressEvent(QKeyEvent *event)
{
    // OK is the cancel button as well: Esc closes the box with OK.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        ui->btnOK->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString NetworkComponentsCredit(int urlIndent)
{
    return QStringLiteral("\r\n* Qt Network\r\n   (unter LGPL)\r\n") + QString(urlIndent, u' ') +
           QStringLiteral("https://www.qt.io");
}
