#!/usr/bin/env bash
# Runs the skip probe's cases in groups, as the suite's grouped programs run,
# under ctest in a folder of its own, and checks that a group with a skipped
# case shows as not run, that a failure beside a skip still fails its group,
# and that the list the test command prints names every skipped case.
# Usage: skips_seen_check.sh <skip_probe program> <source dir>
set -uo pipefail
probe=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
problems=0
expect() {  # expect <what> <command...>
  local what=$1; shift
  if ! "$@"; then
    echo "FAILED: $what"
    problems=$((problems + 1))
  fi
}

cmake -D TEST_EXECUTABLE="$probe" -D CTEST_FILE="$work/groups.cmake" \
  -D "GROUP_REGEX=^([^.]+)\\..*\$" -D "GROUP_REPLACE=\\1.*" -D TEST_TIMEOUT=60 \
  -P "$source_dir/cmake/GroupedGTests.cmake" || exit 1
echo 'include(groups.cmake)' >"$work/CTestTestfile.cmake"

export REELWARDEN_SKIP_LOG="$work/skipped.txt"
(cd "$work" && ctest --output-on-failure) >"$work/ctest.txt" 2>&1
status=$?
cat "$work/ctest.txt"

result() {  # the word ctest gave the entry named $1 on its result line
  grep -E "Test +#[0-9]+: $1 " "$work/ctest.txt" | sed -E 's/.*\*\*\*|.*[.] +//; s/ .*//'
}
expect "a group that only passed shows Passed" test "$(result 'PassesOnly\.\*')" = Passed
expect "a group with a skipped case shows as skipped" test "$(result 'SkipsOnly\.\*')" = Skipped
expect "a group of one skipped case shows as skipped" test "$(result 'SkipsAlone\.\*')" = Skipped
expect "a failure beside a skip still fails its group" test "$(result 'SkipsAndFails\.\*')" = Failed
expect "a copy of a case that skips exits as usual" test "$(result 'RerunCopySkips\.\*')" = Passed
expect "ctest fails the run" test "$status" -ne 0

bash "$source_dir/scripts/list-skipped.sh" "$REELWARDEN_SKIP_LOG" >"$work/list.txt"
cat "$work/list.txt"
expect "the list counts three skipped cases" grep -qx 'Skipped cases (3):' "$work/list.txt"
for line in "SkipsOnly.Skips: nothing to try here" "SkipsAndFails.Skips: skipped beside a failure" \
            "SkipsAlone.Skips: a group of one"; do
  expect "the list names $line" grep -qxF "  $line" "$work/list.txt"
done
exit $((problems > 0))
