/*
 * Builds and tears down a two-namespace network. The constructor checks for root and the needed
 * tools, asks NamespaceTools to remove namespaces matching the lan[ab] pattern, creates both
 * namespaces and the veth pair with `ip`, and then, for each side, writes configs into a temporary
 * directory and starts a dbus-daemon and an avahi-daemon. A failing step stores its reason in
 * FFailure and returns, so the later steps never run. The destructor stops the processes that
 * exist and deletes the namespaces that were named. StartAvahi and StopAvahi can restart a side's
 * daemon later and poll that side's bus until Avahi's service name appears or disappears.
 */
#include "OwnLan.h"

#include "NamespaceTools.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

// Per-side state: the namespace name, the veth end inside it, its address and Avahi host name, the
// paths of its bus socket and Avahi config, and the daemons it owns.
struct TOwnLan::TSide
{
    QString Name; // namespace
    QString Veth;
    QString Address;
    QString Host;
    QString BusSocket;
    QString AvahiConfig;
    // Both pointers stay null until their daemon is started; StopAvahi sets Avahi back to null.
    std::unique_ptr<QProcess> Bus;
    std::unique_ptr<QProcess> Avahi;
};

namespace {

using NamespaceTools::Run;

bool WriteFile(const QString &path, const QString &text)
{
    QFile file(path);
    // Succeeds only if the file opens and every UTF-8 byte is written; an existing file is
    // overwritten.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// Everyone may do anything on this bus: only the test's own processes can reach it.
QString BusConfig(const QString &socket)
{
    // The %1 socket path becomes the bus's only listening address; EXTERNAL authenticates clients
    // by the credentials of their Unix socket.
    return QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path=%1</listen>"
               "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow own=\"*\"/><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/></policy></busconfig>\n")
        .arg(socket);
}

QString AvahiConfig(const QString &host, const QString &veth)
{
    // Ties the daemon to the side's veth and to IPv4, turns off wide-area lookups, and turns on
    // D-Bus so that clients reach the daemon through the side's bus.
    return QStringLiteral("[server]\nhost-name=%1\nuse-ipv4=yes\nuse-ipv6=no\n"
                          "allow-interfaces=%2\nenable-dbus=yes\nratelimit-interval-usec=0\n"
                          "[wide-area]\nenable-wide-area=no\n"
                          "[publish]\npublish-hinfo=no\npublish-workstation=no\n")
        .arg(host, veth);
}

// Calls done() at least once, then every 50 ms; it returns false only after more than ms
// milliseconds pass without success. With 5000 ms that is about 100 polls.
bool Until(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool AvahiOnBus(const QString &busAddress, const QString &connectionName)
{
    // The inner block destroys this connection object before disconnectFromBus frees the name, so
    // each poll opens a fresh connection instead of getting back the cached one that Qt keeps
    // under that name.
    bool on = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
        on = bus.isConnected() &&
             bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Avahi"));
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return on;
}

} // namespace

TOwnLan::TOwnLan() : FA(std::make_unique<TSide>()), FB(std::make_unique<TSide>())
{
    // Returning here leaves both sides without names, so the destructor deletes no namespace.
    if (geteuid() != 0) {
        FFailure = QStringLiteral("needs root for network namespaces");
        return;
    }
    for (const char *tool : {"ip", "dbus-daemon", "avahi-daemon", "unshare"}) {
        // The tool counts as present if it is found in any one of four common directories.
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/") + tool) &&
            !QFileInfo::exists(QStringLiteral("/usr/bin/") + tool) &&
            !QFileInfo::exists(QStringLiteral("/sbin/") + tool) &&
            !QFileInfo::exists(QStringLiteral("/bin/") + tool)) {
            FFailure = QStringLiteral("%1 is not installed").arg(tool);
            return;
        }
    }
    if (!FDir.isValid()) {
        FFailure = QStringLiteral("no temporary directory");
        return;
    }
    NamespaceTools::RemoveOrphans(QRegularExpression(QStringLiteral("^lan[ab](\\d+)$")));
    // The process id keeps the names apart between test processes; pid 4242 gives lana4242,
    // lanb4242, lva4242 and lvb4242.
    const QString id = QString::number(QCoreApplication::applicationPid());
    FA->Name = QStringLiteral("lana") + id;
    FB->Name = QStringLiteral("lanb") + id;
    // FVeth is kept so that the destructor can delete the pair if it failed before being moved
    // into the namespaces.
    FA->Veth = FVeth = QStringLiteral("lva") + id;
    FB->Veth = QStringLiteral("lvb") + id;
    FA->Address = QStringLiteral("198.18.0.1");
    FB->Address = QStringLiteral("198.18.0.2");
    FA->Host = HostName(Side::A);
    FB->Host = HostName(Side::B);
    // Ip hands FFailure to Run, which may fill it; the && chain stops at the first failing call,
    // and the fallback message below is used only when FFailure is still empty.
    bool ok = Ip({"netns", "add", FA->Name}) && Ip({"netns", "add", FB->Name}) &&
              Ip({"link", "add", FA->Veth, "type", "veth", "peer", "name", FB->Veth});
    for (TSide *side : {FA.get(), FB.get()}) {
        // The veth end must be moved into the namespace first, because the later `-n` commands
        // look it up inside that namespace; both addresses share one /24, so the sides reach each
        // other directly.
        ok = ok && Ip({"link", "set", side->Veth, "netns", side->Name}) &&
             Ip({"-n", side->Name, "addr", "add", side->Address + "/24", "dev", side->Veth}) &&
             Ip({"-n", side->Name, "link", "set", "lo", "up"}) &&
             Ip({"-n", side->Name, "link", "set", side->Veth, "up", "multicast", "on"});
    }
    if (!ok) {
        if (FFailure.isEmpty())
            FFailure = QStringLiteral("could not set up the namespaces");
        return;
    }
    for (TSide *side : {FA.get(), FB.get()}) {
        side->BusSocket = FDir.filePath(side->Name + QStringLiteral(".bus"));
        side->AvahiConfig = FDir.filePath(side->Name + QStringLiteral(".avahi.conf"));
        if (!WriteFile(side->AvahiConfig, AvahiConfig(side->Host, side->Veth)) ||
            !StartBus(*side)) {
            FFailure = QStringLiteral("could not start a system bus");
            return;
        }
    }
    // The Avahi daemons start only after both buses exist, since each daemon registers on its own
    // side's bus and StartAvahi waits for that.
    if (!StartAvahi(Side::A) || !StartAvahi(Side::B))
        FFailure = QStringLiteral("could not start avahi-daemon");
}

