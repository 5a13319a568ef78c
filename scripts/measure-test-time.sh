#!/usr/bin/env bash
# Measures the test command as CI meets it: a fresh clone of this
# repository's HEAD, `.ci/run` with every process pinned to the first N cores
# (default 2) and no compiler cache. Prints the wall time of the whole run and
# of its tests, the load average before and after, and the ten slowest tests.
# Usage: scripts/measure-test-time.sh [cores] [work-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-2}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/reelwarden-measure-XXXXXX")}
clone="$work/clone"
rm -rf "$clone"
git clone -q "$root" "$clone"
cpus="0-$((cores - 1))"
echo "commit $(git -C "$clone" rev-parse --short HEAD), cores $cpus"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
status=0
env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER CCACHE_DISABLE=1 \
  taskset -c "$cpus" bash "$clone/.ci/run" >"$work/run.log" 2>&1 || status=$?
seconds=$(($(date +%s) - start))
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "exit $status, wall $((seconds / 60)) min $((seconds % 60)) s (log: $work/run.log)"
grep -E "tests passed|Total Test time" "$work/run.log" || true
echo "ten slowest tests (s):"
grep -E "Test +#[0-9]+: .* sec$" "$work/run.log" |
  sed -E 's/^.*Test +#[0-9]+: ([^ ]+).* ([0-9.]+) sec$/\2 \1/' | sort -rn | head -10
exit "$status"
