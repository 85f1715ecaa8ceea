#!/usr/bin/env bash
# fuzz.sh [SECONDS] : builds the libFuzzer targets with clang in build/fuzz and runs each
# for SECONDS (default 10) with leak detection. Exits non-zero on a finding; the input
# that caused it is kept in build/fuzz/findings/.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SECONDS_EACH=${1:-10}
BUILD=$TOP/build/fuzz
mkdir -p "$BUILD"
LOG=$BUILD/fuzz.log
: >"$LOG"

fail() {
    echo "fuzz: $1 (log: $LOG)" >&2
    { grep -m 3 -E 'SUMMARY|ERROR|error:|CMake Error' "$LOG" || tail -n 5 "$LOG"; } | cut -c1-200 >&2
    grep -E '^ +#[0-9]+ ' "$LOG" | grep -v -E 'fuzzer::|libc|_start|asan|sanitizer|interceptor' |
        head -n 6 | cut -c1-200 >&2 || true
    exit 1
}

targets=()
for src in "$TOP"/tests/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
done

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$TOP" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOSTREL_BUILD_FUZZ=ON >>"$LOG" 2>&1 || fail "configure failed"
fi
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]}" >>"$LOG" 2>&1 || fail "build failed"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
for t in "${targets[@]}"; do
    corpus=$BUILD/corpus/$t
    findings=$BUILD/findings/$t/
    mkdir -p "$corpus" "$findings"
    seeds=()
    [ -d "$TOP/tests/fuzz/seeds/$t" ] && seeds=("$TOP/tests/fuzz/seeds/$t")
    if ! "$BUILD/tests/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -detect_leaks=1 \
        -artifact_prefix="$findings" -print_final_stats=1 "$corpus" "${seeds[@]}" >>"$LOG" 2>&1; then
        fail "$t found a fault"
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$LOG" | tail -n 1 | grep -o '[0-9]*$' || echo "?")
    echo "fuzz: $t clean, $runs runs in ${SECONDS_EACH}s"
done
