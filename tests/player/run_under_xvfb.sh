#!/bin/sh
# Runs a test program on a virtual X screen with Mesa's software OpenGL.
export QT_QPA_PLATFORM=xcb
export LIBGL_ALWAYS_SOFTWARE=1
# libxkbcommon hands strndup a buffer without a terminator, which the strict
# string check reports although strndup never reads past its length.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/gl_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
