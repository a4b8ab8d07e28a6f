#!/usr/bin/env bash
# Builds Quorvane for 64-bit Windows on Debian 12 and runs its tests under wine.
#
# Cross-builds Qt (qt6-base) and the four libraries the program links (sqlite3,
# libjpeg-turbo, curl, libxml2) from Debian's own source packages with MinGW-w64
# into a kept prefix, builds the program and the tests that run on Windows,
# lays out build-windows/Quorvane/, zips it and runs the tests under wine in a
# fresh wine prefix under Xvfb. The first run takes most of an hour on two
# cores; later runs reuse the prefix while the source versions and the build
# recipes stay the same. Not run in CI.
#
# Variables: QUORVANE_WINDOWS_BUILD (default build-windows in the repository),
# QUORVANE_WINDOWS_PREFIX (where Qt and the libraries go; default
# $QUORVANE_WINDOWS_BUILD/prefix), JOBS (default 2).
# Arguments: the steps to run, in this order (default all of them):
#   deps app package test
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${QUORVANE_WINDOWS_BUILD:-$root/build-windows}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
prefix="${QUORVANE_WINDOWS_PREFIX:-$out/prefix}"
jobs="${JOBS:-2}"
target=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
logs="$out/logs"
sources="$out/src"
export QUORVANE_WINDOWS_PREFIX="$prefix"
mkdir -p "$logs" "$sources" "$prefix"

steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(deps app package test)

started=$(date +%s)
say() { printf '[%s +%ds] %s\n' "$(date +%H:%M:%S)" $(($(date +%s) - started)) "$*"; }
fail() {
  echo "windows.sh: $*" >&2
  exit 1
}
# Runs a command with its output in a log file; on failure shows the log's end.
logged() {
  local log="$logs/$1.log"
  shift
  if ! nice -n 10 "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "failed, see $log"
  fi
}

install_packages() {
  local packages=(g++-mingw-w64-x86-64-posix wine64 wine nasm xvfb xauth zip cmake ninja-build pkg-config
                  dpkg-dev perl tcl qt6-base-dev qt6-base-dev-tools qt6-translations-l10n sqlite3
                  librsvg2-bin fonts-noto-cjk fonts-liberation2)
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  local as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >"$logs/apt-install.log" 2>&1 || fail "apt-get install failed, see $logs/apt-install.log"
}

# Debian's source packages come through an apt configuration of this build's
# own (a deb-src entry and package lists in build-windows/apt); the system's
# own lists are left alone.
apt_dir="$out/apt"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o "APT::Sandbox::User=root")

source_lists() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  cat >"$apt_dir/sources.list.d/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  # Refreshed once a week; otherwise the versions known stay as they are,
  # so a rerun needs no network to find its prefix still good.
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -7 2>/dev/null)" ]; then
    say "reading Debian's source lists"
    logged apt-update apt-get "${apt_opts[@]}" update
  fi
}

# The version apt-get source would fetch, as its .dsc file is named (no
# epoch), e.g. 6.4.2+dfsg-10.
source_version() {
  local v
  v=$(apt-get "${apt_opts[@]}" source --print-uris "$1" 2>/dev/null |
    sed -n "s/^'[^']*\/$1_\([^']*\)\.dsc'.*/\1/p" | head -n 1)
  printf '%b' "${v//%/\\x}" # the address is percent-encoded
}

