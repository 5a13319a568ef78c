#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
app="$root/build/bin/Reelwarden"
if [[ ! -x "$app" ]]; then
  echo "The application is not built yet: only its libraries and tests exist so far."
  exit 0
fi
exec "$app" "$@"
