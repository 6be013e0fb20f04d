#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit, window and real-reader tests), then builds
# the unit and fuzz tests again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NORVGPS_BUILD_DIR:-$root/build}
sanitize=${NORVGPS_SANITIZE_BUILD_DIR:-$build-sanitize}

"$root/scripts/deps.sh" test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 "$@")

# The sanitizer build: without the window and the benchmarks, and every finding ends the test that met it.
cmake -S "$root" -B "$sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVGPS_SANITIZE=ON \
      -DNORVGPS_BUILD_GUI=OFF -DNORVGPS_BUILD_BENCH=OFF
cmake --build "$sanitize" -j"$(nproc)" --target norvgps_tests norvgps_fuzz_tests
cd "$sanitize"
ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --timeout 600 -L '^(unit|fuzz)$' "$@"