# Unpacks the source package with Debian's patches applied; prints its folder.
unpack_source() {
  local pkg=$1 version=$2
  local dir="$sources/$pkg-$version"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"
    mkdir -p "$sources/downloads"
    (cd "$sources/downloads" && apt-get "${apt_opts[@]}" source --download-only "$pkg" \
      >"$logs/fetch-$pkg.log" 2>&1) || fail "could not fetch $pkg $version, see $logs/fetch-$pkg.log"
    dpkg-source --no-check -x "$sources/downloads/${pkg}_${version}.dsc" "$dir" >>"$logs/fetch-$pkg.log" 2>&1 ||
      fail "could not unpack $pkg, see $logs/fetch-$pkg.log"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# A dependency is rebuilt when its source version, its recipe (the function
# that builds it) or the toolchain file changed.
stamp_of() { printf '%s\n%s\n%s\n' "$2" "$(declare -f "build_$1" | sha1sum)" "$(sha1sum <"$toolchain")"; }
is_current() { [ -f "$prefix/stamps/$1" ] && [ "$(cat "$prefix/stamps/$1")" = "$(stamp_of "$1" "$2")" ]; }
mark_current() {
  mkdir -p "$prefix/stamps"
  stamp_of "$1" "$2" >"$prefix/stamps/$1"
}

cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$prefix" -DQUORVANE_WINDOWS_PREFIX="$prefix")

build_sqlite3() {
  local src=$1 work="$out/work/sqlite3"
  rm -rf "$work" && mkdir -p "$work/host"
  # The amalgamation (sqlite3.c) is generated on this machine, then compiled
  # for Windows with Debian's options.
  (cd "$work/host" && logged sqlite3-amalgamation sh -c "'$src/configure' >/dev/null && make sqlite3.c sqlite3.h")
  local flags=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
               -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
               -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
               -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
               -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
               -DSQLITE_MAX_VARIABLE_NUMBER=250000 "-DSQLITE_API=__declspec(dllexport)")
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  logged sqlite3-build $target-gcc-posix "${flags[@]}" -shared -o "$prefix/bin/libsqlite3-0.dll" \
    -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a" "$work/host/sqlite3.c"
  cp "$work/host/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/"
  local version
  version=$(cat "$src/VERSION")
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

build_libjpeg_turbo() {
  local src=$1 work="$out/work/libjpeg-turbo"
  rm -rf "$work"
  logged libjpeg-turbo-configure cmake -S "$src" -B "$work" "${cmake_cross[@]}" -DENABLE_STATIC=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DREQUIRE_SIMD=ON
  logged libjpeg-turbo-build cmake --build "$work" -j "$jobs"
  logged libjpeg-turbo-install cmake --install "$work"
}

build_curl() {
  local src=$1 work="$out/work/curl"
  # Debian's last two patches make its GnuTLS and NSS flavours; this build
  # uses Windows' own TLS (Schannel) on the plain source.
  if [ ! -f "$src/.plain" ]; then
    (cd "$src" && patch -R -p1 -s <debian/patches/99_nss.patch && patch -R -p1 -s <debian/patches/90_gnutls.patch) ||
      fail "could not take Debian's GnuTLS and NSS patches off curl"
    touch "$src/.plain"
  fi
  rm -rf "$work"
  logged curl-configure cmake -S "$src" -B "$work" "${cmake_cross[@]}" -DBUILD_SHARED_LIBS=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_WINDOWS_SSPI=ON -DENABLE_THREADED_RESOLVER=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_DISABLE_LDAPS=ON -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none
  logged curl-build cmake --build "$work" -j "$jobs"
  logged curl-install cmake --install "$work"
}

build_libxml2() {
  local src=$1 work="$out/work/libxml2"
  rm -rf "$work"
  # No iconv: the program registers its own handlers for its Chinese encodings.
  logged libxml2-configure cmake -S "$src" -B "$work" "${cmake_cross[@]}" -DBUILD_SHARED_LIBS=ON \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_HTTP=OFF \
    -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF
  logged libxml2-build cmake --build "$work" -j "$jobs"
  logged libxml2-install cmake --install "$work"
}

build_qt6_base() {
  local src=$1 work="$out/work/qt6-base"
  rm -rf "$work" && mkdir -p "$work"
  # The host's Qt (same version) gives moc, rcc and uic. No OpenGL, ICU, D-Bus
  # or OpenSSL (Schannel is Windows' own); the Debian tarball lacks wintab,
  # hence no tablet events; Direct2D would be a second platform plugin.
  # QtGui builds its DirectWrite font database only with Direct2D, but the
  # Windows platform plugin asks for it whenever DirectWrite 3 is there.
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
    "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
  (cd "$work" && logged qt-configure "$src/configure" -prefix "$prefix" -xplatform win32-g++ -release -shared \
    -qt-host-path /usr -opengl no -no-icu -no-dbus -no-openssl -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre \
    -qt-freetype -qt-harfbuzz -no-feature-tabletevent -no-feature-direct2d -no-feature-sql \
    -no-feature-printsupport -no-feature-concurrent -no-feature-xml -nomake examples -nomake tests \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
  logged qt-build cmake --build "$work" -j "$jobs"
  logged qt-install cmake --install "$work"
}

dependency() {
  local pkg=$1 recipe=${1//-/_}
  local version
  version=$(source_version "$pkg")
  [ -n "$version" ] || fail "apt-get source knows no $pkg"
  if is_current "$recipe" "$version"; then
    say "$pkg $version: kept"
    return 0
  fi
  say "$pkg $version: building"
  local src
  src=$(unpack_source "$pkg" "$version")
  "build_$recipe" "$src"
  mark_current "$recipe" "$version"
  say "$pkg $version: done"
}

step_deps() {
  install_packages
  source_lists
  dependency sqlite3
  dependency libjpeg-turbo
  dependency curl
  dependency libxml2
  dependency qt6-base
}

app="$out/app"
# Runs one test program under wine. QtTest under wine writes nothing to the
# console, so its report goes to a file that is shown afterwards.
make_test_runner() {
  cat >"$out/wine-test.sh" <<'EOF'
#!/bin/sh
program=$1
shift
report=$(mktemp "${TMPDIR:-/tmp}/quorvane-wine.XXXXXX")
wine "$program" -o "$report,txt" "$@"
status=$?
cat "$report"
rm -f "$report"
exit "$status"
EOF
  chmod +x "$out/wine-test.sh"
}

step_app() {
  make_test_runner
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=
  # Qt's toolchain file loads this clone's, wherever the prefix was built.
  logged app-configure "$prefix/bin/qt-cmake" -S "$root" -B "$app" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DQUORVANE_WINDOWS_PREFIX="$prefix" \
    -DQUORVANE_TESTS=ON -DQUORVANE_BENCH=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$out/wine-test.sh"
  say "building the program and its tests"
  logged app-build cmake --build "$app" -j "$jobs"
}

# The DLLs a program or DLL needs that are not Windows' own, found in the
# prefix or among MinGW's runtime libraries.
dll_search=("$prefix/bin" "/usr/lib/gcc/$target/12-posix" "/usr/$target/lib")
find_dll() {
  local d
  for d in "${dll_search[@]}"; do
    [ -f "$d/$1" ] && { echo "$d/$1"; return 0; }
  done
  return 1
}
copy_with_dependencies() {
  local file=$1 name path
  for name in $($target-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -f "$layout/$name" ] && continue
    path=$(find_dll "$name") || continue # a Windows system DLL
    cp "$path" "$layout/$name"
    copy_with_dependencies "$path"
  done
}

layout="$out/Quorvane"
step_package() {
  say "laying out $layout"
  rm -rf "$layout"
  mkdir -p "$layout/platforms" "$layout/styles" "$layout/translations"
  cp "$app/src/quorvane.exe" "$layout/"
  cp "$prefix/plugins/platforms/qwindows.dll" "$layout/platforms/"
  cp "$prefix"/plugins/styles/*.dll "$layout/styles/"
  local f
  for f in "$layout/quorvane.exe" "$layout"/platforms/*.dll "$layout"/styles/*.dll; do
    copy_with_dependencies "$f"
  done
  # Qt finds its plugins and translations beside the program.
  printf '[Paths]\nPrefix=.\nPlugins=.\nTranslations=translations\n' >"$layout/qt.conf"
  f=/usr/share/qt6/translations/qtbase_zh_CN.qm # the program loads only this one
  [ -f "$f" ] && cp "$f" "$layout/translations/"
  find "$layout" \( -name '*.exe' -o -name '*.dll' \) -exec $target-strip --strip-unneeded {} +
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$app/CMakeCache.txt")
  zipfile="$out/Quorvane-$version-win64.zip"
  rm -f "$zipfile"
  (cd "$out" && zip -qr -9 "$zipfile" Quorvane)
  say "$(basename "$zipfile"): $(du -b "$zipfile" | cut -f1) bytes, $(find "$layout" -type f | wc -l) files"
}

step_test() {
  # A fresh wine prefix of the build's own, and a display of its own.
  export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  rm -rf "$WINEPREFIX"
  # The DLLs the tests need, found through wine's search path.
  local paths="" d
  for d in "${dll_search[@]}"; do paths="$paths;Z:${d//\//\\}"; done
  export WINEPATH="${paths#;}"
  local display=99
  while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
  local xvfb=$!
  export DISPLAY=":$display"
  local waited=0
  while [ ! -e "/tmp/.X11-unix/X$display" ] && [ $waited -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  trap 'wineserver -k 2>/dev/null || true; kill '"$xvfb"' 2>/dev/null || true' EXIT
  say "starting wine in a fresh prefix"
  mkdir -p "$WINEPREFIX"
  wineserver -p # kept running between the test programs
  logged wineboot wineboot -i
  # Qt's offscreen platform on Windows reads fonts from one folder only.
  mkdir -p "$out/fonts"
  local font
  # Wine's own Tahoma is the windows' font there.
  for font in /usr/share/fonts/opentype/noto/NotoSansCJK-*.ttc /usr/share/fonts/truetype/liberation2/*.ttf \
              /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/wine/fonts/tahoma*.ttf; do
    [ -f "$font" ] && ln -sf "$font" "$out/fonts/"
  done
  export QT_QPA_FONTDIR="$out/fonts"
  say "running the tests under wine"
  # One at a time: the tests share the wine prefix's per-user folders.
  local status=0
  (cd "$app" && nice -n 10 ctest --output-on-failure --timeout 900 -j 1 >"$logs/ctest.log" 2>&1) || status=$?
  say "test report: $logs/ctest.log"
  grep -E '^\s*[0-9]+ - .*\(|Not Run' "$logs/ctest.log" || true # the tests that failed
  grep -E 'tests passed, [0-9]+ tests? failed' "$logs/ctest.log" || echo "ctest gave no summary"
  return "$status"
}

for s in "${steps[@]}"; do
  case "$s" in
  deps | app | package | test) "step_$s" ;;
  *) fail "unknown step $s (deps, app, package or test)" ;;
  esac
done
