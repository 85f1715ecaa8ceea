#!/usr/bin/env bash
# setup.sh [--tests] : makes sure the Debian packages are there, then configures and
# builds into build/. Incremental and safe to repeat. Sourced by run.sh and test.sh.
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$TOP/build}

need=(cmake g++ make qt6-base-dev qt6-base-dev-tools libgl-dev libboost-stacktrace-dev
      fonts-liberation libcap2-bin iproute2 qt6-translations-l10n)
if [ "${1:-}" = --tests ]; then
    # The package tests also ask lintian, appstreamcli and systemd-analyze for their verdicts;
    # the accessibility test needs a display, a session bus and the AT-SPI registry; the
    # discovery tests run Avahi daemons of their own in network namespaces.
    need+=(clang libclang-rt-14-dev libbenchmark-dev dpkg-dev file desktop-file-utils
           lintian appstream systemd
           xvfb xauth dbus at-spi2-core python3-pyatspi python3-dbus python3-gi
           avahi-daemon util-linux)
fi

missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        echo "setup: installing ${missing[*]}" >&2
        # The tests start their own Avahi daemons; installing it must not start the
        # machine's, which would announce this machine on its real network.
        policy=/usr/sbin/policy-rc.d
        if [[ " ${missing[*]} " == *" avahi-daemon "* ]] && [ ! -e "$policy" ]; then
            printf '#!/bin/sh\ncase "$1" in avahi-daemon*) exit 101 ;; esac\nexit 0\n' > "$policy"
            chmod 755 "$policy"
            trap 'rm -f "$policy"' EXIT
        fi
        if ! apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}" >&2; then
            apt-get -o DPkg::Lock::Timeout=300 update -q >&2
            apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}" >&2
        fi
    else
        echo "setup: missing Debian packages; as root run:" >&2
        echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
fi

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$TOP" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$BUILD" -j"$(nproc)" >&2
