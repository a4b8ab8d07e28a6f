#!/bin/sh
# Runs one test program with HOME and the XDG folders in a fresh temporary
# folder, removed afterwards: no test reads or writes the user's own files
# (Qt's settings, the per-user data folder, the runtime folder).
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-test.XXXXXX") || exit 1
mkdir "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime" || exit 1
chmod 700 "$root/runtime"
HOME="$root/home"
XDG_CONFIG_HOME="$root/config"
XDG_DATA_HOME="$root/data"
XDG_CACHE_HOME="$root/cache"
XDG_RUNTIME_DIR="$root/runtime"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
"$@"
status=$?
rm -rf "$root"
exit "$status"
