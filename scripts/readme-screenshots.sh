#!/usr/bin/env bash
# Makes the README's pictures from the end-to-end test: runs the main road
# under Xvfb with its screenshots kept, then shrinks three of them into
# docs/screenshots/. Usage: scripts/readme-screenshots.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [ ! -x "$build/bin/reelwarden_endtoend" ]; then
  bash "$root/scripts/install-deps.sh"
  bash "$root/scripts/build.sh" "$build"
fi
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bin/reelwarden_endtoend" "$shots"
out="$root/docs/screenshots"
mkdir -p "$out"
# A palette of 128 colours keeps each picture a few tens of kilobytes.
shrink() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$shots/$1.png" \
    -vf "scale=640:-1:flags=lanczos,split[a][b];[a]palettegen=max_colors=128[p];[b][p]paletteuse=dither=none" \
    "$out/$2.png"
}
shrink 03-downloading downloading
shrink 06-format-chooser-opens converting
shrink 09b-player playing
ls -l "$out"
