#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (the benchmarks and tools too, built but not
# run, so that one that no longer builds is seen), and runs the whole test
# suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build-asan"
BUILD_TYPE=Check bash "$root/scripts/build.sh" "$build" -DREELWARDEN_SANITIZE=address -DREELWARDEN_BUILD_BENCH=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Each test program adds its skipped cases here; a skip inside a group of
# cases would otherwise be seen only in that group's log.
export REELWARDEN_SKIP_LOG="$build/Testing/skipped-cases.txt"
mkdir -p "$build/Testing"
rm -f "$REELWARDEN_SKIP_LOG"
cd "$build"
status=0
ctest -j "$(nproc)" --output-on-failure --timeout 300 "$@" || status=$?
bash "$root/scripts/list-skipped.sh" "$REELWARDEN_SKIP_LOG"
exit "$status"
