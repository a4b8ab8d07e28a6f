#!/usr/bin/env bash
# Checks a built quorvane .deb: its file list, its dependencies, lintian (no
# error), the desktop entry and the AppStream metainfo; then runs the program
# taken out of the package with HOME and XDG_DATA_HOME in a temporary folder
# on the offscreen platform and ends it with SIGTERM.
#   bash scripts/check-package.sh <file.deb>
# The program asks its update address at start: build the package to check
# with loopback service addresses (scripts/test.sh does), so that nothing
# leaves the machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb="$(realpath "$1")"

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-package: FAIL: $*" >&2; exit 1; }

echo "-- file list"
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' > "$work/files"
desktop="$(grep -E '^/usr/share/applications/[^/]+\.desktop$' "$work/files" | head -n1 || true)"
[ -n "$desktop" ] || fail "no desktop entry in /usr/share/applications"
id="$(basename "$desktop" .desktop)"
need=(/usr/bin/quorvane "$desktop" "/usr/share/metainfo/$id.metainfo.xml"
      "/usr/share/icons/hicolor/scalable/apps/$id.svg" /usr/share/doc/quorvane/copyright
      /usr/lib/systemd/user/quorvane-run.service /usr/lib/systemd/user/quorvane-run.timer)
for size in 16 22 24 32 48 64 128 256; do
  need+=("/usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for f in "${need[@]}"; do
  grep -qxF "$f" "$work/files" || fail "the package lacks $f"
done
echo "holds the program, $desktop, the metainfo and ${#need[@]} files in all that were looked for"
# The daily timer is off until the user enables it: nothing enables it for them.
if grep -q '\.wants/' "$work/files"; then fail "the package enables a unit"; fi

echo "-- control"
depends="$(dpkg-deb -f "$deb" Depends)"
recommends="$(dpkg-deb -f "$deb" Recommends)"
echo "Depends: $depends"
echo "Recommends: $recommends"
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends does not name the Qt libraries (shlibdeps off?)"
for p in fonts-noto-cjk qt6-translations-l10n; do
  grep -q "$p" <<<"$recommends" || fail "Recommends lacks $p"
done

echo "-- lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

dpkg-deb -x "$deb" "$work/root"
echo "-- desktop-file-validate"
desktop-file-validate "$work/root$desktop" || fail "desktop-file-validate"
echo "-- appstreamcli validate"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
grep -qx "Icon=$id" "$work/root$desktop" || fail "the desktop entry's Icon is not $id"

echo "-- running the packaged program"
home="$work/home"
data="$work/data"
runtime="$work/runtime"
cwd="$work/cwd"
mkdir -p "$home" "$data" "$runtime" "$cwd"
chmod 700 "$runtime"
(cd "$work/root" && find . -printf '%p %s %T@\n' | sort) > "$work/root-before"
program="$work/root/usr/bin/quorvane"
folder="$data/quorvane"

start() {
  (cd "$cwd" && exec env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" \
      QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "$program") >>"$work/program.log" 2>&1 &
  pid=$!
  # Up and its database open (write-ahead logging makes data.mdb-shm).
  for _ in $(seq 200); do
    [ -e "$folder/data.mdb-shm" ] && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program ended by itself"; }
    sleep 0.1
  done
  cat "$work/program.log" >&2
  fail "the program did not open $folder/data.mdb within 20 s"
}

stop_with_sigterm() {
  kill -TERM "$pid"
  local waited=0
  while kill -0 "$pid" 2>/dev/null; do
    # Ended but not reaped yet: a zombie (state Z in /proc).
    if [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = "Z" ]; then break; fi
    [ "$waited" -ge 20 ] && fail "the program still runs 2 s after SIGTERM"
    sleep 0.1
    waited=$((waited + 1))
  done
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || { cat "$work/program.log" >&2; fail "exit status $status after SIGTERM"; }
  echo "ended with status 0 within $((waited * 100)) ms of SIGTERM"
  for f in data.mdb-wal data.mdb-shm; do
    [ ! -e "$folder/$f" ] || fail "$f is left beside data.mdb"
  done
}

start
stop_with_sigterm

# The first start made the per-user folder from the repository's own files.
cmp -s "$folder/config.xml" "$root/scripts/config-sample.xml" || fail "config.xml is not the sample site list"
sqlite3 "$work/fresh.db" < "$root/scripts/data-schema.sql"
[ "$(sqlite3 "$folder/data.mdb" .schema)" = "$(sqlite3 "$work/fresh.db" .schema)" ] \
  || fail "data.mdb does not have the schema of scripts/data-schema.sql"
[ "$(sqlite3 "$folder/data.mdb" 'PRAGMA integrity_check')" = "ok" ] || fail "data.mdb is damaged"

# Files made anywhere else: in HOME, the working and runtime folders, beside
# the program, in the data folder.
made="$(cd "$data" && find . -mindepth 1 | sort | tr '\n' ' ')"
[ "$made" = "./quorvane ./quorvane/config.xml ./quorvane/data.mdb ./quorvane/settings.ini " ] \
  || fail "the data folder holds: $made"
# The folder and what the program made in it are the user's only.
for f in "" /config.xml /data.mdb /settings.ini; do
  want=600; [ -z "$f" ] && want=700
  [ "$(stat -c %a "$folder$f")" = "$want" ] || fail "$folder$f has mode $(stat -c %a "$folder$f"), not $want"
done
for place in "$home" "$cwd" "$runtime"; do
  others="$(cd "$place" && find . -mindepth 1 | sort | tr '\n' ' ')"
  [ -z "$others" ] || fail "files made in $place: $others"
done
(cd "$work/root" && find . -printf '%p %s %T@\n' | sort) > "$work/root-after"
cmp -s "$work/root-before" "$work/root-after" || fail "the program wrote beside itself"
echo "made only $made"

# A second start keeps the user's own site list.
printf '<?xml version="1.0" encoding="gb2312"?><config><website site="example.org"/></config>' > "$folder/config.xml"
cp "$folder/config.xml" "$work/config-kept.xml"
start
stop_with_sigterm
cmp -s "$folder/config.xml" "$work/config-kept.xml" || fail "a second start changed config.xml"
echo "a second start kept the folder as it was"

# Options that print and end without a display.
env -i PATH=/usr/bin:/bin "$program" --version | grep -q '^quorvane ' || fail "--version printed no version"
env -i PATH=/usr/bin:/bin "$program" --help | grep -q -- '--data-dir DIR' || fail "--help does not name --data-dir"
# A second program on the same folder brings the first forward and ends with 0.
start
(cd "$cwd" && env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$runtime" \
    QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 timeout 20 "$program") || fail "a second start on the same folder did not end with 0"
stop_with_sigterm
echo "a second start on the same folder handed over to the first"

echo "check-package: OK"
