// ostreld, the chat server without a window: the same service as Ostrel on TCP port 3000,
// its transcript on standard output, errors on standard error; SIGTERM or SIGINT closes
// every connection with its leave notice, as closing the window does, and ends it.
// While it runs it is announced on the local network through Avahi, if there is one.
#include "ChatCore.h"
#include "ConsoleApplication.h"
#include "StampedTranscript.h"
#include "StopSignals.h"

#include <QCommandLineParser>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    TConsoleApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostreld"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Ostrel-Chat-Server ohne Fenster: TCP-Port 3000, Protokoll auf der "
                       "Standardausgabe, Ende mit SIGTERM oder SIGINT."));
    options.addHelpOption();
    options.addVersionOption();
    options.process(app);

    TStampedTranscript transcript(stdout);
    TChatCore core(transcript);
    // Without Avahi the server serves all the same; the operator learns why nobody finds it.
    QObject::connect(&core, &TChatCore::AnnouncementFailed, &app, [](const QString &reason) {
        std::fprintf(stderr, "ostreld: not announced on the local network (%s)\n",
                     qUtf8Printable(reason));
    });
    QObject::connect(&core, &TChatCore::Announced, &app, [](const QString &name) {
        std::fprintf(stderr, "ostreld: announced on the local network as \"%s\"\n",
                     qUtf8Printable(name));
    });
    try {
        core.Start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    TStopSignals stop;
    // A second signal while stopping changes nothing.
    QObject::connect(
        &stop, &TStopSignals::Received, &app,
        [&core] {
            core.Stop();
            QCoreApplication::quit();
        },
        Qt::SingleShotConnection);
    return app.exec();
}
