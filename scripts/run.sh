#!/usr/bin/env bash
# Installs what is missing, builds in Release, lays out the application
# directory build/app (the program, an empty data.mdb with table Data and a
# small config.xml; existing ones are never touched) and starts the tool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build build -j2 --target quorvane

app="$root/build/app"
mkdir -p "$app"
cp -f build/src/quorvane "$app/quorvane"
if [ ! -e "$app/data.mdb" ]; then
  sqlite3 "$app/data.mdb" < scripts/data-schema.sql
fi
if [ ! -e "$app/config.xml" ]; then
  cp scripts/config-sample.xml "$app/config.xml"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
       "run it under Xvfb instead: xvfb-run -a $app/quorvane" >&2
  exit 1
fi
exec "$app/quorvane"