TOwnLan::~TOwnLan()
{
    for (TSide *side : {FA.get(), FB.get()}) {
        // Avahi is stopped before its bus; each process gets terminate(), then kill() if it has
        // not finished within 5 seconds.
        for (QProcess *p : {side->Avahi.get(), side->Bus.get()}) {
            if (p && p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    // Deleting the namespaces takes the veth pair with them, unless it never got there.
    if (!FFailure.isEmpty() && !FVeth.isEmpty())
        Run(QStringLiteral("ip"), {"link", "del", FVeth});
    // A namespace is deleted only if it was named, which happens only after the root, tool and
    // directory checks have passed.
    for (TSide *side : {FA.get(), FB.get()})
        if (!side->Name.isEmpty())
            Run(QStringLiteral("ip"), {"netns", "del", side->Name});
}

bool TOwnLan::Ip(const QStringList &args)
{
    return Run(QStringLiteral("ip"), args, &FFailure);
}

TOwnLan::TSide &TOwnLan::Of(Side side) const
{
    return side == Side::A ? *FA : *FB;
}

QString TOwnLan::BusAddress(Side side) const
{
    return QStringLiteral("unix:path=") + Of(side).BusSocket;
}

QString TOwnLan::Address(Side side) const
{
    return Of(side).Address;
}

QString TOwnLan::HostName(Side side)
{
    return side == Side::A ? QStringLiteral("lan-a") : QStringLiteral("lan-b");
}

QStringList TOwnLan::Inside(Side side, const QStringList &command) const
{
    // Inside(Side::A, {"avahi-browse", "-a"}) gives "ip netns exec lana<pid> env
    // DBUS_SYSTEM_BUS_ADDRESS=unix:path=<dir>/lana<pid>.bus avahi-browse -a".
    return QStringList{"ip",          "netns", "exec",
                       Of(side).Name, "env",   "DBUS_SYSTEM_BUS_ADDRESS=" + BusAddress(side)} +
           command;
}

bool TOwnLan::Enter(Side side) const
{
    // `ip netns add` leaves each named namespace as a file under /run/netns; setns() with that
    // file moves only the calling thread, and the file is closed whether or not the call
    // succeeded.
    const int fd =
        open(("/run/netns/" + Of(side).Name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    return entered;
}

bool TOwnLan::StartBus(TSide &side)
{
    const QString config = FDir.filePath(side.Name + QStringLiteral(".bus.conf"));
    if (!WriteFile(config, BusConfig(side.BusSocket)))
        return false;
    side.Bus = std::make_unique<QProcess>();
    side.Bus->setStandardOutputFile(QProcess::nullDevice());
    side.Bus->setStandardErrorFile(FDir.filePath(side.Name + QStringLiteral(".bus.log")));
    side.Bus->start(QStringLiteral("dbus-daemon"),
                    {"--config-file=" + config, "--nofork", "--nopidfile"});
    // waitForStarted() only shows that the process launched; the socket file appearing shows that
    // dbus-daemon is listening.
    return side.Bus->waitForStarted(5000) &&
           Until([&side] { return QFileInfo::exists(side.BusSocket); }, 5000);
}

bool TOwnLan::StartAvahi(Side which)
{
    TSide &side = Of(which);
    // Each daemon keeps its pid file and socket in a /run/avahi-daemon of its own.
    const QString daemon =
        QStringLiteral("mkdir -p /run/avahi-daemon && mount -t tmpfs ostrel-test "
                       "/run/avahi-daemon && exec avahi-daemon -f '%1' --no-drop-root "
                       "--no-chroot --no-rlimits --no-proc-title")
            .arg(side.AvahiConfig);
    const QStringList command =
        Inside(which, {"unshare", "-m", "--propagation", "private", "sh", "-c", daemon});
    side.Avahi = std::make_unique<QProcess>();
    side.Avahi->setStandardOutputFile(QProcess::nullDevice());
    // Appending keeps the log of earlier runs when the daemon is restarted.
    side.Avahi->setStandardErrorFile(FDir.filePath(side.Name + QStringLiteral(".avahi.log")),
                                     QIODevice::Append);
    side.Avahi->start(command.first(), command.mid(1));
    const QString connection = QStringLiteral("ownlan-probe-") + side.Name;
    // Ready means the daemon's service name is registered on the side's bus, which may take up to
    // 15 seconds.
    return side.Avahi->waitForStarted(5000) &&
           Until([&] { return AvahiOnBus(BusAddress(which), connection); }, 15000);
}

bool TOwnLan::StopAvahi(Side which)
{
    TSide &side = Of(which);
    // A side without a running daemon counts as already stopped.
    if (!side.Avahi)
        return true;
    side.Avahi->terminate();
    const bool ended = side.Avahi->waitForFinished(10000);
    // The process object is released even if it has not ended; the result then reports false.
    side.Avahi.reset();
    const QString connection = QStringLiteral("ownlan-probe-") + side.Name;
    return ended && Until([&] { return !AvahiOnBus(BusAddress(which), connection); }, 5000);
}
