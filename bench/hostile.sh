#!/usr/bin/env bash
# hostile.sh [hostile_bench options]: builds the hostile-load benchmark (and Ostrel, unless
# --server names another server program), then runs it on loopback. BUILD_DIR picks the
# build folder (a Release build of this tree by default). OWN_NETNS=1 (root) runs it in a
# network namespace of its own, for when something outside the lock holds port 3000.
set -euo pipefail
# The servers measured here are not to be announced on the real network through the
# machine's Avahi daemon: no system bus for them.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/no-system-bus
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$HERE/build-bench}
TARGETS=(hostile_bench Ostrel)
SERVER=()
for arg in "$@"; do
  if [[ $arg == --server ]]; then
    TARGETS=(hostile_bench)
  fi
done
[[ ${#TARGETS[@]} -eq 2 ]] && SERVER=(--server "$BUILD/server/Ostrel")
cmake -S "$HERE" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target "${TARGETS[@]}" >/dev/null
RUN=("$BUILD/bench/hostile_bench" "${SERVER[@]}" "$@")
if [[ ${OWN_NETNS:-0} == 1 ]]; then
  RUN=(unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${RUN[@]}")
fi
# The server's port is fixed: wait for any test that holds it.
exec flock /tmp/port3000.lock "${RUN[@]}"
