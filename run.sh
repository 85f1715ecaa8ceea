#!/usr/bin/env bash
# run.sh [Ostrel|Brisko|Lumask ...] : installs what is missing, builds, and starts the
# named programs; without a name it starts the server Ostrel and one client Brisko.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${BUILD_DIR:-$TOP/build}
"$TOP/scripts/setup.sh"

progs=("$@")
[ ${#progs[@]} -eq 0 ] && progs=(Ostrel Brisko)
declare -A dir=([Ostrel]=server [Brisko]=client [Lumask]=netinfo)
pids=()
for p in "${progs[@]}"; do
    [ -n "${dir[$p]:-}" ] || { echo "run.sh: unknown program '$p' (Ostrel, Brisko or Lumask)" >&2; exit 2; }
    exe="$BUILD/${dir[$p]}/$p"
    [ -x "$exe" ] || { echo "run.sh: $p is not built yet" >&2; continue; }
    echo "run.sh: starting $p" >&2
    "$exe" &
    pids+=($!)
    [ "$p" = Ostrel ] && sleep 1 # the server listens before a client looks for it
done
[ ${#pids[@]} -gt 0 ] && wait "${pids[@]}"
