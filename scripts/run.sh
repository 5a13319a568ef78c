#!/usr/bin/env bash
# Installs what is missing, builds the application (the program, the two
# libraries it loads and the files it ships; not the tests) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
BUILD_TARGET=Reelwarden bash "$root/scripts/build.sh" "$root/build"
exec "$root/build/bin/Reelwarden" "$@"
