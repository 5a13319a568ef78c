#!/usr/bin/env bash
# The whole road's wall time, from the program's start (start-up and splash
# included, as the reference's clock starts with aria2c) to the converted file, for a
# 200 MiB video served on 127.0.0.1 at 10 MB/s per connection, against
# aria2c -x5 -s5 -k1M followed by the ffmpeg program's conversion with the
# encoder options of the program's conversion (the side that goes first turns
# round by round); with the program's peak memory, both outputs' packet
# counts and PSNR, and where the download phase's time goes (from the
# program's debug log).
# Usage: bench/road/run.sh [rounds, default 5]   (needs aria2c: apt-get install aria2)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DREELWARDEN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target reelwarden_endtoend media_pipeline_bench
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/reelwarden_endtoend" --bench "${1:-5}"
