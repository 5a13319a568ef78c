#!/usr/bin/env bash
# Makes the small media files the tests read, with the real ffmpeg program.
# Usage: make_fixtures.sh <output-folder>. Runs once per build tree: a stamp
# holding this script's checksum marks a complete set.
set -euo pipefail
mkdir -p "$1"
out=$(cd "$1" && pwd)
stamp="$out/.complete"
sum=$(sha1sum "$0" | cut -d' ' -f1)
if [[ -f "$stamp" && "$(cat "$stamp")" == "$sum" ]]; then exit 0; fi
rm -f "$stamp"
cd "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video="testsrc2=size=160x120:rate=25:duration=2"
audio="sine=frequency=440:sample_rate=44100:duration=2"

ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
   -c:a aac -b:a 64k -shortest -metadata title="Fixture MP4" clip.mp4
ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
   -c:a libvorbis -shortest clip.mkv
ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v mpeg4 -vtag XVID -q:v 4 -c:a libmp3lame -b:a 64k \
   -shortest clip.avi
ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v flv1 -q:v 4 -c:a libmp3lame -ar 44100 -b:a 64k \
   -shortest clip.flv
ff -f lavfi -i "$video" -f lavfi -i "$audio" -c:v libvpx -b:v 200k -c:a libvorbis -shortest clip.webm
# MPEG-TS with two programs, each with its own video and audio stream.
ff -f lavfi -i "$video" -f lavfi -i "$audio" -f lavfi -i "testsrc=size=160x120:rate=25:duration=2" \
   -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=2" \
   -map 0:v -map 1:a -map 2:v -map 3:a -c:v mpeg2video -q:v 4 -c:a mp2 -b:a 64k \
   -program title=First:st=0:st=1 -program title=Second:st=2:st=3 clip_2prog.ts
# QuickTime file whose video carries a 90-degree display rotation.
ff -i clip.mp4 -c copy -metadata:s:v:0 rotate=90 clip_rotate90.mov
ff -f lavfi -i "$audio" -c:a pcm_s16le tone.wav
ff -f lavfi -i "$audio" -c:a libmp3lame -b:a 64k tone.mp3
ff -f lavfi -i "$audio" -c:a flac tone.flac
ff -f lavfi -i "testsrc2=size=320x240:rate=1" -frames:v 1 still.png
# Lossless clip whose luma equals the frame number (frame n is grey level n),
# with a key frame every 10 frames: exact checks of seeks and steps.
ff -f lavfi -i "color=black:size=64x48:rate=25:duration=2" -vf "geq=lum='N':cb=128:cr=128" \
   -c:v libx264 -qp 0 -g 10 -pix_fmt yuv420p framenum.mp4

# Broken and misleading inputs.
head -c "$(( $(stat -c %s clip.mp4) / 2 ))" clip.mp4 > truncated.mp4
ff -i clip.mp4 -c copy -movflags +faststart clip_faststart.mp4
head -c "$(( $(stat -c %s clip_faststart.mp4) / 2 ))" clip_faststart.mp4 > truncated_faststart.mp4
: > empty.mp4
perl -e 'srand(7); print map { chr(int(rand(256))) } 1..65536' > random.bin
cp clip.mkv wrong_extension.mp4

echo "$sum" > "$stamp"
