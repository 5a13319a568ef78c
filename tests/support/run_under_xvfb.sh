#!/bin/sh
# Runs a test program on a virtual X screen of its own with Mesa's software
# OpenGL. Xvfb picks a free display number itself and tells it through a file
# descriptor, so tests started at the same moment never reach for the same
# display (xvfb-run -a can, and then one of them fails to start).
set -u
export QT_QPA_PLATFORM=xcb
export LIBGL_ALWAYS_SOFTWARE=1
# libxkbcommon hands strndup a buffer without a terminator, which the strict
# string check reports although strndup never reads past its length.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"

work=$(mktemp -d "${TMPDIR:-/tmp}/reelwarden-xvfb-XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A loaded machine can take a while to start the server; a server that dies
# says why.
tries=0
while [ ! -s "$work/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 1200 ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
export DISPLAY=":$(head -n 1 "$work/display")"
"$@"
