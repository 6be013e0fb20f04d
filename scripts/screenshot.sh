#!/usr/bin/env bash
# Shows the NorvGPSDemo window on a virtual X display (Xvfb), presses Transmit
# once with a sample position, and saves the window as docs/NorvGPSDemo.png; then
# plays a route with the live view open and saves both windows side by side as
# docs/NorvGPSDemo-live.png.
# Usage: scripts/screenshot.sh [output.png [live-output.png]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NORVGPS_BUILD_DIR:-$root/build}
output=${1:-$root/docs/NorvGPSDemo.png}
live_output=${2:-$root/docs/NorvGPSDemo-live.png}

if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "screenshot.sh needs xvfb-run; install it with: scripts/deps.sh test" >&2
    exit 1
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target norvgps_window_tool

# A private runtime directory keeps the window's port away from any running simulator.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
mkdir -p "$(dirname "$output")" "$(dirname "$live_output")"
XDG_RUNTIME_DIR=$runtime xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    "$build/app/norvgps_window_tool" screenshot "$output"
XDG_RUNTIME_DIR=$runtime xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96" \
    "$build/app/norvgps_window_tool" live-screenshot "$live_output"
