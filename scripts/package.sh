#!/usr/bin/env bash
# Builds NorvGPS and its Debian package; prints the path of the .deb.
# Install it with: sudo apt install ./norvgps_<version>_<arch>.deb
# Usage: scripts/package.sh [output directory]   (default: the build directory)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NORVGPS_BUILD_DIR:-$root/build}
output=${1:-$build}

"$root/scripts/deps.sh" package
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target norvgps NorvGPSDemo norvgps_docs
mkdir -p "$output"
(cd "$build" && cpack -G DEB -B "$output" >&2)
ls "$output"/norvgps_*.deb
