/*
 * Builds the error-report dialog from a TErrorReport: message and summary labels, an OK button, a
 * checkable Details button and a hidden read-only text field holding the full report. Toggling
 * Details shows or hides the field, and the fixed-size layout makes the dialog grow or shrink with
 * it. Ctrl+C is bound by a dialog-wide shortcut and copies the same text the field shows, since
 * both come from ReportText.
 */
#include "VekExceptDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

TVekExceptDlg::TVekExceptDlg(const QString &applicationTitle, const TErrorReport &report,
                             QWidget *parent)
    : QDialog(parent), FReport(report)
{
    setObjectName(QStringLiteral("ExceptionDialog"));
    setWindowTitle(QStringLiteral("%1 - Anwendungsfehler").arg(applicationTitle));

    auto *icon = new QLabel(this);
    // The icon takes the style's own message-box icon size, so it matches a standard critical
    // message box.
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);

    lblMessage = new QLabel(FReport.Message, this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    // Plain text, so markup-like characters in an exception message appear literally instead of
    // being rendered.
    lblMessage->setTextFormat(Qt::PlainText);
    lblMessage->setWordWrap(true);
    lblSummary = new QLabel(FReport.Summary(), this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setTextFormat(Qt::PlainText);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnDetails = new QPushButton(QStringLiteral("&Details"), this);
    btnDetails->setObjectName(QStringLiteral("btnDetails"));
    // Checkable, so its toggled(bool) signal can drive the visibility of memDetails.
    btnDetails->setCheckable(true);

    memDetails = new QPlainTextEdit(this);
    memDetails->setObjectName(QStringLiteral("memDetails"));
    memDetails->setReadOnly(true);
    // The report's own Ctrl+C must win over the text field's copy of a selection.
    memDetails->setFocusPolicy(Qt::NoFocus);
    memDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    memDetails->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memDetails->setMinimumSize(560, 260);
    // Filled once here; FReport is const, so the text cannot change later.
    memDetails->setPlainText(ReportText());
    memDetails->hide();

    auto *texts = new QVBoxLayout;
    texts->addWidget(lblMessage);
    texts->addWidget(lblSummary);
    texts->addStretch();
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnDetails);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    // Stretch factor 1 gives the text column any extra width, which keeps the buttons at their
    // natural size.
    top->addLayout(texts, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(memDetails, 1);
    // With SetFixedSize the dialog always takes its size hint and cannot be resized by the user,
    // so hiding memDetails shrinks it back and showing it enlarges it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnDetails, &QPushButton::toggled, this, &TVekExceptDlg::btnDetailsToggled);
    // The shortcut belongs to the dialog, and memDetails never takes focus, so Ctrl+C reaches the
    // copy from anywhere in the dialog.
    auto *copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, &TVekExceptDlg::CopyReportToClipboard);
}

TVekExceptDlg::~TVekExceptDlg() = default;

QString TVekExceptDlg::ReportText() const
{
    // Joins the lines with LF and adds a final LF; lines "a" and "b" give "a\nb\n", and an empty
    // list gives "\n".
    return FReport.Lines().join(u'\n') + u'\n';
}

void TVekExceptDlg::CopyReportToClipboard() const
{
    QApplication::clipboard()->setText(ReportText());
}

void TVekExceptDlg::btnDetailsToggled(bool checked)
{
    memDetails->setVisible(checked);
}
