/*
 * Catches whatever an event handler throws and writes the error report as UTF-8 to standard error
 * under a title line. The event loop then carries on.
 */
#include "ConsoleApplication.h"

#include "AppTitle.h"
#include "ErrorReport.h"

#include <cstdio>

TConsoleApplication::TConsoleApplication(int &argc, char **argv) : QCoreApplication(argc, argv) {}

TConsoleApplication::~TConsoleApplication() = default;

bool TConsoleApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (...) {
        try {
            const TErrorReport report = TErrorReport::FromCurrentException();
            QByteArray text =
                (TAppTitle::OfThisProgram() + QStringLiteral(" - Anwendungsfehler\n")).toUtf8();
            for (const QString &line : report.Lines())
                text += line.toUtf8() + '\n';
            std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
            std::fflush(stderr);
        } catch (...) {
            // The report itself failed (out of memory, most likely): keep the program alive.
        }
    }
    // Reached only after an exception, so the event counts as not handled.
    return false;
}
