#!/usr/bin/env bash
# hostile.sh [hostile_bench options]: builds the hostile-load benchmark (and Ostrel, unless
# --server names another server program), then runs it on loopback. BUILD_DIR picks the
# build folder (a Release build of this tree by default).
set -euo pipefail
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
# The server's port is fixed: wait for any test that holds it.
exec flock /tmp/port3000.lock "$BUILD/bench/hostile_bench" "${SERVER[@]}" "$@"
