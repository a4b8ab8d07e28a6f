#!/usr/bin/env bash
# Checks the formatting of the C++ files, then runs the whole test suite twice: a plain build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer that fails on any report.
# Between the two it builds the Debian package and checks it, and runs each
# fuzz target briefly, so that they keep building and their seeds keep
# passing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=2

echo "== Formatting (clang-format, the project's .clang-format)"
git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' \
  'fuzz/*.h' | xargs clang-format --dry-run -Werror

echo "== Build and test (RelWithDebInfo)"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=ON -DQUORVANE_BENCH=ON >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")

echo "== Build and check the Debian package"
# Every service address on a closed loopback port: the packaged program runs
# its update check at start, and nothing may leave the machine.
nowhere="http://127.0.0.1:9"
deb="$(scripts/package.sh build-package-check -DQUORVANE_UPDATE_URL="$nowhere/version.txt" \
       -DQUORVANE_DOWNLOAD_PAGE="$nowhere/download.html" -DQUORVANE_PR_QUERY="$nowhere/pr?domain=" \
       -DQUORVANE_ALEXA_QUERY="$nowhere/alexa?domain=" -DQUORVANE_BAIDU_HOST=127.0.0.1:9 \
       -DQUORVANE_GOOGLE_CN_HOST=127.0.0.1:9 -DQUORVANE_GOOGLE_HOST=127.0.0.1:9 \
       -DQUORVANE_YAHOO_CN_HOST=127.0.0.1:9 -DQUORVANE_SOGOU_HOST=127.0.0.1:9 | tail -n1)"
scripts/check-package.sh "$deb"

echo "== Fuzz targets, 10 s each"
scripts/fuzz.sh 10

echo "== Build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON -DQUORVANE_TESTS=ON \
      -DQUORVANE_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-asan && ctest --output-on-failure -j"$jobs")
