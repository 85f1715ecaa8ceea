#!/usr/bin/env bash
# test.sh : installs what is missing, builds, and runs every test; CTest's summary comes last.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${BUILD_DIR:-$TOP/build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$TOP/scripts/setup.sh" --tests

# The fuzz targets build with clang's libFuzzer in a build of their own; a short run each.
if command -v clang++ >/dev/null 2>&1 && [ -x "$TOP/scripts/fuzz.sh" ]; then
    "$TOP/scripts/fuzz.sh" 10
fi

cd "$BUILD"
ctest --output-on-failure -j"$(nproc)"
