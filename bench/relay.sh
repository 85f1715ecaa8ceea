#!/usr/bin/env bash
# relay.sh [relay_bench options]: builds Ostrel and the relay benchmark, then runs it
# (3 rounds, 100 000 messages by default; loopback only). BUILD_DIR picks the build folder.
set -euo pipefail
# The servers measured here are not to be announced on the real network through the
# machine's Avahi daemon: no system bus for them.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/no-system-bus
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-/tmp/build-relay-bench}
cmake -S "$HERE" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target Ostrel relay_bench >/dev/null
# The server's port is fixed. The lock keeps two runs of this script apart; CTest's own lock
# on the port lives inside CTest and takes no file, so don't run this during a test run.
exec flock /tmp/port3000.lock "$BUILD/bench/relay_bench" --server "$BUILD/server/Ostrel" "$@"
