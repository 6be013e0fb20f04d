#!/usr/bin/env bash
# Prints how fast `norvgps render` writes a day of a route at ten bursts a second (864,000
# bursts) to /dev/null, in the default form and in the standard form (--strict); the target is
# 1,000,000 bursts a second. Each figure is the best of RUNS runs (default 3), on the processor
# time the command used (user + system) and on the wall clock, which a busy machine stretches.
# Usage: bench/render_figures.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NORVGPS_BUILD_DIR:-$root/build}
runs=${1:-3}
bursts=864000
target=1000000

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target norvgps >/dev/null
norvgps=$build/cli/norvgps

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Three points round Munich at 50 km/h, looped: about 300 km, so the day crosses many legs.
cat >"$work/route.csv" <<'EOF'
lat,lon,alt
48.1172,11.5167,545
48.6,12.9,520
47.9,11.2,600
EOF

TIMEFORMAT='%R %U %S'
for form in default strict; do
    extra=()
    [[ $form == strict ]] && extra=(--strict)
    best_cpu=
    best_wall=
    for ((run = 1; run <= runs; run++)); do
        times=$( { time "$norvgps" render --route "$work/route.csv" --speed-kmh 50 --loop --every 0.1 --duration 1d \
                      --start 2024-05-01T00:00:00Z "${extra[@]}" >/dev/null; } 2>&1 )
        read -r wall user system <<<"$times"
        cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.3f", u + s }')
        best_cpu=$(awk -v a="$cpu" -v b="${best_cpu:-$cpu}" 'BEGIN { print (a < b) ? a : b }')
        best_wall=$(awk -v a="$wall" -v b="${best_wall:-$wall}" 'BEGIN { print (a < b) ? a : b }')
    done
    awk -v form="$form" -v n="$bursts" -v cpu="$best_cpu" -v wall="$best_wall" -v target="$target" 'BEGIN {
        rate = n / cpu
        printf "%-8s %d bursts: %.3f s of processor time, %.0f bursts/s (%s the target of %d); %.3f s on the wall clock, %.0f bursts/s\n",
               form, n, cpu, rate, ((rate >= target) ? "meets" : "misses"), target, wall, n / wall
    }'
done
