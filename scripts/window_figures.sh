#!/usr/bin/env bash
# Prints the window's figures: the time from the program's start to its window
# shown (target 300 ms) and its resident memory after ten Transmits (target 60 MB);
# then, with the live view open and a route playing at ten bursts a second for
# LIVE_SECONDS (default 30), four systems from orbits written in NMEA 4.11, the
# process's CPU share (target under 20 % of one core), the GUI thread's share, and
# the resident memory with its peak (target under 80 MB).
# Usage: scripts/window_figures.sh [RUNS [LIVE_SECONDS]]
# Runs on a virtual X display (Xvfb) when xvfb-run is there, else offscreen.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NORVGPS_BUILD_DIR:-$root/build}
runs=${1:-5}
live_seconds=${2:-30}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target norvgps_window_tool >/dev/null
tool=$build/app/norvgps_window_tool

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
# The clock is read in the shell that then becomes the tool, so the figure covers loading and start-up.
measure='exec "$0" figures "$(date +%s%N)"'
for ((run = 1; run <= runs; run++)); do
    echo "run $run:"
    if command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" sh -c "$measure" "$tool"
    else
        QT_QPA_PLATFORM=offscreen sh -c "$measure" "$tool"
    fi
done
echo "live view:"
if command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96" "$tool" live-figures "$live_seconds"
else
    QT_QPA_PLATFORM=offscreen "$tool" live-figures "$live_seconds"
fi
