#include "VekApplication.h"

#include "AppTitle.h"
#include "ErrorLog.h"
#include "GuiReport.h"
#include "VekExceptDlg.h"
#include "VersionInfo.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScopeGuard>

TVekApplication::TVekApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    QString name = TVersionInfo::FromThisProgram().Value(QStringLiteral("InternalName"));
    if (name.isEmpty())
        name = QFileInfo(applicationFilePath()).completeBaseName();
    const QString icon = QStringLiteral(":/icons/%1.png").arg(name);
    if (QFile::exists(icon))
        setWindowIcon(QIcon(icon));
    // Qt's own texts (the edit fields' menu, the buttons of message boxes) in German, as
    // every text of the programs; without the translation package they stay English.
    if (FQtTranslator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&FQtTranslator);
}

TVekApplication::~TVekApplication() = default;

bool TVekApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        try {
            ReportCurrentException();
        } catch (...) {
            // The report itself failed (out of memory, most likely): keep the program alive.
        }
    }
    return false;
}

void TVekApplication::ReportCurrentException()
{
    const QString title = TAppTitle::OfThisProgram();
    if (FReportOpen) {
        QString message;
        try {
            throw;
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            message = QStringLiteral("Unbekannte Ausnahme");
        }
        QMessageBox::critical(nullptr, title, TErrorReport::WithFinalPoint(message));
        return;
    }
    FReportOpen = true;
    const auto closed = qScopeGuard([this] { FReportOpen = false; });
    const TErrorReport report = TGuiReport::FromCurrentException();
    // A log that cannot be written anywhere is skipped; the report is shown all the same.
    TErrorLog::AppendForProgram(applicationFilePath(), QDateTime::currentDateTime(),
                                report.Lines());
    TVekExceptDlg dialog(title, report);
    dialog.exec();
}
