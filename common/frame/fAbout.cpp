#include "fAbout.h"

TfrmAbout *frmAbout = nullptr;

namespace {
QString gComponents;
}

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent) {}

TfrmAbout::~TfrmAbout() = default;

QString TfrmAbout::Components() const { return gComponents; }

void TfrmAbout::AppendComponents(const QString &text) { gComponents += text; }

QString NetworkComponentsCredit(int urlIndent)
{
    return QStringLiteral("\r\n* Qt Network\r\n   (unter LGPL)\r\n") + QString(urlIndent, u' ') +
           QStringLiteral("https://www.qt.io");
}
