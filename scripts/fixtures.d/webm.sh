#!/usr/bin/env bash
# WebM and Matroska files made by ffmpeg from sox signals, each with its audio taken out
# unchanged (-c copy) into the container the core reads (Ogg, ADTS, MP3) for the WebM add-on:
# WebM with Opus (also with its cues in front), MKA with Vorbis, MKV with AAC and with MP3, an
# MKV whose first track is video, a streamed WebM (no Duration, no cues), and mkvmerge's remuxes
# with laced blocks.
set -euo pipefail
out="${1:?usage: webm.sh DIR}/webm"
mkdir -p "$out"
cd "$out"
for tool in sox ffmpeg mkvmerge; do
  command -v "$tool" >/dev/null 2>&1 || { echo "webm fixtures: $tool not installed, skipped" >&2; exit 0; }
done
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
tags=(-metadata title="Matroska Sweep" -metadata artist="Fixture Band")
make st48.wav sox -n -r 48000 -c 2 -b 16 st48.wav synth 6 sine 200-3000 sine 3000-200 pinknoise vol 0.4
make st44.wav sox -n -r 44100 -c 2 -b 16 st44.wav synth 6 sine 300-2000 sine 700 vol 0.5
# clusters of one second, so that seeks have several to choose from
make opus.webm ff -i st48.wav "${tags[@]}" -c:a libopus -b:a 96k -cluster_time_limit 1000 opus.webm
make opus.ogg ff -i opus.webm -c:a copy -f ogg opus.ogg
# the cues in front of the clusters, where a download that has begun already holds them
make cuesfront.webm ff -i opus.webm -c:a copy -cluster_time_limit 1000 -reserve_index_space 1024 cuesfront.webm
make vorbis.mka ff -i st44.wav "${tags[@]}" -c:a libvorbis -q:a 4 -cluster_time_limit 1000 vorbis.mka
make vorbis.ogg ff -i vorbis.mka -c:a copy -f ogg vorbis.ogg
make aac.mkv ff -i st44.wav -c:a aac -b:a 128k aac.mkv
make aac.aac ff -i aac.mkv -c:a copy -f adts aac.aac
make mp3.mkv ff -i st44.wav -c:a libmp3lame -b:a 128k mp3.mkv
make mp3.mp3 ff -i mp3.mkv -c:a copy -write_xing 0 -f mp3 mp3.mp3
make video-first.mkv ff -f lavfi -i testsrc=size=64x48:rate=5 -i st48.wav -map 0:v -map 1:a -t 3 \
  -c:v mpeg4 -c:a libopus -b:a 64k video-first.mkv
make video-first.ogg ff -i video-first.mkv -map 0:a -c:a copy -f ogg video-first.ogg
# streamed: no seek back to write the Duration or the cues
make long.wav sox -n -r 48000 -c 2 -b 16 long.wav synth 13 sine 300-900 pinknoise vol 0.4
[ -s streamed.webm ] || ff -i long.wav -c:a libopus -b:a 64k -cluster_time_limit 1000 -f webm pipe:1 > streamed.webm
make streamed.ogg ff -i streamed.webm -c:a copy -f ogg streamed.ogg
# mkvmerge's own block layout
make vorbis-mkvmerge.mka mkvmerge --quiet -o vorbis-mkvmerge.mka vorbis.ogg
make mp3-mkvmerge.mka mkvmerge --quiet -o mp3-mkvmerge.mka mp3.mp3
rm -f long.wav
