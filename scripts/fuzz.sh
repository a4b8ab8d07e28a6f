#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for SECONDS
# (default 60), starting from its seeds in fuzz/seeds/<name>/. Inputs found
# on the way go to a scratch corpus, not into the seeds. Stops with the
# target's report at the first crash, leak, sanitizer finding or failed check
# (a crashing input is kept in build-fuzz/artifacts/).
#   scripts/fuzz.sh [SECONDS] [target...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(config reply cellvalue datetext request)

build="$root/build-fuzz"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  corpus="$(mktemp -d)"
  log="$build/fuzz_$t.log"
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/artifacts/$t-" "$corpus" "fuzz/seeds/$t" >"$log" 2>&1; then
    echo "fuzz_$t: $(grep -E '^#[0-9]+' "$log" | tail -1 | sed -E 's/ +/ /g')"
    rm -rf "$corpus"
  else
    tail -60 "$log"
    echo "fuzz_$t FAILED (log: $log)"
    rm -rf "$corpus"
    exit 1
  fi
done
