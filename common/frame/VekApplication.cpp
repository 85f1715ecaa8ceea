#include "VekApplication.h"

#include <QMessageBox>

#include <exception>

TVekApplication::TVekApplication(int &argc, char **argv) : QApplication(argc, argv) {}

TVekApplication::~TVekApplication() = default;

bool TVekApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, applicationName(), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, applicationName(), QStringLiteral("Unbekannter Fehler."));
    }
    return false;
}
