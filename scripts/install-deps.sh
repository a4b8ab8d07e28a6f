#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# when any of them is missing. Uses sudo when not run as root.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libxml2-dev libcurl4-openssl-dev
          libsqlite3-dev sqlite3 libjpeg62-turbo-dev fonts-noto-cjk fonts-liberation2 xvfb xauth
          qt6-translations-l10n clang clang-format libclang-rt-14-dev mdbtools-dev libmdb3
          librsvg2-bin dpkg-dev file lintian desktop-file-utils appstream dbus-daemon)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
