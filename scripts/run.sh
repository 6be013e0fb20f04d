#!/usr/bin/env bash
# Builds NorvGPSDemo and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NORVGPS_BUILD_DIR:-$root/build}

# The display is checked first: without one, building the window would only end in this message.
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "NorvGPSDemo needs a graphical display, and none is available here (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    if command -v xvfb-run >/dev/null 2>&1; then
        echo "To run it on a virtual display: xvfb-run -a $0" >&2
    fi
    echo "Without a display, use the headless command norvgps (norvgps --help once installed, or" >&2
    echo "$build/cli/norvgps --help after: cmake -S $root -B $build && cmake --build $build --target norvgps)." >&2
    exit 1
fi

"$root/scripts/deps.sh" build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target NorvGPSDemo norvgps
exec "$build/app/NorvGPSDemo" "$@"
