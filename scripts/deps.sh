#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing NorvGPS need.
# Usage: scripts/deps.sh [build|package|test]   (package adds what builds the .deb; test adds that
# and the real readers the tests drive)
set -euo pipefail

build_packages=(g++ cmake make pkg-config qt6-base-dev libgl-dev fonts-dejavu-core nlohmann-json3-dev libgeographiclib-dev
                libpugixml-dev)
# dpkg-dev (dpkg-shlibdeps) and file let CPack work out the .deb's library dependencies.
package_packages=(dpkg-dev file)
# groff-base checks the manual page; gpsd-clients brings gpsdecode, which tests compare dilutions with.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev python3 python3-serial python3-nmea2
               gpsd gpsd-clients locales-all xvfb xauth groff-base)

wanted=("${build_packages[@]}")
case ${1:-build} in
    build) ;;
    package) wanted+=("${package_packages[@]}") ;;
    test) wanted+=("${package_packages[@]}" "${test_packages[@]}") ;;
    *) echo "Usage: scripts/deps.sh [build|package|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "NorvGPS: installing missing Debian packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "NorvGPS: cannot install ${missing[*]}: not root and sudo is not available." >&2
    echo "Ask an administrator to run: apt-get install ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "NorvGPS: apt-get could not install the packages; refreshing the package lists and trying again." >&2
    "${sudo[@]}" apt-get update || { echo "NorvGPS: apt-get update failed: is the Debian mirror reachable?" >&2; exit 1; }
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" || {
        echo "NorvGPS: apt-get could not install: ${missing[*]}" >&2
        exit 1
    }
fi
