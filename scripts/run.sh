#!/usr/bin/env bash
# Builds NorvGPSDemo and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NORVGPS_BUILD_DIR:-$root/build}

"$root/scripts/deps.sh" build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only what this script starts, and the headless command it points to without a display.
cmake --build "$build" -j"$(nproc)" --target NorvGPSDemo norvgps

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "NorvGPSDemo needs a graphical display, and none is available here (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "Without a display, use the headless command: $build/cli/norvgps --help" >&2
    exit 1
fi
exec "$build/app/NorvGPSDemo" "$@"
