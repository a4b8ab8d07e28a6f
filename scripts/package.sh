#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the program in
# Release with all of Debian's hardening flags and lets CPack make the .deb. Prints
# the package's path last.
#   bash scripts/package.sh [build-dir [extra CMake options...]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build="$(realpath -m "${1:-build-package}")"
shift $(( $# > 0 ? 1 : 0 ))

scripts/install-deps.sh >&2
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF \
        "$@" >/dev/null
cmake --build "$build" -j2 >&2
rm -f "$build"/quorvane_*.deb
(cd "$build" && cpack -G DEB) >&2
ls "$build"/quorvane_*.deb
