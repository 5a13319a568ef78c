#!/usr/bin/env bash
# Runs the AddressSanitizer build's end-to-end road N times while K busy
# processes per core keep the machine loaded, and counts the passes.
# Usage: scripts/road-under-load.sh [runs (10)] [busy processes per core (3)]
# BUILD_DIR picks the build tree (build-asan); it is configured when it has
# no cache yet, and the road's program is built (JOBS at once) before the runs.
# Exit status 0 only when every run passed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
per_core=${2:-3}
build=${BUILD_DIR:-$root/build-asan}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Check -DREELWARDEN_SANITIZE=address >/dev/null || exit 2
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target reelwarden_endtoend >/dev/null || exit 2

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

busy=()
run_pid=
stop() {
  kill $run_pid "${busy[@]}" 2>/dev/null
  wait $run_pid "${busy[@]}" 2>/dev/null
  busy=() run_pid=
}
trap stop EXIT
trap 'stop; exit 130' INT TERM
for _ in $(seq $((per_core * $(nproc)))); do
  sh -c 'while :; do :; done' &
  busy+=($!)
done
echo "${#busy[@]} busy processes on $(nproc) cores; $runs runs of the road"

logs=$(mktemp -d "${TMPDIR:-/tmp}/road-under-load.XXXXXX")
passed=0
for run in $(seq "$runs"); do
  log="$logs/run$run.log"
  # In the background, so that a signal stops the runs at once.
  (cd "$build" && exec ctest -R '^endtoend_main_road$' --output-on-failure) >"$log" 2>&1 &
  run_pid=$!
  if wait $run_pid; then
    result=passed
    passed=$((passed + 1))
  else
    result="FAILED (log: $log)"
  fi
  echo "run $run/$runs: $result; load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo "passed $passed/$runs"
[ "$passed" -eq "$runs" ]
