#!/usr/bin/python3
"""The real Ostrel, Brisko and Lumask under Xvfb, read by the real AT-SPI registry.

Runs in a private network namespace (port 3000 free, ping sockets allowed) with a test
session bus: every window's controls have their German names and roles, a login through
the accessibility tree works, a message arriving in Brisko reaches the tree as text and as
a text-changed event, and Brisko sends a desktop notification to a fake notification
service for a message from someone else only while its window is not active.
Exit code 77 (skipped) where Xvfb, dbus-run-session, pyatspi or root are missing.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
SEP = b"\x01"


def skip(why):
    print("SKIP:", why)
    sys.exit(SKIP)


def outer():
    for tool in ("Xvfb", "dbus-run-session", "unshare", "ip", "sysctl"):
        if not shutil.which(tool):
            skip(tool + " missing")
    try:
        import gi

        gi.require_version("Atspi", "2.0")
        import dbus  # noqa: F401
        import importlib.util

        if importlib.util.find_spec("pyatspi") is None:
            skip("pyatspi missing")
    except (ImportError, ValueError) as error:
        skip(str(error))
    if os.geteuid() != 0:
        skip("a private network namespace needs root")
    env = dict(os.environ, A11Y_SESSION_INSIDE="1")
    args = ["unshare", "-n", "--", "dbus-run-session", "--", sys.executable, __file__]
    os.execvpe("unshare", args + sys.argv[1:], env)


# ---- the fake notification service, run as a process of its own ----------------------


def notify_daemon(log_path):
    import dbus
    import dbus.mainloop.glib
    import dbus.service
    from gi.repository import GLib

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    iface = "org.freedesktop.Notifications"

    class Notices(dbus.service.Object):
        @dbus.service.method(iface, in_signature="susssasa{sv}i", out_signature="u")
        def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps([str(app), str(summary), str(body), int(timeout), int(replaces)]) + "\n")
            return 1

        @dbus.service.method(iface, out_signature="as")
        def GetCapabilities(self):
            return ["body"]

    keep = dbus.service.BusName(iface, bus)
    Notices(bus, "/org/freedesktop/Notifications")
    print("ready", flush=True)
    GLib.MainLoop().run()
    del keep


# ---- helpers ---------------------------------------------------------------------------


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, predicate, timeout=15.0):
    from gi.repository import GLib

    deadline = time.monotonic() + timeout
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


def start_xvfb(procs):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_fd],
        stderr=subprocess.DEVNULL,
    )
    procs.append(xvfb)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    check(number, "Xvfb did not start")
    return ":" + number


def walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    for i in range(acc.childCount):
        yield from walk(acc.getChildAtIndex(i), depth + 1)


def app_of(pid):
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def controls(app):
    found = []
    for acc in walk(app):
        try:
            found.append((acc.getRoleName(), acc.name, acc.description))
        except Exception:
            pass
    return found


def find(app, role, name):
    for acc in walk(app):
        try:
            if acc.getRoleName() in role and acc.name == name:
                return acc
        except Exception:
            pass
    return None


def press(acc):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def expect_controls(window, app, expected):
    seen = controls(app)
    for role, name, described in expected:
        roles = role if isinstance(role, tuple) else (role,)
        hits = [c for c in seen if c[0] in roles and c[1] == name]
        check(hits, "%s: no %s named %r in %s" % (window, "/".join(roles), name, seen))
        if described:
            check(any(c[2] for c in hits), "%s: %r has no description" % (window, name))


def is_active(app):
    import pyatspi

    for frame in app:
        if frame is not None and frame.getState().contains(pyatspi.STATE_ACTIVE):
            return True
    return False


def focus_window(pid, title_start):
    """Gives the X input focus to a program's top-level window, as a window manager does
    on a click: Xvfb runs none, and nothing else would make a window active again."""
    import ctypes
    import ctypes.util

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 2 + [
        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
        ctypes.POINTER(ctypes.c_uint),
    ]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)),
    ]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    check(display, "no X display")
    try:
        pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", 0)
        root = x11.XDefaultRootWindow(display)
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        dummy = ctypes.c_ulong()
        x11.XQueryTree(display, root, ctypes.byref(dummy), ctypes.byref(dummy), ctypes.byref(children), ctypes.byref(count))
        for i in range(count.value):
            window = children[i]
            kind, fmt, items, rest = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
            data = ctypes.POINTER(ctypes.c_ubyte)()
            x11.XGetWindowProperty(display, window, pid_atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(items), ctypes.byref(rest), ctypes.byref(data))
            if items.value != 1 or ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] != pid:
                continue
            name = ctypes.c_char_p()
            if x11.XFetchName(display, window, ctypes.byref(name)) and name.value and name.value.decode("utf-8", "replace").startswith(title_start):
                x11.XSetInputFocus(display, window, 2, 0)  # RevertToParent, CurrentTime
                x11.XFlush(display)
                return True
        return False
    finally:
        x11.XCloseDisplay(display)


class ChatPeer:
    """A second chat client on the wire, as a test writes it."""

    def __init__(self, name):
        self.sock = socket.create_connection(("127.0.0.1", 3000), timeout=10)
        self.send(b"1" + SEP + name + SEP)

    def send(self, line):
        self.sock.sendall(line + b"\r\n")


def notices(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as log:
        return [json.loads(line) for line in log if line.strip()]


# ---- the session -----------------------------------------------------------------------


def inside(ostrel_bin, brisko_bin, lumask_bin):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"], check=True)
    procs = []
    work = tempfile.mkdtemp(prefix="a11y-")
    try:
        os.chmod(work, 0o700)
        os.environ.update(
            DISPLAY=start_xvfb(procs),
            XDG_RUNTIME_DIR=work,
            QT_QPA_PLATFORM="xcb",
            QT_ACCESSIBILITY="1",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
        )
        log_path = os.path.join(work, "notices.jsonl")
        daemon = subprocess.Popen(
            [sys.executable, __file__, "--notify-daemon", log_path], stdout=subprocess.PIPE, text=True
        )
        procs.append(daemon)
        check(daemon.stdout.readline().strip() == "ready", "notification service did not start")

        import pyatspi

        ostrel = subprocess.Popen([ostrel_bin], cwd=work)
        procs.append(ostrel)
        wait_for("Ostrel listening", lambda: port_open(3000))
        brisko = subprocess.Popen([brisko_bin], cwd=work)
        procs.append(brisko)
        app = wait_for("Brisko in the tree", lambda: app_of(brisko.pid))
        ostrel_app = wait_for("Ostrel in the tree", lambda: app_of(ostrel.pid))

        expect_controls(
            "Ostrel",
            ostrel_app,
            [
                ("text", "Meldungen", True),
                ("push button", "Server starten", True),
                ("push button", "Server stoppen", True),
                ("push button", "Schließen", True),
                (("tree table", "table", "tree", "list"), "Angemeldete Benutzer", True),
                ("push button", "Benutzer trennen", True),
                ("push button", "Alle Benutzer trennen", True),
                ("page tab", "Allgemeines", False),
                ("page tab", "Benutzer", False),
            ],
        )
        check(
            any(c[0] == "label" and c[2] == "Zustand des Servers" for c in controls(ostrel_app)),
            "Ostrel: no status label",
        )
        expect_controls(
            "Brisko, logged out",
            app,
            [
                ("push button", "Anmelden", True),
                ("push button", "Senden", True),
                ("push button", "Beenden", True),
                ("check box", "Private Nachricht", True),
                ("list", "Chat-Teilnehmer auf Server", True),
                ("text", "Nachrichten", True),
                ("text", "Nachricht", True),
                ("label", "nicht verbunden", True),
            ],
        )
        check(
            any(c[0] == "label" and c[1].startswith("Keine Verbindung zu Ostrel") for c in controls(app)),
            "Brisko: the ticker does not read as its text",
        )

        # The login, through the tree as a screen reader user would do it.
        press(wait_for("Anmelden", lambda: find(app, ("push button",), "Anmelden")))
        user = wait_for("login dialog", lambda: find(app, ("text",), "Benutzer-Name"))
        expect_controls(
            "login dialog",
            app,
            [
                ("text", "IP-Adresse des Servers", False),
                ("text", "Benutzer-Name", True),
                ("push button", "OK", True),
                ("push button", "Abbrechen", True),
            ],
        )
        user.queryEditableText().setTextContents("Bob")
        press(find(app, ("push button",), "OK"))
        wait_for("connected", lambda: find(app, ("label",), "verbunden"), timeout=20)
        expect_controls("Brisko, logged in", app, [("push button", "Abmelden", True)])

        transcript = find(app, ("text",), "Nachrichten")
        events = []

        def on_insert(event):
            try:
                if event.source is not None and event.source.name == "Nachrichten":
                    events.append(str(event.any_data))
            except Exception:
                pass

        pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
        # Qt sends events only for listeners it knows of: let it learn of this one.
        wait_for("listener known", lambda: True)
        time.sleep(0.5)
        wait_for("listener known", lambda: True)

        eve = ChatPeer(b"Eve")
        # Back from the login dialog, the window is active again (a window manager's work).
        check(focus_window(brisko.pid, "Brisko"), "no Brisko window")
        wait_for("Brisko active", lambda: is_active(app))
        eve.send(b"4" + SEP + b"Eve" + SEP + b"Hallo Bob" + SEP)
        wait_for("the message as an event", lambda: any("Hallo Bob" in e for e in events))
        text = transcript.queryText()
        whole = text.getText(0, -1)
        check("Eve:\nHallo Bob" in whole, "transcript text: %r" % whole)
        check(text.characterCount == len(whole), "character count")

        # Another window takes the focus: Brisko is no longer active.
        lumask = subprocess.Popen([lumask_bin], cwd=work)
        procs.append(lumask)
        lumask_app = wait_for("Lumask in the tree", lambda: app_of(lumask.pid))
        expect_controls(
            "Lumask",
            lumask_app,
            [
                ("combo box", "Adresse", True),
                ("push button", "Ping", True),
                ("text", "Antworten", True),
            ],
        )
        wait_for("Lumask shown", lambda: focus_window(lumask.pid, "Lumask"))
        wait_for("Brisko inactive", lambda: not is_active(app))

        # One's own line gives no notice, the others' do.
        find(app, ("text",), "Nachricht").queryEditableText().setTextContents("von mir")
        press(find(app, ("push button",), "Senden"))
        wait_for("own line", lambda: any("von mir" in e for e in events))
        eve.send(b"4" + SEP + b"Eve" + SEP + b"Noch da?" + SEP)
        eve.send(b"5" + SEP + b"Eve" + SEP + b"Bob" + SEP + b"psst\xffzweite Zeile" + SEP)
        wait_for("the private line shown", lambda: any("zweite Zeile" in e for e in events))
        wait_for("two notices", lambda: len(notices(log_path)) >= 2)
        # None for the line that came while Brisko was active, none for one's own line.
        got = [n[:3] for n in notices(log_path)]
        expected = [
            ["Brisko", "Eve", "Noch da?"],
            ["Brisko", "Private Nachricht von Eve", "psst"],
        ]
        check(got == expected, "notices: %r" % got)
        check(all(n[3] > 0 for n in notices(log_path)), "notice without a time-out")

        # A burst of lines is told in few insertions (one per frame), not one per line.
        before = len(events)
        burst = b"".join(b"4" + SEP + b"Eve" + SEP + b"Zeile %d" % i + SEP + b"\r\n" for i in range(30))
        eve.sock.sendall(burst)
        wait_for("the burst in the tree", lambda: "Zeile 29" in transcript.queryText().getText(0, -1))
        wait_for("the burst as events", lambda: any("Zeile 29" in e for e in events[before:]))
        told = "".join(events[before:])
        check(all("Zeile %d" % i in told for i in range(30)), "burst events: %r" % events[before:])
        check(len(events) - before < 10, "%d insertions for 30 lines" % (len(events) - before))

        # The same burst makes few notices, the newest last, each replacing the one before;
        # a long message is cut short in its notice.
        wait_for("the burst's last notice", lambda: notices(log_path)[-1][2] == "Zeile 29")
        burst_notices = notices(log_path)[2:]
        check(len(burst_notices) < 30, "%d notices for 30 lines" % len(burst_notices))
        check(all(n[4] == 1 for n in burst_notices), "notices not replaced: %r" % burst_notices)
        eve.send(b"4" + SEP + b"Eve" + SEP + b"lang" * 5000 + SEP)
        wait_for("the long notice", lambda: notices(log_path)[-1][2].startswith("langlang"))
        check(len(notices(log_path)[-1][2]) <= 200, "a notice of %d characters" % len(notices(log_path)[-1][2]))
        print("PASS")
        return 0
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    finally:
        for proc in reversed(procs):
            proc.terminate()
        for proc in procs:
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(work, ignore_errors=True)


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--notify-daemon":
        notify_daemon(sys.argv[2])
    elif os.environ.get("A11Y_SESSION_INSIDE") != "1":
        outer()
    else:
        sys.exit(inside(*[os.path.abspath(p) for p in sys.argv[1:4]]))
