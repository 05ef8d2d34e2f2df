#!/usr/bin/env bash
# Makes the small media files the Format tests read, with Debian's ffmpeg: a few frames each.
# Run once by hand; the files are committed beside this script.
set -euo pipefail
cd "$(dirname "$0")/media"
src=(-f lavfi -i testsrc=size=64x48:rate=5 -t 0.6)
tone=(-f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.3)
q=(-hide_banner -loglevel error -y)
out=(-map_metadata -1 -fflags +bitexact -flags:v +bitexact)

ffmpeg "${q[@]}" "${src[@]}" -c:v mpeg4 -vtag XVID -q:v 20 "${out[@]}" xvid.avi
ffmpeg "${q[@]}" "${src[@]}" -c:v mjpeg -q:v 20 "${out[@]}" mjpeg.avi
ffmpeg "${q[@]}" "${src[@]}" -c:v libx264 -preset ultrafast -crf 45 "${out[@]}" h264-end.mp4
ffmpeg "${q[@]}" "${src[@]}" -c:v libx264 -preset ultrafast -crf 45 -movflags +faststart "${out[@]}" h264-front.mp4
ffmpeg "${q[@]}" "${src[@]}" -c:v libx265 -preset ultrafast -crf 45 -tag:v hvc1 -x265-params log-level=none "${out[@]}" hevc.mp4
ffmpeg "${q[@]}" "${src[@]}" -c:v prores_ks -profile:v 2 -t 0.2 "${out[@]}" prores.mov
ffmpeg "${q[@]}" "${src[@]}" "${tone[@]}" -map 1:a -map 0:v -c:v libx264 -preset ultrafast -crf 45 -c:a aac \
    "${out[@]}" audio-first.mkv
ffmpeg "${q[@]}" "${src[@]}" -c:v libvpx-vp9 -deadline realtime -crf 60 -b:v 0 "${out[@]}" vp9.webm
ffmpeg "${q[@]}" "${tone[@]}" -c:a aac "${out[@]}" audio.mp4
ffmpeg "${q[@]}" "${tone[@]}" -c:a libmp3lame -b:a 32k "${out[@]}" audio.mp3
ls -l
