#!/usr/bin/env bash
# screenshots.sh : builds, then photographs the three main windows under Xvfb into
# docs/screenshots/{Ostrel,Brisko,Lumask}.png: Ostrel serving two Brisko users on 127.0.0.1,
# one of them as seen in Brisko, and Lumask after a ping of 127.0.0.1.
# The programs run in network, host-name and mount namespaces of their own (a made-up host
# "ostrel-demo" on 127.0.1.1, adapters with fixed addresses that lead nowhere), so the pictures show
# nothing of this machine, no packet leaves it and port 3000 of the machine stays free.
set -euo pipefail
# The programs run here are not to be announced on the real network through the
# machine's Avahi daemon: no system bus for them.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/no-system-bus
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$TOP/build}
OUT=${SCREENSHOT_DIR:-$TOP/docs/screenshots}
SELF=$TOP/scripts/screenshots.sh
HOST=ostrel-demo

ensure_tools() {
    local need=(xvfb xauth xdotool imagemagick fonts-liberation iproute2) missing=() p
    for p in "${need[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    if [ "$(id -u)" = 0 ]; then
        echo "screenshots: installing ${missing[*]}" >&2
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q \
            --no-install-recommends "${missing[@]}" >&2
    else
        echo "screenshots: missing Debian packages; as root run:" >&2
        echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
}

# window <pid> <title pattern>: the id of the visible window of that process whose title
# matches, waiting up to 20 s for it.
window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n1) || true
        if [ -n "$id" ]; then
            sleep 0.3 # let the program finish drawing its first frame
            echo "$id"
            return
        fi
        sleep 0.2
    done
    echo "screenshots: no window '$2' appeared" >&2
    return 1
}

# click <window> <x> <y>: a real pointer click at a point of the window's client area.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}

# type_into <window> <x> <y> <text>: focuses the field at that point and types the text.
type_into() {
    xdotool windowfocus --sync "$1"
    click "$1" "$2" "$3"
    xdotool type --delay 20 "$4"
    sleep 0.2
}

# start <program path>: runs a program in the background, its output in the log.
start() {
    "$1" >>"$LOG" 2>&1 &
    pids+=($!)
}

# login <name> <x> <y>: starts a Brisko, moves it to x,y, logs in as name on 127.0.0.1;
# its window id in BRISKO.
login() {
    start "$BUILD/client/Brisko"
    local pid=$! dialog
    BRISKO=$(window "$pid" "^Brisko - $HOST")
    xdotool windowmove --sync "$BRISKO" "$2" "$3"
    click "$BRISKO" 65 23 # "Anmelden"
    dialog=$(window "$pid" '^Beim Ostrel anmelden$')
    type_into "$dialog" 208 50 "$1" # the user name; the address stays 127.0.0.1
    click "$dialog" 56 84           # "OK"
    sleep 2                         # two echo requests, then the connection
}

# say <window> <text>: writes a public message in a Brisko window and sends it.
say() {
    type_into "$1" 296 280 "$2"
    click "$1" 65 330 # "Senden"
    sleep 0.5
}

shoot() {
    import -window "$1" "$OUT/$2.png"
    echo "screenshots: wrote $OUT/$2.png" >&2
}

inside_namespaces() {
    ip link set lo up
    # An adapter pair with fixed addresses for the information panel; it leads nowhere.
    ip link add eth0 address 02:00:5e:4f:53:54 type veth peer name eth1 address 02:00:5e:4f:53:55
    hostname "$HOST"
    local hosts
    hosts=$(mktemp)
    printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n' "$HOST" >"$hosts"
    mount --bind "$hosts" /etc/hosts
    unset QT_QPA_PLATFORM
    mkdir -p "$OUT"

    LOG=$OUT/.programs.log
    : >"$LOG"
    pids=()
    trap 'kill "${pids[@]}" 2>/dev/null || true; rm -f "$LOG"' EXIT
    start "$BUILD/server/Ostrel"
    local ostrel anna bernd lumask
    ostrel=$(window $! "^Ostrel - $HOST")
    xdotool windowmove --sync "$ostrel" 0 0
    sleep 1 # listening from the first showing on

    login Anna 600 0
    anna=$BRISKO
    login Bernd 600 450
    bernd=$BRISKO
    say "$anna" "Hallo Bernd, bist du schon da?"
    say "$bernd" "Ja, seit acht. Kaffee um zehn?"
    say "$anna" "Gern!"

    start "$BUILD/netinfo/Lumask"
    lumask=$(window $! '^Lumask & PING$')
    xdotool windowmove --sync "$lumask" 0 450
    type_into "$lumask" 190 130 127.0.0.1
    click "$lumask" 388 130 # "Ping"
    sleep 2

    shoot "$ostrel" Ostrel
    shoot "$anna" Brisko
    shoot "$lumask" Lumask
}

case "${1:-}" in
--in-namespaces)
    inside_namespaces
    ;;
--in-x)
    # With Xvfb's access control off (-ac), the X connection does not depend on the host name.
    if [ "$(id -u)" = 0 ]; then
        exec unshare --net --uts --mount "$SELF" --in-namespaces
    else
        exec unshare --map-root-user --net --uts --mount "$SELF" --in-namespaces
    fi
    ;;
*)
    if [ -f "$BUILD/CMakeCache.txt" ]; then
        cmake --build "$BUILD" -j"$(nproc)" --target Ostrel Brisko Lumask >&2
    else
        "$TOP/scripts/setup.sh" # first time: packages, configuration, build
    fi
    ensure_tools
    exec xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96 -ac -nolisten tcp" "$SELF" --in-x
    ;;
esac
