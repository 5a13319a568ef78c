#!/usr/bin/env bash
# Prints the cases a test run skipped, from the file its test programs
# appended to (REELWARDEN_SKIP_LOG): one line each, "Suite.Case: why".
# Usage: scripts/list-skipped.sh <skip log>
set -euo pipefail
log=$1
if [[ ! -s $log ]]; then
  echo "Skipped cases: none"
  exit 0
fi
sorted=$(sort -u "$log")
echo "Skipped cases ($(wc -l <<<"$sorted")):"
sed 's/^/  /' <<<"$sorted"
